#include "replay/keeper.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "host/file_util.h"

namespace replay {
namespace fs = std::filesystem;

namespace {

std::string LocalTime(std::time_t when, const char* format) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[40];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string ReadAll(const fs::path& path) { return host::ReadFile(path, kMaxReplayBytes).bytes.value_or(""); }

}  // namespace

std::string ReplayFileName(const fs::path& directory, std::time_t when) {
    const std::string stem = LocalTime(when, "%Y-%m-%d_%H-%M-%S");
    std::string name = stem + kReplayExtension;
    std::error_code ec;
    for (int n = 2; fs::exists(directory / name, ec); ++n) name = stem + "-" + std::to_string(n) + kReplayExtension;
    return name;
}

void PruneReplays(const fs::path& directory, std::size_t keep, const InList& inList) {
    std::error_code ec;
    std::vector<fs::path> replays;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && name.ends_with(kReplayExtension)) replays.push_back(entry.path());
    }
    if (replays.size() <= keep) return;
    // Newest first: by the date in the name, then by the number added to a second already taken.
    auto order = [](const fs::path& p) {
        const std::string name = p.filename().string();
        const std::string stem = name.substr(0, std::min<std::size_t>(19, name.size()));
        const std::string rest =
            name.substr(stem.size(), name.size() - stem.size() - std::string_view(kReplayExtension).size());
        return std::pair{stem, rest.size() > 1 && rest[0] == '-' ? std::atoi(rest.c_str() + 1) : 1};
    };
    std::sort(replays.begin(), replays.end(),
              [&](const fs::path& a, const fs::path& b) { return order(a) > order(b); });
    for (std::size_t i = keep; i < replays.size(); ++i) {
        const auto end = ReadReplayEnd(ReadAll(replays[i]));
        const bool listed = end && !end->result.empty() && inList && inList(end->result);
        if (!listed) fs::remove(replays[i], ec);
    }
}

std::string KeepGame(const fs::path& dataDir, const Replay& replay, std::time_t when, const HistoryRow& game,
                     const InList& inList, std::string& error) {
    const fs::path directory = dataDir / "replays";
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot make " + directory.string() + ": " + ec.message();
        return {};
    }
    const std::string name = ReplayFileName(directory, when);
    if (!host::WriteFileAtomically((directory / name).string(), WriteReplay(replay), error)) return {};
    if (!replay.end.result.empty()) {
        HistoryRow row = game;
        row.date = LocalTime(when, "%Y-%m-%d %H:%M:%S");
        row.replay = name;
        if (!AddHistoryRow((dataDir / "history.csv").string(), row, error)) error = "history: " + error;
    }
    PruneReplays(directory, kReplaysKept, inList);
    return name;
}

}  // namespace replay
