#include "progress/progress.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace progress {
namespace {

std::string DateOf(long days) {
    const long z = days + 719468;
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    char text[32];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", yoe + era * 400 + (m <= 2), m, d);
    return text;
}

// The second target of one selection: the same digits for the other sign, after
// no more than the game's beep between the two. It took no time of its own.
bool SameSelection(const Solve* previous, const Solve& s) {
    return previous && s.digits == previous->digits && s.sign != previous->sign && s.wrongBefore == 0 &&
           s.seconds < 0.5;
}

// Seconds gathered for one measure; the median is taken at the end.
struct Times {
    std::vector<double> seconds;
    void Add(double s) { seconds.push_back(s); }
    [[nodiscard]] Measure Taken() const {
        Measure m;
        m.solves = static_cast<int>(seconds.size());
        if (seconds.empty()) return m;
        std::vector<double> v = seconds;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        m.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        return m;
    }
};

struct Gathered {
    int games = 0;
    long long wrongPicks = 0;
    Times all, plus, minus;
    std::array<Times, 10> tables;
    std::array<Times, kRanges> ranges;
    std::array<long long, kRanges> wrongBeforeRange{};

    void Add(const Game& game) {
        ++games;
        wrongPicks += game.wrongAfter;
        const Solve* previous = nullptr;
        for (const Solve& s : game.solves) {
            wrongPicks += s.wrongBefore;
            wrongBeforeRange[RangeOf(s.target)] += s.wrongBefore;
            const bool sameSelection = SameSelection(previous, s);
            previous = &s;
            if (sameSelection) continue;
            all.Add(s.seconds);
            (s.sign == '-' ? minus : plus).Add(s.seconds);
            ranges[RangeOf(s.target)].Add(s.seconds);
            tables[s.digits[0]].Add(s.seconds);
            if (s.digits[1] != s.digits[0]) tables[s.digits[1]].Add(s.seconds);
        }
    }

    [[nodiscard]] Period Taken() const {
        Period p;
        p.games = games;
        p.wrongPicks = wrongPicks;
        p.all = all.Taken();
        p.plus = plus.Taken();
        p.minus = minus.Taken();
        for (int t = 1; t <= 9; ++t) p.tables[t] = tables[t].Taken();
        for (int r = 0; r < kRanges; ++r) p.ranges[r] = ranges[r].Taken();
        p.wrongBeforeRange = wrongBeforeRange;
        return p;
    }
};

bool Valid(const Solve& s) {
    return s.target >= 1 && s.target <= 60 && (s.sign == '+' || s.sign == '-') && s.seconds >= 0 && s.seconds <= 3600 &&
           s.wrongBefore >= 0 && std::all_of(s.digits.begin(), s.digits.end(), [](int d) { return d >= 1 && d <= 9; });
}

// Slower (ratio > 1) or faster (ratio < 1) than all by the margin, with enough solves to say so.
bool Stands(const Measure& m, const Measure& all, bool slower) {
    if (m.solves < kNamedSolves || !m.median || !all.median || *all.median <= 0) return false;
    return slower ? *m.median >= *all.median * kNamedRatio : *m.median * kNamedRatio <= *all.median;
}

}  // namespace

std::optional<long> DayOf(const std::string& date) {
    int y = 0, m = 0, d = 0;
    if (date.size() < 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
    if (y < 1970 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    y -= m <= 2;
    const long era = y / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

std::optional<double> Period::WrongPerGame() const {
    if (games == 0) return std::nullopt;
    return static_cast<double>(wrongPicks) / games;
}

Progress Measured(const std::vector<Game>& input, long periodDays) {
    struct Dated {
        long day;
        const Game* game;
    };
    std::vector<Dated> games;
    for (const Game& g : input) {
        const auto day = DayOf(g.date);
        if (day && std::all_of(g.solves.begin(), g.solves.end(), Valid) && g.wrongAfter >= 0)
            games.push_back({*day, &g});
    }
    Progress p;
    p.games = static_cast<int>(games.size());
    if (games.empty()) return p;
    long last = games.front().day;
    for (const Dated& d : games) last = std::max(last, d.day);

    Gathered recent, before;
    std::vector<Gathered> weeks(kTrendWeeks);
    std::map<std::pair<int, int>, int> uses, recentUses;
    for (const Dated& d : games) {
        const long ago = last - d.day;
        if (ago < periodDays) {
            recent.Add(*d.game);
        } else if (ago < 2 * periodDays) {
            before.Add(*d.game);
        }
        if (ago < 7L * kTrendWeeks) weeks[kTrendWeeks - 1 - ago / 7].Add(*d.game);
        const Solve* previous = nullptr;
        for (const Solve& s : d.game->solves) {
            if (SameSelection(std::exchange(previous, &s), s)) continue;
            const std::pair fact{std::min(s.digits[0], s.digits[1]), std::max(s.digits[0], s.digits[1])};
            ++uses[fact];
            if (ago < periodDays) ++recentUses[fact];
        }
    }
    p.recent = recent.Taken();
    p.before = before.Taken();
    for (int w = 0; w < kTrendWeeks; ++w) {
        const Period taken = weeks[w].Taken();
        p.weeks.push_back(
            {DateOf(last - 7L * (kTrendWeeks - 1 - w) - 6), taken.games, taken.all, taken.WrongPerGame()});
    }

    for (const auto& [fact, n] : recentUses) p.mostUsed.push_back({fact.first, fact.second, n});
    std::stable_sort(p.mostUsed.begin(), p.mostUsed.end(),
                     [](const Fact& x, const Fact& y) { return x.uses > y.uses; });
    // Most used only when more than a fact's usual: an even spread names none.
    if (!p.mostUsed.empty()) {
        const int usual = p.mostUsed[p.mostUsed.size() / 2].uses;
        std::erase_if(p.mostUsed, [usual](const Fact& f) { return f.uses <= usual; });
    }
    if (p.mostUsed.size() > 3) p.mostUsed.resize(3);
    if (p.games >= kNeverGames) {
        for (int a = 1; a <= 9; ++a) {
            for (int b = a; b <= 9; ++b) {
                if (Possible(a, b) && !uses.count({a, b})) p.neverUsed.push_back({a, b, 0});
            }
        }
    }

    const Period& r = p.recent;
    for (int t = 1; t <= 9; ++t) {
        if (Stands(r.tables[t], r.all, true)) p.slowTables.push_back(t);
        if (Stands(r.tables[t], r.all, false)) p.fastTables.push_back(t);
    }
    const auto median = [&r](int t) { return *r.tables[t].median; };
    std::sort(p.slowTables.begin(), p.slowTables.end(), [&](int x, int y) { return median(x) > median(y); });
    std::sort(p.fastTables.begin(), p.fastTables.end(), [&](int x, int y) { return median(x) < median(y); });
    for (int i = 0; i < kRanges; ++i) {
        if (Stands(r.ranges[i], r.all, true) && (!p.slowRange || *r.ranges[i].median > *r.ranges[*p.slowRange].median))
            p.slowRange = i;
    }
    if (r.plus.solves >= kNamedSolves && r.minus.solves >= kNamedSolves) {
        if (*r.minus.median >= *r.plus.median * kNamedRatio) p.slowSign = '-';
        if (*r.plus.median >= *r.minus.median * kNamedRatio) p.slowSign = '+';
    }
    // Misses: the wrong picks before the solves of a range, at least five and
    // half as many again a solve as over all ranges.
    long long solves = 0, wrong = 0;
    for (int i = 0; i < kRanges; ++i) {
        solves += r.ranges[i].solves;
        wrong += r.wrongBeforeRange[i];
    }
    const auto rate = [&r](int i) { return static_cast<double>(r.wrongBeforeRange[i]) / r.ranges[i].solves; };
    for (int i = 0; i < kRanges; ++i) {
        if (r.ranges[i].solves < kNamedSolves || r.wrongBeforeRange[i] < 5) continue;
        if (rate(i) * static_cast<double>(solves) < 1.5 * static_cast<double>(wrong)) continue;
        if (!p.missedRange || rate(i) > rate(*p.missedRange)) p.missedRange = i;
    }
    return p;
}

}  // namespace progress
