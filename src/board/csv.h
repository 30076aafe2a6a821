// Comma-separated values, both ways: a roster pasted or uploaded, and exports
// a spreadsheet opens as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace board {

// Rows of fields: quoted fields, "" inside them, CRLF or LF, a leading BOM.
std::vector<std::vector<std::string>> CsvRows(std::string_view text);
// One line of an export, CRLF-ended, every field quoted; a field a
// spreadsheet would take for a formula (= + - @ first) is led by an apostrophe.
std::string CsvLine(const std::vector<std::string>& fields);
// What an export starts with so that a spreadsheet reads it as UTF-8.
constexpr std::string_view kCsvStart = "\xEF\xBB\xBF";

}  // namespace board
