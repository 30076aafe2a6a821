#include "app/solves_kept.h"

#include <algorithm>
#include <cstdio>

#include "host/file_util.h"
#include "host/number_text.h"
#include "progress/solves_file.h"

namespace app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSolvesFile = "solves.csv";
constexpr std::size_t kSolvesRead = 1024 * 1024;

// "2026-12-23 15:42:07" of a kept replay's name "2026-12-23_15-42-07....": the
// date its history line has too.
std::string DateOfName(const std::string& name) {
    if (name.size() < 19) return {};
    std::string date = name.substr(0, 19);
    date[10] = ' ';
    date[13] = ':';
    date[16] = ':';
    return date;
}

// The width or height an SVG document's root says it has.
double Size(const std::string& svg, const std::string& name) {
    const std::size_t root = svg.find("<svg");
    const std::size_t at = root == std::string::npos ? root : svg.find(" " + name + "=\"", root);
    if (at == std::string::npos) return 0;
    const std::size_t from = at + name.size() + 3, to = svg.find('"', from);
    double value = 0;
    if (to == std::string::npos || !host::ReadNumber(std::string_view(svg).substr(from, to - from), value)) return 0;
    return value;
}

}  // namespace

progress::Game ProgressGame(const frame::GameFacts& facts, std::string date) {
    progress::Game game{std::move(date), {}, static_cast<int>(facts.wrongAfter.size())};
    for (const frame::SolveFacts& s : facts.solves) {
        double seconds = 0;
        host::ReadNumber(s.seconds, seconds);
        game.solves.push_back({s.target, s.digits, s.sign, seconds, static_cast<int>(s.wrongBefore.size())});
    }
    return game;
}

bool KeepSolves(const fs::path& dataDir, const std::string& replayName, std::string& error) {
    const progress::KeptGame kept{ProgressGame(frame::LastGameFacts(), DateOfName(replayName)), replayName};
    return host::AppendLine((dataDir / kSolvesFile).string(), progress::SolvesLine(kept),
                            std::string(progress::kSolvesHeader) + "\r\n", error);
}

std::vector<progress::Game> KeptSolves(const fs::path& dataDir) {
    std::vector<progress::Game> games;
    for (progress::KeptGame& kept :
         progress::ReadSolves(host::ReadTail(dataDir / kSolvesFile, kSolvesRead).value_or(""))) {
        games.push_back(std::move(kept.game));
    }
    return games;
}

std::string ProgressReport(const std::vector<progress::Game>& games) {
    std::string out = "What holds you back:\n";
    for (const std::string& line : progress::Sentences(progress::Measured(games))) out += "  " + line + "\n";
    return out;
}

std::string Stacked(const std::string& upper, const std::string& lower) {
    const double top = Size(upper, "height"), height = top + Size(lower, "height");
    const double width = std::max(Size(upper, "width"), Size(lower, "width"));
    char root[200];
    std::snprintf(root, sizeof root,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\">\n",
                  width, height, width, height);
    char shift[64];
    std::snprintf(shift, sizeof shift, "<g transform=\"translate(0 %g)\">\n", top);
    return root + upper + shift + lower + "</g>\n</svg>\n";
}

}  // namespace app
