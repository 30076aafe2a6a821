#include "replay/history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "host/file_util.h"
#include "host/number_text.h"
#include "host/shown_text.h"

namespace replay {
namespace {

constexpr double kMostSeconds = 3600;
constexpr const char* kEndPause = "pause";
constexpr const char* kEndLastSolve = "last solve";

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The fields of one record; false when its quotes do not close.
bool Fields(std::string_view line, std::vector<std::string>& fields) {
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return !quoted;
}

std::optional<double> Seconds(const std::string& text) {
    double value = 0;
    if (!host::ReadNumber(text, value) || !(value >= 0)) return std::nullopt;
    return value;
}

constexpr double kDay = 86400;

long long DaysFromCivil(long long y, int month, int day) {
    y -= month <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    long long year;
    int month, day;
};

Civil CivilFromDays(long long days) {
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

// Days and seconds since 1970 of a "YYYY-MM-DD HH:MM:SS", read as it is
// written: no time zone enters, so the chart is the same everywhere.
std::optional<double> When(const std::string& date) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    return static_cast<double>(DaysFromCivil(y, mo, d)) * kDay + h * 3600.0 + mi * 60.0 + s;
}

// A step of the time axis: seconds, or whole months.
struct TimeStep {
    double seconds;
    int months;
};
constexpr TimeStep kTimeSteps[] = {
    {300, 0},  {600, 0},      {900, 0},      {1800, 0},      {3600, 0}, {7200, 0}, {10800, 0}, {21600, 0}, {43200, 0},
    {kDay, 0}, {2 * kDay, 0}, {7 * kDay, 0}, {14 * kDay, 0}, {0, 1},    {0, 2},    {0, 3},     {0, 6},     {0, 12},
    {0, 24},   {0, 60},       {0, 120},      {0, 240},       {0, 600},  {0, 1200}, {0, 2400},  {0, 6000},  {0, 12000},
};

// The round times of `step` from `from` to `to`, at most `most` of them.
std::vector<double> TimeTicks(double from, double to, const TimeStep& step, std::size_t most) {
    std::vector<double> ticks;
    if (step.months == 0) {
        // Weeks begin on Mondays: 1970-01-05 was one.
        const double origin = step.seconds >= 7 * kDay ? 4 * kDay : 0;
        for (double t = std::ceil((from - origin) / step.seconds) * step.seconds + origin;
             t <= to && ticks.size() < most; t += step.seconds) {
            ticks.push_back(t);
        }
        return ticks;
    }
    const Civil first = CivilFromDays(static_cast<long long>(std::floor(from / kDay)));
    long long month = first.year * 12 + first.month - 1;
    month += (step.months - month % step.months) % step.months;
    for (; ticks.size() < most; month += step.months) {
        const long long year = month / 12;
        const double t = static_cast<double>(DaysFromCivil(year, static_cast<int>(month - year * 12) + 1, 1)) * kDay;
        if (t > to) break;
        if (t >= from) ticks.push_back(t);
    }
    return ticks;
}

// A step of 1, 2 or 5 times a power of ten that parts `range` into at most `most`.
double RoundStep(double range, int most) {
    const double base = std::pow(10.0, std::floor(std::log10(range / most)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (range / (base * m) <= most) return base * m;
    }
    return base * 10;
}

std::optional<double> Median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Fixed(double value, int decimals = 2) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string HistoryLine(const HistoryRow& row) {
    return Field(row.date) + "," + Field(row.language) + "," + std::to_string(row.solved) + "," + Field(row.average) +
           "," + (row.rank ? std::to_string(row.rank) : std::string()) + "," + Field(row.replay) + "," +
           (row.atPause ? kEndPause : kEndLastSolve) + "\r\n";
}

std::vector<HistoryRow> ReadHistory(std::string_view text) {
    std::vector<HistoryRow> rows;
    // A last line without its line end was cut off on the way to the disk.
    const std::size_t whole = text.rfind('\n');
    text = whole == std::string_view::npos ? std::string_view() : text.substr(0, whole + 1);
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (std::exchange(first, false) && (line == kHistoryHeader || line == kOldHistoryHeader)) continue;
        std::vector<std::string> f;
        if (!Fields(line, f) || f.size() < 6 || f.size() > 7) continue;
        HistoryRow row{f[0], f[1], 0, f[3], 0, f[5], f.size() == 7 && f[6] == kEndPause};
        if (!When(row.date) || !host::ReadNumber(f[2], row.solved) || row.solved < 0 ||
            (!f[3].empty() && !Seconds(f[3])) ||
            (!f[4].empty() && (!host::ReadNumber(f[4], row.rank) || row.rank < 0)) ||
            (f.size() == 7 && f[6] != kEndPause && f[6] != kEndLastSolve)) {
            continue;
        }
        rows.push_back(row);
    }
    return rows;
}

bool AddHistoryRow(const std::string& path, const HistoryRow& row, std::string& error) {
    return host::AppendLine(path, HistoryLine(row), std::string(kHistoryHeader) + "\r\n", error);
}

HistoryFigures Figures(const std::vector<HistoryRow>& rows) {
    std::vector<double> all;
    for (const HistoryRow& row : rows) {
        if (const auto s = Seconds(row.average); s && !row.atPause) all.push_back(*s);
    }
    const std::vector<double> last(all.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(10, all.size())),
                                   all.end());
    HistoryFigures figures;
    if (!all.empty()) {
        figures.bestAll = *std::min_element(all.begin(), all.end());
        figures.bestLast10 = *std::min_element(last.begin(), last.end());
    }
    figures.medianAll = Median(all);
    figures.medianLast10 = Median(last);
    return figures;
}

std::string HistoryReport(const std::vector<HistoryRow>& rows, std::size_t lastGames) {
    if (rows.empty()) return "No games in the history yet.\n";
    std::string out = "Last games:\n";
    for (std::size_t i = rows.size() - std::min(lastGames, rows.size()); i < rows.size(); ++i) {
        const HistoryRow& r = rows[i];
        // Whatever a row holds, it is shown on one line of its own.
        const std::string average = r.average.empty() ? "-" : r.average + " s";
        const std::string rank = r.atPause ? "at pause" : r.rank ? "rank " + std::to_string(r.rank) : "";
        char solved[32];
        std::snprintf(solved, sizeof solved, "%2d solved", r.solved);
        out += "  " + host::ShownUtf8(r.date) + "  " + host::ShownUtf8(r.language) + "  " + solved + "  " +
               std::string(average.size() < 8 ? 8 - average.size() : 0, ' ') + host::ShownUtf8(average) + "  " + rank +
               std::string(rank.size() < 8 ? 8 - rank.size() : 0, ' ') + "  " + host::ShownUtf8(r.replay) + "\n";
    }
    const HistoryFigures f = Figures(rows);
    const auto paused = std::count_if(rows.begin(), rows.end(), [](const HistoryRow& r) { return r.atPause; });
    const std::string finished = std::to_string(rows.size() - static_cast<std::size_t>(paused));
    auto shown = [](const std::optional<double>& v) { return v ? Fixed(*v) + " s" : std::string("-"); };
    out += "Best average:   last 10 " + shown(f.bestLast10) + ", all " + finished + " games " + shown(f.bestAll) + "\n";
    out += "Median average: last 10 " + shown(f.medianLast10) + ", all " + finished + " games " + shown(f.medianAll) +
           "\n";
    if (paused) out += "Not counted: " + std::to_string(paused) + " ended at the pause.\n";
    return out;
}

std::string HistoryChart(const std::vector<HistoryRow>& rows, const ChartMark& mark, int width, int height) {
    const double w = std::clamp(width, 240, 1600);
    double h = std::clamp(std::round(w * 0.55), 300.0, 420.0);
    if (height > 0) h = std::clamp(static_cast<double>(height), 240.0, h);
    struct Point {
        double when, seconds;
        bool atPause;
    };
    // Every value drawn stays within the chart: an hour a task is beyond any game.
    auto drawn = [](double seconds) { return std::min(seconds, kMostSeconds); };
    std::vector<Point> points;
    for (const HistoryRow& row : rows) {
        const auto when = When(row.date);
        const auto seconds = Seconds(row.average);
        if (when && seconds) points.push_back({*when, drawn(*seconds), row.atPause});
    }
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.when < b.when; });
    const bool anyPaused = std::any_of(points.begin(), points.end(), [](const Point& p) { return p.atPause; });
    const double left = 56, right = 24, top = 54, plotW = w - left - right;
    const double plotH = h - top - (anyPaused ? 74 : 56), bottom = top + plotH;

    const std::string size = Fixed(w, 0) + "\" height=\"" + Fixed(h, 0);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" viewBox=\"0 0 " + Fixed(w, 0) +
                      " " + Fixed(h, 0) + "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"" + size +
                      "\" fill=\"white\"/>\n<text x=\"" + Fixed(w / 2, 1) + "\" y=\"22\" text-anchor=\"middle\" " +
                      "font-size=\"" + (w < 420 ? "14" : "16") + "\">Average time per task of each game</text>\n";
    const bool marked = std::isfinite(mark.seconds) && mark.seconds > 0;
    const std::string markText = Escaped(host::ShownUtf8(mark.label) + " " + Fixed(drawn(mark.seconds)) + " s");
    auto note = [&](const std::string& where) {
        svg += "<text x=\"" + Fixed(w / 2, 1) + "\" y=\"42\" text-anchor=\"middle\" fill=\"#c00\">" + markText + where +
               "</text>\n";
    };
    if (points.empty()) {
        if (marked) note("");
        return svg + "<text x=\"" + Fixed(w / 2, 1) + "\" y=\"" + Fixed(h / 2, 1) + "\" text-anchor=\"middle\">" +
               (rows.empty() ? "no games yet" : "no task solved yet") + "</text>\n</svg>\n";
    }

    // The seconds: from nought unless the games lie far above it, in round steps.
    double low = points.front().seconds, high = low;
    for (const Point& p : points) {
        low = std::min(low, p.seconds);
        high = std::max(high, p.seconds);
    }
    const double pad = high - low < 1e-9 ? std::max(0.5, high / 10) : (high - low) / 12;
    double bottomSeconds = low <= high - low ? 0.0 : std::max(0.0, low - pad), topSeconds = high + pad;
    const double step = RoundStep(topSeconds - bottomSeconds, std::max(3, static_cast<int>(plotH / 36)));
    bottomSeconds = std::floor(bottomSeconds / step) * step;
    topSeconds = std::max(std::ceil(topSeconds / step) * step, bottomSeconds + step);
    const int decimals = step >= 1 ? 0 : std::min(3, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));

    // The dates: a lone game in the middle of its day, else the games' span.
    double from = points.front().when, to = points.back().when;
    if (to - from < 60) {
        from = std::floor(from / kDay) * kDay;
        to = from + kDay;
    } else {
        const double margin = (to - from) / 25;
        from -= margin;
        to += margin;
    }
    // Room for a label of five characters, or of a month's seven.
    auto most = [plotW](const TimeStep& s) {
        return std::max<std::size_t>(2, static_cast<std::size_t>(plotW / (s.months ? 66 : 48)));
    };
    TimeStep timeStep = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const TimeStep& s : kTimeSteps) {
        // Over more than two days, whole days at the least.
        if (s.months == 0 && s.seconds < kDay && to - from > 2 * kDay) continue;
        if (TimeTicks(from, to, s, most(s) + 1).size() <= most(s)) {
            timeStep = s;
            break;
        }
    }
    const std::vector<double> ticks = TimeTicks(from, to, timeStep, most(timeStep));

    auto x = [&](double when) { return left + (when - from) / (to - from) * plotW; };
    auto y = [&](double seconds) { return bottom - (seconds - bottomSeconds) / (topSeconds - bottomSeconds) * plotH; };
    auto line = [&svg](double x1, double y1, double x2, double y2, const char* style) {
        svg += "<line x1=\"" + Fixed(x1, 1) + "\" y1=\"" + Fixed(y1, 1) + "\" x2=\"" + Fixed(x2, 1) + "\" y2=\"" +
               Fixed(y2, 1) + "\" " + style + "/>\n";
    };
    auto text = [&svg](double at, double atY, const char* anchor, const std::string& what) {
        svg += "<text x=\"" + Fixed(at, 1) + "\" y=\"" + Fixed(atY, 1) + "\" text-anchor=\"" + anchor + "\">" + what +
               "</text>\n";
    };
    for (int i = 0; bottomSeconds + i * step <= topSeconds + step / 2; ++i) {
        const double s = bottomSeconds + i * step;
        line(left, y(s), left + plotW, y(s), "stroke=\"#ddd\"");
        text(left - 6, y(s) + 4, "end", Fixed(s, decimals));
    }
    // A tick says the time or the day; below it, the day or the year where that
    // changes, and below the first tick where that leaves room.
    std::vector<std::pair<double, std::string>> belows;
    for (const double t : ticks) {
        const double days = std::floor(t / kDay);
        const Civil c = CivilFromDays(static_cast<long long>(days));
        char label[48], below[48];
        if (timeStep.months >= 12) {
            std::snprintf(label, sizeof label, "%04lld", c.year);
            below[0] = 0;
        } else if (timeStep.months) {
            std::snprintf(label, sizeof label, "%04lld-%02d", c.year, c.month);
            below[0] = 0;
        } else if (timeStep.seconds >= kDay) {
            std::snprintf(label, sizeof label, "%02d-%02d", c.month, c.day);
            std::snprintf(below, sizeof below, "%04lld", c.year);
        } else {
            const auto minutes = static_cast<long long>(std::llround((t - days * kDay) / 60));
            std::snprintf(label, sizeof label, "%02lld:%02lld", minutes / 60, minutes % 60);
            std::snprintf(below, sizeof below, "%04lld-%02d-%02d", c.year, c.month, c.day);
        }
        const double px = x(t);
        line(px, top, px, bottom, "stroke=\"#eee\"");
        line(px, bottom, px, bottom + 5, "stroke=\"black\"");
        text(std::clamp(px, 26.0, w - 26), bottom + 18, "middle", label);
        if (below[0] && (belows.empty() || belows.back().second != below)) belows.emplace_back(px, below);
    }
    for (std::size_t i = 0; i < belows.size(); ++i) {
        const auto& [px, below] = belows[i];
        const bool room = i + 1 == belows.size() || belows[i + 1].first - px >= 80;
        if (i > 0 || room) text(std::clamp(px, 38.0, w - 38), bottom + 32, "middle", below);
    }
    line(left, top, left, bottom, "stroke=\"black\"");
    line(left, bottom, left + plotW, bottom, "stroke=\"black\"");
    text(left + plotW / 2, bottom + 50, "middle", "date of the game");
    svg += "<text transform=\"translate(16 " + Fixed(top + plotH / 2, 1) +
           ") rotate(-90)\" text-anchor=\"middle\">seconds per task</text>\n";

    if (marked && mark.seconds >= bottomSeconds && mark.seconds <= topSeconds) {
        const double my = y(mark.seconds);
        line(left, my, left + plotW, my, "stroke=\"#c00\" stroke-dasharray=\"6 4\"");
        svg += "<text x=\"" + Fixed(left + plotW - 4, 1) + "\" y=\"" + Fixed(my - 6 < top + 12 ? my + 16 : my - 6, 1) +
               "\" text-anchor=\"end\" fill=\"#c00\">" + markText + "</text>\n";
    } else if (marked) {
        note(mark.seconds > topSeconds ? ", above the chart" : ", below the chart");
    }
    std::string trend;
    for (const Point& p : points) {
        if (!p.atPause) trend += Fixed(x(p.when), 1) + "," + Fixed(y(p.seconds), 1) + " ";
    }
    if (!trend.empty()) {
        svg += "<polyline points=\"" + trend + "\" fill=\"none\" stroke=\"#2060c0\" stroke-width=\"1.5\"/>\n";
    }
    auto dot = [&svg](double cx, double cy, bool atPause) {
        svg += "<circle cx=\"" + Fixed(cx, 1) + "\" cy=\"" + Fixed(cy, 1) + "\" r=\"3.5\" " +
               (atPause ? "fill=\"white\" stroke=\"#555\" stroke-width=\"1.5\"" : "fill=\"#2060c0\"") + "/>\n";
    };
    for (const Point& p : points) dot(x(p.when), y(p.seconds), p.atPause);
    if (anyPaused) {
        const double ly = bottom + 68;
        const double at = trend.empty() ? left : left + 84;
        if (!trend.empty()) {
            dot(left + 4, ly - 4, false);
            text(left + 12, ly, "start", "finished");
        }
        dot(at + 4, ly - 4, true);
        text(at + 12, ly, "start", "ended at the pause");
    }
    return svg + "</svg>\n";
}

}  // namespace replay
