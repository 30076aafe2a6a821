#include "board/class_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "board/csv.h"
#include "board/text.h"

namespace board {
namespace {

// An entry's facts as the measures take them; nothing when they do not read.
std::optional<progress::Game> GameOf(const std::string& facts, const std::string& submitted) {
    using json = nlohmann::json;
    const json f = json::parse(facts, nullptr, false);
    static const json kNone;
    // A member by reference: value() would copy each solve's wrong picks.
    const auto member = [](const json& object, const char* name) -> const json& {
        const auto found = object.find(name);
        return found == object.end() ? kNone : *found;
    };
    if (!f.is_object() || submitted.size() < 19) return std::nullopt;
    const json& solves = member(f, "solves");
    if (!solves.is_array()) return std::nullopt;
    progress::Game game;
    game.date = submitted.substr(0, 10) + " " + submitted.substr(11, 8);
    for (const json& s : solves) {
        if (!s.is_object()) return std::nullopt;
        const json &target = member(s, "target"), &digits = member(s, "digits"), &sign = member(s, "sign"),
                   &seconds = member(s, "seconds"), &wrong = member(s, "wrongPicks");
        if (!target.is_number_integer() || !digits.is_array() || digits.size() != 3 || !sign.is_string() ||
            sign.get_ref<const std::string&>().size() != 1 || !seconds.is_number() || !wrong.is_array()) {
            return std::nullopt;
        }
        progress::Solve solve;
        solve.target = target.get<int>();
        for (std::size_t i = 0; i < 3; ++i) {
            if (!digits[i].is_number_integer()) return std::nullopt;
            solve.digits[i] = digits[i].get<int>();
            if (solve.digits[i] < 1 || solve.digits[i] > 9) return std::nullopt;  // the measures index by them
        }
        solve.sign = sign.get_ref<const std::string&>()[0];
        solve.seconds = seconds.get<double>();
        if (solve.target < 1 || solve.target > 60 || (solve.sign != '+' && solve.sign != '-') ||
            !(solve.seconds >= 0)) {
            return std::nullopt;
        }
        solve.wrongBefore = static_cast<int>(wrong.size());
        game.solves.push_back(solve);
    }
    const json& after = member(f, "wrongPicksAfter");
    game.wrongAfter = after.is_array() ? static_cast<int>(after.size()) : 0;
    return game;
}

constexpr const char* kRangeNames[progress::kRanges] = {"1-20", "21-40", "41-60"};

// "Ada", "Ada and Bo", "Ada, Bo and Cy"
std::string NameList(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + HtmlEscaped(names[i]);
    }
    return out;
}

// A figure to `places` decimals: the grid's seconds to a tenth, the CSV's to a hundredth.
std::string Decimal(double value, int places) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

std::string Secs(const progress::Measure& m) { return m.median ? Decimal(*m.median, 1) : ""; }

}  // namespace

ClassMeasures MeasureClass(const std::vector<Pupil>& pupils, const std::vector<Entry>& entries,
                           const std::map<std::int64_t, std::string>& facts) {
    ClassMeasures c;
    std::map<std::int64_t, std::vector<progress::Game>> games;
    std::vector<progress::Game> all;
    for (const Entry& e : entries) {
        const auto found = facts.find(e.id);
        if (!e.pupil || found == facts.end()) continue;
        if (std::optional<progress::Game> g = GameOf(found->second, e.submitted)) {
            games[e.pupil].push_back(*g);
            all.push_back(std::move(*g));
        }
    }
    // The range is the teacher's: all of it is one period, not the last four weeks of it.
    c.pooled = progress::Measured(all, progress::kAllDays);
    for (const Pupil& p : pupils) {
        PupilMeasures m{&p, progress::Measured(games[p.id], progress::kAllDays)};
        for (const int t : m.measured.slowTables) c.hardFor[t].push_back(p.name);
        if (m.measured.missedRange) c.missedBy[*m.measured.missedRange].push_back(p.name);
        c.pupils.push_back(std::move(m));
    }
    for (int t = 1; t <= 9; ++t) {
        if (!c.hardFor[t].empty()) c.slowest.push_back(t);
    }
    const auto median = [&c](int t) { return c.pooled.recent.tables[t].median.value_or(0); };
    std::stable_sort(c.slowest.begin(), c.slowest.end(), [&](int x, int y) {
        return c.hardFor[x].size() != c.hardFor[y].size() ? c.hardFor[x].size() > c.hardFor[y].size()
                                                          : median(x) > median(y);
    });
    return c;
}

std::string TablesHtml(const BoardRow& row, const ClassMeasures& c, const TablesPage& page) {
    const std::string &from = page.from, &to = page.to;
    using progress::kNamedSolves;
    std::string html = "<p class=\"noprint\"><a href=\"" + page.back + "\">Back to the class</a> &middot; <a href=\"" +
                       page.csv + "\">This table as CSV</a></p>\n<h1>" + HtmlEscaped(row.title) +
                       ": what holds the class back</h1>\n" + page.rangeForm;
    const std::string span = from.empty() && to.empty() ? "All the board's games"
                             : from.empty()             ? "Games up to " + to
                             : to.empty()               ? "Games from " + from
                                                        : "Games from " + from + " to " + to;
    int measured = 0;
    std::vector<std::string> tooFew;
    for (const PupilMeasures& m : c.pupils) {
        if (m.Enough()) {
            ++measured;
        } else {
            tooFew.push_back(m.pupil->name);
        }
    }
    html += "<p>" + HtmlEscaped(span) + " (UTC): " + std::to_string(c.pooled.games) +
            (c.pooled.games == 1 ? " game" : " games") + " of the pupils with their sums kept, " +
            std::to_string(c.pooled.recent.all.solves) + " sums.</p>\n";
    html += "<h2>The class</h2>\n<ul class=\"class\">\n<li>Slowest tables: ";
    if (c.slowest.empty()) {
        html += measured ? "no table is much slower than the others for any pupil." : "none told yet.";
    } else {
        for (std::size_t i = 0; i < c.slowest.size() && i < 3; ++i) {
            const int t = c.slowest[i];
            html += std::string(i ? "; " : "") + "<strong>the " + std::to_string(t) + " table</strong>, hard for " +
                    NameList(c.hardFor[t]) + " (" + std::to_string(c.hardFor[t].size()) + " of " +
                    std::to_string(measured) + ")";
        }
        html += ".";
    }
    html += "</li>\n<li>Most missed targets: ";
    bool missed = false;
    for (int i = 0; i < progress::kRanges; ++i) {
        if (c.missedBy[i].empty()) continue;
        html +=
            std::string(missed ? "; " : "") + "<strong>" + kRangeNames[i] + "</strong>, for " + NameList(c.missedBy[i]);
        missed = true;
    }
    html += missed ? ".</li>\n" : "no range stands out.</li>\n";
    if (!tooFew.empty()) html += "<li>Too few games to tell: " + NameList(tooFew) + ".</li>\n";
    html +=
        "</ul>\n<h2>Pupils by table</h2>\n<p class=\"note\">Seconds a sum, the median, for each table "
        "(7 &times; 8 counts for the 7 and the 8 table). <strong>hard</strong>: at least " +
        std::to_string(std::lround((progress::kNamedRatio - 1) * 100)) +
        " % slower than the pupil's own sums over all, in " + std::to_string(kNamedSolves) +
        " sums or more. <em>few</em>: fewer than " + std::to_string(kNamedSolves) +
        " sums in that table, too few to say. Most missed: the targets whose sums came after the most wrong "
        "picks. The class: all its pupils' sums together; hard for: how many pupils find that table hard.</p>\n<div "
        "class=\"wide\"><table class=\"grid\"><tr><th>Pupil</th><th>Games</th><th>Sums</th>"
        "<th>All (s)</th>";
    for (int t = 1; t <= 9; ++t) html += "<th>&times;" + std::to_string(t) + "</th>";
    html += "<th>Most missed</th><th>Wrong picks a game</th></tr>\n";
    for (const PupilMeasures& m : c.pupils) {
        const progress::Period& r = m.measured.recent;
        html += "<tr><td>" + HtmlEscaped(m.pupil->name) + "</td><td class=\"n\">" + std::to_string(r.games) +
                "</td><td class=\"n\">" + std::to_string(r.all.solves) + "</td><td class=\"n\">" + Secs(r.all) +
                "</td>";
        if (!m.Enough()) {
            html += "<td class=\"few\" colspan=\"11\">too few games to tell</td></tr>\n";
            continue;
        }
        for (int t = 1; t <= 9; ++t) {
            const progress::Measure& tm = r.tables[t];
            if (m.Hard(t)) {
                html += "<td class=\"hard\">hard " + Secs(tm) + "</td>";
            } else if (tm.solves < kNamedSolves) {
                html += "<td class=\"few\">few</td>";
            } else {
                html += "<td class=\"n\">" + Secs(tm) + "</td>";
            }
        }
        const std::optional<double> wrong = r.WrongPerGame();
        html += "<td>" + std::string(m.measured.missedRange ? kRangeNames[*m.measured.missedRange] : "") +
                "</td><td class=\"n\">" + (wrong ? Decimal(*wrong, 1) : "") + "</td></tr>\n";
    }
    const progress::Period& all = c.pooled.recent;
    html += "<tr class=\"class\"><th>Class</th><td class=\"n\">" + std::to_string(all.games) + "</td><td class=\"n\">" +
            std::to_string(all.all.solves) + "</td><td class=\"n\">" + Secs(all.all) + "</td>";
    for (int t = 1; t <= 9; ++t) html += "<td class=\"n\">" + Secs(all.tables[t]) + "</td>";
    html += "<td></td><td></td></tr>\n<tr><th colspan=\"4\">Hard for</th>";
    for (int t = 1; t <= 9; ++t) {
        const std::size_t n = c.hardFor[t].size();
        html += n ? "<td class=\"hard\">" + std::to_string(n) + "</td>" : "<td class=\"n\">&ndash;</td>";
    }
    html += "<td></td><td></td></tr>\n</table></div>\n";
    return html;
}

std::string TablesCsv(const ClassMeasures& c) {
    std::vector<std::string> head = {"pupil", "name", "games", "sums", "seconds a sum", "hard tables", "most missed"};
    for (int t = 1; t <= 9; ++t) head.push_back("x" + std::to_string(t));
    for (int t = 1; t <= 9; ++t) head.push_back("x" + std::to_string(t) + " seconds");
    std::string text = CsvLine(head);
    const auto seconds = [](const progress::Measure& m) { return m.median ? Decimal(*m.median, 2) : std::string(); };
    for (const PupilMeasures& m : c.pupils) {
        const progress::Period& r = m.measured.recent;
        std::string hard;
        for (const int t : m.measured.slowTables) hard += (hard.empty() ? "" : " ") + std::to_string(t);
        std::vector<std::string> line = {std::to_string(m.pupil->id),
                                         m.pupil->name,
                                         std::to_string(r.games),
                                         std::to_string(r.all.solves),
                                         seconds(r.all),
                                         hard,
                                         m.measured.missedRange ? kRangeNames[*m.measured.missedRange] : ""};
        for (int t = 1; t <= 9; ++t) {
            line.emplace_back(!m.Enough() || r.tables[t].solves < progress::kNamedSolves ? "few"
                              : m.Hard(t)                                                ? "hard"
                                                                                         : "ok");
        }
        for (int t = 1; t <= 9; ++t) line.push_back(seconds(r.tables[t]));
        text += CsvLine(line);
    }
    return text;
}

}  // namespace board
