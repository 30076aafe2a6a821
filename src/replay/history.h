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
    std::string average;  // seconds as shown; empty when nothing was solved
    int rank = 0;         // 0: empty
    std::string replay;   // file name in replays/
};

constexpr std::string_view kHistoryHeader = "date,language,solved,average,rank,replay";

std::string HistoryLine(const HistoryRow& row);
// Every whole line that reads as a row; a cut-off last line and lines that
// do not read are left out.
std::vector<HistoryRow> ReadHistory(std::string_view text);
// Adds one row in one write at the file's end (a cut-off last line dropped
// first): games ended at once in two windows each add their line whole.
bool AddHistoryRow(const std::string& path, const HistoryRow& row, std::string& error);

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
// Average time per task of each game over the dates, with the mark.
std::string HistoryChart(const std::vector<HistoryRow>& rows, const ChartMark& mark);

}  // namespace replay
