#include "app/recorded_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "game/play_loop.h"
#include "host/file_util.h"
#include "host/number_text.h"
#include "replay/observed_host.h"
#include "scores/end_of_game.h"

namespace recorded_run {

replay::Replay ReplayStart(std::optional<std::uint32_t> seed, double speed, const machine::Settings& settings) {
    replay::Replay start;
    start.program = ZIFRON_VERSION;
    start.pictures = frame::PicturesChecksum();
    start.seed = seed;
    start.clock = settings.timeOfDayAtStart;
    start.adapter = settings.displayCombinationCode;
    start.startMode = settings.startMode;
    start.speed = speed;
    start.highscores = host::ReadBytes(frame::HighscoreFile());
    struct stat info {};
    start.highscoresReadOnly =
        start.highscores && ::stat(frame::HighscoreFile(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
    return start;
}

std::string ResultWords(const GameResult& g) {
    return "language " + std::to_string(g.language) + " solved " + std::to_string(g.solved) + " average " +
           (g.average.empty() ? "-" : g.average) + " rank " + (g.rank ? std::to_string(g.rank) : "-") + " name " +
           replay::Quoted(g.name);
}

std::optional<GameResult> ReadResultWords(std::string_view words, std::string& error) {
    std::vector<std::string> w;
    if (!replay::SplitWords(words, w, error)) return std::nullopt;
    std::size_t i = 0;
    std::string v;
    auto next = [&](std::string_view key) {
        if (i + 1 >= w.size() || w[i] != key) return false;
        v = w[i + 1];
        i += 2;
        return true;
    };
    auto fail = [&error](const char* why) {
        error = why;
        return std::nullopt;
    };
    GameResult g;
    if (!next("language") || !host::ReadNumber(v, g.language) || (g.language != 1 && g.language != 2)) {
        return fail("expected language 1 or 2");
    }
    if (!next("solved") || !host::ReadNumber(v, g.solved) || g.solved < 0 || g.solved > 60) {
        return fail("expected solved 0 to 60");
    }
    double seconds = 0;
    if (!next("average") || v.empty() || v[0] == '"' || (v != "-" && (!host::ReadNumber(v, seconds) || seconds < 0))) {
        return fail("expected average SECONDS or -");
    }
    g.average = v == "-" ? "" : v;
    if (!next("rank")) return fail("expected rank");
    if (v != "-" && (!host::ReadNumber(v, g.rank) || g.rank < 1 || g.rank > 10)) {
        return fail("expected rank 1 to 10 or -");
    }
    if (!next("name") || v.empty() || v[0] != '"') return fail("expected name \"...\"");
    g.name = v.substr(1);
    if (g.name.size() > 20) return fail("a name has at most 20 characters");
    if (i != w.size()) {
        error = "unexpected '" + w[i] + "'";
        return std::nullopt;
    }
    return g;
}

replay::ProgramProbe Probe() {
    return {frame::GamesEnded, [] { return ResultWords(LastOutcome().result); },
            [] {
                const GameOutcome game = LastOutcome();
                const GameResult& g = game.result;
                return replay::HistoryRow{
                    "", g.language == 1 ? "de" : "en", g.solved, g.average, g.rank, "", !game.lastSolve};
            },
            [](std::string_view words) {
                std::string error;
                const auto game = ReadResultWords(words, error);
                if (!game || game->rank == 0) return false;
                const auto list = frame::TopTen();
                return std::find(list.begin(), list.end(), std::pair{game->name, game->average}) != list.end();
            }};
}

GameOutcome LastOutcome() {
    const frame::GameSummary game = frame::LastGame();
    // Only the last solve leads to the end-of-game screen, which notes the game it ended.
    return {{game.language, game.solved, game.average, game.rank, game.name},
            scores::rankedGame == game::gamesEnded && game::gamesEnded > 0,
            frame::LastGameFacts()};
}

int RunRecorded(replay::Recorder& recorder, const std::function<int()>& run) {
    machine::Machine& m = machine::pc();
    replay::ObservedHost observed(*m.CurrentHost(), [&recorder](machine::Machine& at) { recorder.AtSync(at); });
    m.SetHost(&observed);
    const int code = run();
    m.SetHost(&observed.Inner());
    recorder.AtRunEnd(m, code);
    return code;
}

LoadedReplay CheckReplay(std::string_view text) {
    LoadedReplay loaded;
    replay::ReadResult read = replay::ReadReplay(text, {}, [](std::string_view words) {
        std::string error;
        ReadResultWords(words, error);
        return error;
    });
    if (!read.replay) {
        loaded.why = "unreadable: line " + std::to_string(read.line) + ": " + read.error;
    } else if (read.replay->program != ZIFRON_VERSION) {
        loaded.why = "recorded by zifron " + read.replay->program + ", this is zifron " + ZIFRON_VERSION;
    } else if (read.replay->pictures != frame::PicturesChecksum()) {
        loaded.why = "recorded with other pictures than these";
    }
    loaded.replay = std::move(read.replay);
    return loaded;
}

LoadedReplay LoadReplay(const std::filesystem::path& path) {
    const host::FileRead file = host::ReadFile(path, replay::kMaxReplayBytes);
    if (file.tooLarge) return {std::nullopt, "unreadable: larger than 4 MiB"};
    if (!file.bytes) return {std::nullopt, "unreadable: cannot open the file"};
    return CheckReplay(*file.bytes);
}

machine::Settings ReplaySettings(const replay::Replay& r) {
    machine::Settings settings;
    settings.timeOfDayAtStart = r.clock;
    settings.displayCombinationCode = r.adapter;
    settings.startMode = r.startMode;
    settings.costs = machine::CostTable{}.ScaledBy(r.speed);
    return settings;
}

bool PutRecordedList(const replay::Replay& r, const std::filesystem::path& list) {
    if (!r.highscores) return true;
    std::ofstream file(list, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(r.highscores->data()), static_cast<std::streamsize>(r.highscores->size()));
    file.close();
    if (r.highscoresReadOnly) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(list, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
    }
    return static_cast<bool>(file);
}

}  // namespace recorded_run
