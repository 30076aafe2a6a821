// The player's history: one line per game in history.csv (RFC 4180, with a
// header line), the figures `--history` prints and its chart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::replay {

struct HistoryRow {
    std::string date;      // local "YYYY-MM-DD HH:MM:SS"
    std::string language;  // "de" or "en"
    int solved = 0;
    std::string average;   // seconds as shown; empty when nothing was solved
    int rank = 0;          // 0: empty
    std::string replay;    // file name in replays/
};

constexpr std::string_view kHistoryHeader = "date,language,solved,average,rank,replay";

std::string HistoryLine(const HistoryRow& row);
// Every whole line that reads as a row; a cut-off last line and lines that
// do not read are left out.
std::vector<HistoryRow> ReadHistory(std::string_view text);
// Adds one row: the new file is written beside the old one and renamed over
// it, so the file holds the new line whole or not at all.
bool AddHistoryRow(const std::string& path, const HistoryRow& row, std::string& error);

struct HistoryFigures {
    std::optional<double> bestLast10, medianLast10, bestAll, medianAll;
};
HistoryFigures Figures(const std::vector<HistoryRow>& rows);
// The terminal report: the last games, then the figures.
std::string HistoryReport(const std::vector<HistoryRow>& rows, std::size_t lastGames = 10);
// Average time per task of each game over the dates, with the list's cut-off.
std::string HistoryChart(const std::vector<HistoryRow>& rows, double cutoffSeconds);

}  // namespace host::replay
