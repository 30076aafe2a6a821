// What holds a class back: each pupil's games measured as one player's are,
// the class's sums pooled, and which pupils find which tables hard, as a page
// of the teacher's view and as CSV.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/store.h"
#include "progress/progress.h"

namespace board {

// What holds each pupil back, and the class, over the entries given.
struct PupilMeasures {
    const Pupil* pupil = nullptr;
    progress::Progress measured;
    // Some table has the sums to be told from the others; else "too few games".
    [[nodiscard]] bool Enough() const {
        return std::any_of(measured.recent.tables.begin() + 1, measured.recent.tables.end(),
                           [](const progress::Measure& m) { return m.solves >= progress::kNamedSolves; });
    }
    [[nodiscard]] bool Hard(int table) const {
        return std::find(measured.slowTables.begin(), measured.slowTables.end(), table) != measured.slowTables.end();
    }
};

struct ClassMeasures {
    std::vector<PupilMeasures> pupils;                 // in the roster's order
    progress::Progress pooled;                         // every pupil's sums as one
    std::array<std::vector<std::string>, 10> hardFor;  // [1..9]: the pupils who find that table hard
    std::array<std::vector<std::string>, progress::kRanges> missedBy;
    std::vector<int> slowest;  // tables hard for some pupil: for the most pupils first
};

// The entries' pupils' games, from `facts` (an entry's id to its facts JSON);
// entries of no pupil, or whose facts do not read, are left out.
ClassMeasures MeasureClass(const std::vector<Pupil>& pupils, const std::vector<Entry>& entries,
                           const std::map<std::int64_t, std::string>& facts);

// What the page shows beside the measures: its range and its links.
struct TablesPage {
    std::string from, to;   // "YYYY-MM-DD", or empty for no bound
    std::string rangeForm;  // the form that chooses the range, HTML
    std::string back, csv;  // the class's page and this page as CSV
};

std::string TablesHtml(const BoardRow& row, const ClassMeasures& c, const TablesPage& page);
std::string TablesCsv(const ClassMeasures& c);

}  // namespace board
