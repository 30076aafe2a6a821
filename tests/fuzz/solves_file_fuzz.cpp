#include <string>

#include "fuzz/fuzz_targets.h"
#include "progress/progress.h"
#include "progress/solves_file.h"

namespace fuzz {

std::string SolvesFile(Input data) {
    const std::string text(data.begin(), data.end());
    const std::vector<progress::KeptGame> read = progress::ReadSolves(text);
    std::string written;
    std::vector<progress::Game> games;
    for (const progress::KeptGame& kept : read) {
        written += progress::SolvesLine(kept);
        games.push_back(kept.game);
    }
    const std::vector<progress::KeptGame> again = progress::ReadSolves(written);
    if (again.size() != read.size()) return "its own writing does not read whole";
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (!(again[i].game == read[i].game) || again[i].replay != read[i].replay)
            return "written and read back, game " + std::to_string(i + 1) + " is another";
    }
    // Whatever it read, the measures, their words and the chart come out.
    const progress::Progress measured = progress::Measured(games);
    if (measured.games != static_cast<int>(games.size())) return "a game read is not measured";
    if (progress::Sentences(measured).empty()) return "no words";
    if (progress::Chart(measured).find("</svg>") == std::string::npos) return "no whole chart";
    return {};
}

}  // namespace fuzz
