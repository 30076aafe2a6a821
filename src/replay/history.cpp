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

// Days and seconds since 1970 of a "YYYY-MM-DD HH:MM:SS", read as it is written.
std::optional<double> When(const std::string& date) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // Days from civil (proleptic Gregorian).
    y -= mo <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = era * 146097.0 + doe - 719468.0;
    return days * 86400.0 + h * 3600.0 + mi * 60.0 + s;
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
           "," + (row.rank ? std::to_string(row.rank) : std::string()) + "," + Field(row.replay) + "\r\n";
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
        if (std::exchange(first, false) && line == kHistoryHeader) continue;
        std::vector<std::string> f;
        if (!Fields(line, f) || f.size() != 6) continue;
        HistoryRow row{f[0], f[1], 0, f[3], 0, f[5]};
        if (!When(row.date) || !host::ReadNumber(f[2], row.solved) || row.solved < 0 ||
            (!f[3].empty() && !Seconds(f[3])) ||
            (!f[4].empty() && (!host::ReadNumber(f[4], row.rank) || row.rank < 0))) {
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
        if (const auto s = Seconds(row.average)) all.push_back(*s);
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
        const std::string rank = r.rank ? "rank " + std::to_string(r.rank) : "";
        char solved[32];
        std::snprintf(solved, sizeof solved, "%2d solved", r.solved);
        out += "  " + host::ShownUtf8(r.date) + "  " + host::ShownUtf8(r.language) + "  " + solved + "  " +
               std::string(average.size() < 8 ? 8 - average.size() : 0, ' ') + host::ShownUtf8(average) + "  " + rank +
               std::string(rank.size() < 8 ? 8 - rank.size() : 0, ' ') + "  " + host::ShownUtf8(r.replay) + "\n";
    }
    const HistoryFigures f = Figures(rows);
    auto shown = [](const std::optional<double>& v) { return v ? Fixed(*v) + " s" : std::string("-"); };
    out += "Best average:   last 10 " + shown(f.bestLast10) + ", all " + std::to_string(rows.size()) + " games " +
           shown(f.bestAll) + "\n";
    out += "Median average: last 10 " + shown(f.medianLast10) + ", all " + std::to_string(rows.size()) + " games " +
           shown(f.medianAll) + "\n";
    return out;
}

std::string HistoryChart(const std::vector<HistoryRow>& rows, const ChartMark& mark) {
    constexpr double kWidth = 800, kHeight = 420, kLeft = 80, kRight = 50, kTop = 40, kBottom = 80;
    struct Point {
        double when, seconds;
    };
    std::vector<Point> points;
    for (const HistoryRow& row : rows) {
        const auto when = When(row.date);
        const auto seconds = Seconds(row.average);
        if (when && seconds) points.push_back({*when, *seconds});
    }
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.when < b.when; });
    double t0 = points.empty() ? 0 : points.front().when, t1 = points.empty() ? 86400 : points.back().when;
    if (t1 - t0 < 3600) {
        t0 -= 1800;
        t1 += 1800;
    }
    // Every value drawn stays within the chart: an hour a task is beyond any game.
    auto drawn = [](double seconds) { return seconds >= 0 ? std::min(seconds, kMostSeconds) : 0.0; };
    const double cutoffSeconds = drawn(mark.seconds);
    for (Point& p : points) p.seconds = drawn(p.seconds);
    double top = cutoffSeconds;
    for (const Point& p : points) top = std::max(top, p.seconds);
    // A round step for about five lines across.
    const double base = std::pow(10.0, std::floor(std::log10(std::max(top, 1.0) / 5)));
    double step = base;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = base * m;
        if (top / step <= 6) break;
    }
    top = std::max(std::ceil(top * 1.05 / step) * step, step);
    const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    auto x = [&](double when) { return kLeft + (when - t0) / (t1 - t0) * plotW; };
    auto y = [&](double seconds) { return kTop + plotH - seconds / top * plotH; };

    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"420\" viewBox=\"0 0 800 420\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n"
        "<rect width=\"800\" height=\"420\" fill=\"white\"/>\n"
        "<text x=\"400\" y=\"24\" text-anchor=\"middle\" font-size=\"16\">Average time per task of each "
        "game</text>\n";
    for (double s = 0; s <= top + step / 2; s += step) {
        svg += "<line x1=\"" + Fixed(kLeft, 1) + "\" y1=\"" + Fixed(y(s), 1) + "\" x2=\"" + Fixed(kLeft + plotW, 1) +
               "\" y2=\"" + Fixed(y(s), 1) + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + Fixed(kLeft - 6, 1) + "\" y=\"" + Fixed(y(s) + 4, 1) + "\" text-anchor=\"end\">" +
               Fixed(s, step < 1 ? 1 : 0) + "</text>\n";
    }
    const bool shortSpan = t1 - t0 < 2 * 86400;
    for (int i = 0; i <= 4; ++i) {
        const double when = t0 + (t1 - t0) * i / 4;
        const auto days = static_cast<long long>(std::floor(when / 86400));
        // Civil from days.
        long long z = days + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long d = doy - (153 * mp + 2) / 5 + 1;
        const long long m = mp < 10 ? mp + 3 : mp - 9;
        const long long yr = yoe + era * 400 + (m <= 2);
        const long long secs = static_cast<long long>(when) - days * 86400;
        char label[72];
        std::snprintf(label, sizeof label, "%04lld-%02lld-%02lld", yr, m, d);
        char clock[48];
        std::snprintf(clock, sizeof clock, "%02lld:%02lld", secs / 3600, secs / 60 % 60);
        const std::string px = Fixed(x(when), 1);
        svg += "<line x1=\"" + px + "\" y1=\"" + Fixed(kTop + plotH, 1) + "\" x2=\"" + px + "\" y2=\"" +
               Fixed(kTop + plotH + 5, 1) + "\" stroke=\"black\"/>\n";
        svg += "<text x=\"" + px + "\" y=\"" + Fixed(kTop + plotH + 20, 1) + "\" text-anchor=\"middle\">" + label +
               "</text>\n";
        if (shortSpan) {
            svg += "<text x=\"" + px + "\" y=\"" + Fixed(kTop + plotH + 34, 1) + "\" text-anchor=\"middle\">" + clock +
                   "</text>\n";
        }
    }
    svg += "<line x1=\"" + Fixed(kLeft, 1) + "\" y1=\"" + Fixed(kTop, 1) + "\" x2=\"" + Fixed(kLeft, 1) + "\" y2=\"" +
           Fixed(kTop + plotH, 1) + "\" stroke=\"black\"/>\n";
    svg += "<line x1=\"" + Fixed(kLeft, 1) + "\" y1=\"" + Fixed(kTop + plotH, 1) + "\" x2=\"" +
           Fixed(kLeft + plotW, 1) + "\" y2=\"" + Fixed(kTop + plotH, 1) + "\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + Fixed(kLeft + plotW / 2, 1) + "\" y=\"" + Fixed(kHeight - 16, 1) +
           "\" text-anchor=\"middle\">date of the game</text>\n";
    svg += "<text transform=\"translate(22 " + Fixed(kTop + plotH / 2, 1) +
           ") rotate(-90)\" text-anchor=\"middle\">seconds per task</text>\n";
    const std::string cy = Fixed(y(cutoffSeconds), 1);
    svg += "<line x1=\"" + Fixed(kLeft, 1) + "\" y1=\"" + cy + "\" x2=\"" + Fixed(kLeft + plotW, 1) + "\" y2=\"" + cy +
           "\" stroke=\"#c00\" stroke-dasharray=\"6 4\"/>\n";
    svg += "<text x=\"" + Fixed(kLeft + plotW - 4, 1) + "\" y=\"" + Fixed(y(cutoffSeconds) - 6, 1) +
           "\" text-anchor=\"end\" fill=\"#c00\">" +
           Escaped(host::ShownUtf8(mark.label) + " " + Fixed(cutoffSeconds) + " s") + "</text>\n";
    if (points.empty()) {
        svg += "<text x=\"400\" y=\"" + Fixed(kTop + plotH / 2, 1) + "\" text-anchor=\"middle\">no games yet</text>\n";
    } else {
        std::string line;
        for (const Point& p : points) line += Fixed(x(p.when), 1) + "," + Fixed(y(p.seconds), 1) + " ";
        svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#2060c0\" stroke-width=\"1.5\"/>\n";
        for (const Point& p : points) {
            svg += "<circle cx=\"" + Fixed(x(p.when), 1) + "\" cy=\"" + Fixed(y(p.seconds), 1) +
                   "\" r=\"3.5\" fill=\"#2060c0\"/>\n";
        }
    }
    return svg + "</svg>\n";
}

}  // namespace replay
