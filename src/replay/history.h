// The player's history: one line per game in history.csv (RFC 4180, with a
// header line), the figures `--history` prints and its chart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

struct HistoryRow {
    std::string date;      // local "YYYY-MM-DD HH:MM:SS"
    std::string language;  // "de" or "en"
    int solved = 0;
    std::string average;   // seconds as shown; empty when nothing was solved
    int rank = 0;          // 0: empty
    std::string replay;    // file name in replays/
    bool atPause = false;  // ended at the pause question, not by the last solve
};

// The last field says how the game ended: "last solve" or "pause". Files
// begun before it have the older header, and their rows of six fields are
// finished games.
constexpr std::string_view kHistoryHeader = "date,language,solved,average,rank,replay,end";
constexpr std::string_view kOldHistoryHeader = "date,language,solved,average,rank,replay";

std::string HistoryLine(const HistoryRow& row);
// Every whole line that reads as a row; a cut-off last line and lines that
// do not read are left out.
std::vector<HistoryRow> ReadHistory(std::string_view text);
// Adds one row in one write at the file's end (a cut-off last line dropped
// first): games ended at once in two windows each add their line whole.
bool AddHistoryRow(const std::string& path, const HistoryRow& row, std::string& error);

// Of the finished games only: one ended at the pause is no full game.
struct HistoryFigures {
    std::optional<double> bestLast10, medianLast10, bestAll, medianAll;
};
HistoryFigures Figures(const std::vector<HistoryRow>& rows);
// The terminal report: the last games, then the figures.
std::string HistoryReport(const std::vector<HistoryRow>& rows, std::size_t lastGames = 10);
// A line across the chart at a time the program's side names, such as the
// slowest time that still enters its list.
struct ChartMark {
    double seconds = 0;
    std::string label;
};
// Average time per task of each game over the dates, drawn `width` pixels
// wide (at 12 px text whatever the width) and, where `height` is given, no
// taller than that, with the mark where it falls in
// the games' range and named above the chart where it does not. Games ended
// at the pause are drawn apart, off the line through the finished ones.
std::string HistoryChart(const std::vector<HistoryRow>& rows, const ChartMark& mark, int width = 800, int height = 0);

}  // namespace replay
