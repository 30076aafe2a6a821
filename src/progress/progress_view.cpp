// What the measures say, in words for a child and a parent, and as a chart.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "progress/progress.h"

namespace progress {
namespace {

const char* const kRangeNames[kRanges] = {"1-20", "21-40", "41-60"};

std::string Fixed(double value, int decimals = 1) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Secs(const Measure& m) { return m.median ? Fixed(*m.median) + " s" : std::string("-"); }

// "the 7 table", "the 7 and 8 tables", "the 6, 7 and 8 tables"
std::string Tables(std::vector<int> tables) {
    if (tables.size() > 3) tables.resize(3);
    std::sort(tables.begin(), tables.end());
    if (tables.size() == 1) return "the " + std::to_string(tables[0]) + " table";
    std::string out = "the ";
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (i) out += i + 1 == tables.size() ? " and " : ", ";
        out += std::to_string(tables[i]);
    }
    return out + " tables";
}

std::string FactName(const Fact& f) { return std::to_string(f.a) + " x " + std::to_string(f.b); }

bool Compared(const Measure& now, const Measure& then) {
    return now.solves >= kNamedSolves && then.solves >= kNamedSolves && now.median && then.median;
}

}  // namespace

std::vector<std::string> Sentences(const Progress& p) {
    std::vector<std::string> out;
    const Period& r = p.recent;
    if (r.all.solves == 0) {
        out.emplace_back(
            "No sums of recent games kept yet: play a game, and this tells you which tables take longest.");
        return out;
    }
    out.push_back("In the last four weeks: " + std::to_string(r.games) + (r.games == 1 ? " game, " : " games, ") +
                  std::to_string(r.all.solves) + " sums, " + Secs(r.all) + " a sum.");
    if (!p.slowTables.empty()) {
        std::vector<int> named(p.slowTables.begin(),
                               p.slowTables.begin() + std::min<std::ptrdiff_t>(3, std::ssize(p.slowTables)));
        std::sort(named.begin(), named.end());
        std::string times;
        for (std::size_t i = 0; i < named.size(); ++i) {
            times += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + Fixed(*r.tables[named[i]].median);
        }
        out.push_back("Slowest: " + Tables(named) + " (" + times + " s a sum, " + Secs(r.all) + " for all).");
    } else {
        const bool enough = std::all_of(r.tables.begin() + 1, r.tables.end(),
                                        [](const Measure& m) { return m.solves >= kNamedSolves; });
        out.emplace_back(enough ? "No table is much slower than the others."
                                : "A few more games, and the tables can be told apart.");
    }
    if (!p.fastTables.empty()) out.push_back("Fastest: " + Tables({p.fastTables.front()}) + ".");
    if (p.slowSign) {
        const bool minus = *p.slowSign == '-';
        out.push_back(
            std::string(minus ? "Minus sums take longer than plus sums (" : "Plus sums take longer than minus sums (") +
            Secs(minus ? r.minus : r.plus) + " against " + Secs(minus ? r.plus : r.minus) + ").");
    }
    if (p.slowRange) {
        out.push_back("Slowest targets: " + std::string(kRangeNames[*p.slowRange]) + " (" +
                      Secs(r.ranges[*p.slowRange]) + " a sum).");
    }
    if (p.missedRange) {
        const int i = *p.missedRange;
        out.push_back("Most missed: targets " + std::string(kRangeNames[i]) + " (" +
                      std::to_string(r.wrongBeforeRange[i]) + " wrong picks on the way to " +
                      std::to_string(r.ranges[i].solves) + " sums).");
    }
    const Period& b = p.before;
    if (Compared(r.all, b.all)) {
        const double now = *r.all.median, then = *b.all.median;
        const char* way = now < then * 0.95 ? ": faster." : now > then * 1.05 ? ": slower." : ": about the same.";
        out.push_back("A sum took " + Secs(b.all) + " in the four weeks before, now " + Secs(r.all) + way);
    }
    // The table that got faster most, and more than all did, for a word of praise.
    int best = 0;
    double bestGain = Compared(r.all, b.all) ? kNamedRatio * std::max(1.0, *b.all.median / *r.all.median) : kNamedRatio;
    for (int t = 1; t <= 9; ++t) {
        if (!Compared(r.tables[t], b.tables[t])) continue;
        const double gain = *b.tables[t].median / *r.tables[t].median;
        if (gain >= bestGain) {
            best = t;
            bestGain = gain;
        }
    }
    if (best) {
        out.push_back("Much faster now: " + Tables({best}) + " (" + Secs(r.tables[best]) + ", was " +
                      Secs(b.tables[best]) + ").");
    }
    // Week by week from the first week with a game, when there is more than one.
    auto first = std::find_if(p.weeks.begin(), p.weeks.end(), [](const Week& w) { return w.games > 0; });
    if (std::count_if(first, p.weeks.end(), [](const Week& w) { return w.games > 0; }) > 1) {
        std::string line = "Week by week, seconds a sum:";
        for (auto w = first; w != p.weeks.end(); ++w)
            line += (w == first ? " " : ", ") + (w->all.median ? Fixed(*w->all.median) : "-");
        out.push_back(line + ".");
    }
    if (const auto wrong = r.WrongPerGame()) {
        std::string line = "Wrong picks: " + Fixed(*wrong) + " a game";
        if (const auto then = b.WrongPerGame()) line += ", " + Fixed(*then) + " in the four weeks before";
        out.push_back(line + ".");
    }
    if (!p.mostUsed.empty()) {
        std::string line = "Used most: ";
        for (std::size_t i = 0; i < p.mostUsed.size(); ++i) {
            line += (i ? ", " : "") + FactName(p.mostUsed[i]) + " (" + std::to_string(p.mostUsed[i].uses) + ")";
        }
        out.push_back(line + ".");
    }
    if (!p.neverUsed.empty()) {
        std::string line = "Never used: ";
        for (std::size_t i = 0; i < p.neverUsed.size() && i < 8; ++i)
            line += (i ? ", " : "") + FactName(p.neverUsed[i]);
        if (p.neverUsed.size() > 8) line += " and " + std::to_string(p.neverUsed.size() - 8) + " more";
        out.push_back(line + ".");
    }
    return out;
}

std::string Chart(const Progress& p) {
    constexpr double kWidth = 800, kHeight = 360, kLeft = 70, kRight = 20, kTop = 56, kBottom = 64;
    struct Group {
        std::string label;
        Measure now, then;
        bool slow;
    };
    const Period& r = p.recent;
    const Period& b = p.before;
    std::vector<Group> groups;
    for (int t = 1; t <= 9; ++t) {
        const bool slow = std::find(p.slowTables.begin(), p.slowTables.end(), t) != p.slowTables.end();
        groups.push_back({"x" + std::to_string(t), r.tables[t], b.tables[t], slow});
    }
    groups.push_back({"+", r.plus, b.plus, p.slowSign == '+'});
    groups.push_back({"\u2212", r.minus, b.minus, p.slowSign == '-'});
    for (int i = 0; i < kRanges; ++i) groups.push_back({kRangeNames[i], r.ranges[i], b.ranges[i], p.slowRange == i});

    double top = 1;
    for (const Group& g : groups) {
        for (const Measure* m : {&g.now, &g.then}) {
            if (m->median) top = std::max(top, std::min(*m->median, 600.0));
        }
    }
    const double base = std::pow(10.0, std::floor(std::log10(top / 5)));
    double step = base;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = base * m;
        if (top / step <= 6) break;
    }
    top = std::ceil(top * 1.1 / step) * step;
    const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    auto y = [&](double s) { return kTop + plotH - std::min(s, top) / top * plotH; };
    // Gaps between the tables, the signs and the ranges.
    const double slot = plotW / (static_cast<double>(groups.size()) + 2);
    auto x = [&](std::size_t i) { return kLeft + slot * (static_cast<double>(i) + (i >= 9) + (i >= 11)); };

    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"360\" viewBox=\"0 0 800 360\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n"
        "<rect width=\"800\" height=\"360\" fill=\"white\"/>\n"
        "<text x=\"400\" y=\"22\" text-anchor=\"middle\" font-size=\"16\">Seconds a sum, by table, sign and "
        "target</text>\n";
    svg += "<rect x=\"" + Fixed(kLeft, 0) +
           "\" y=\"32\" width=\"12\" height=\"12\" fill=\"#2060c0\"/>"
           "<text x=\"" +
           Fixed(kLeft + 16, 0) +
           "\" y=\"42\">last four weeks</text>\n"
           "<rect x=\"" +
           Fixed(kLeft + 130, 0) +
           "\" y=\"32\" width=\"12\" height=\"12\" fill=\"#a0a0a0\"/>"
           "<text x=\"" +
           Fixed(kLeft + 146, 0) +
           "\" y=\"42\">four weeks before</text>\n"
           "<text x=\"" +
           Fixed(kLeft + 270, 0) + "\" y=\"42\">pale: fewer than " + std::to_string(kNamedSolves) +
           " sums; red: slowest</text>\n";
    for (double s = 0; s <= top + step / 2; s += step) {
        svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(y(s)) + "\" x2=\"" + Fixed(kLeft + plotW) +
               "\" y2=\"" + Fixed(y(s)) + "\" stroke=\"#ddd\"/>\n<text x=\"" + Fixed(kLeft - 6) + "\" y=\"" +
               Fixed(y(s) + 4) + "\" text-anchor=\"end\">" + Fixed(s, step < 1 ? 1 : 0) + "</text>\n";
    }
    svg += "<text transform=\"translate(20 " + Fixed(kTop + plotH / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">seconds a sum (median)</text>\n";
    const double bar = slot * 0.36;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        const double gx = x(i) + slot * 0.14;
        const auto draw = [&](const Measure& m, double at, const char* colour) {
            if (!m.median) return;
            const double barTop = y(*m.median);
            svg += "<rect class=\"bar\" x=\"" + Fixed(at) + "\" y=\"" + Fixed(barTop) + "\" width=\"" + Fixed(bar) +
                   "\" height=\"" + Fixed(kTop + plotH - barTop) + "\" fill=\"" + colour + "\"" +
                   (m.solves < kNamedSolves ? " fill-opacity=\"0.35\"" : "") + "><title>" + g.label + ": " + Secs(m) +
                   ", " + std::to_string(m.solves) + " sums</title></rect>\n";
        };
        draw(g.then, gx, "#a0a0a0");
        draw(g.now, gx + bar, g.slow ? "#c02020" : "#2060c0");
        if (g.now.median) {
            svg += "<text x=\"" + Fixed(gx + bar * 1.5) + "\" y=\"" + Fixed(y(*g.now.median) - 4) +
                   "\" text-anchor=\"middle\" font-size=\"10\">" + Fixed(*g.now.median) + "</text>\n";
        }
        svg += "<text x=\"" + Fixed(gx + bar) + "\" y=\"" + Fixed(kTop + plotH + 18) + "\" text-anchor=\"middle\">" +
               g.label + "</text>\n";
    }
    const auto caption = [&](std::size_t from, std::size_t to, const char* text) {
        svg += "<text x=\"" + Fixed((x(from) + x(to) + slot) / 2) + "\" y=\"" + Fixed(kTop + plotH + 38) +
               "\" text-anchor=\"middle\" fill=\"#444\">" + text + "</text>\n";
    };
    caption(0, 8, "multiplication table");
    caption(9, 10, "sign");
    caption(11, 13, "target");
    svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(kTop + plotH) + "\" x2=\"" + Fixed(kLeft + plotW) +
           "\" y2=\"" + Fixed(kTop + plotH) + "\" stroke=\"black\"/>\n";
    if (r.all.solves == 0) {
        svg += "<text x=\"400\" y=\"" + Fixed(kTop + plotH / 2) +
               "\" text-anchor=\"middle\">no sums of recent games yet</text>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace progress
