// A class's board: the roster and its pupils' links, the teacher's view
// behind a session cookie, and who may see a private board.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "board/answer.h"
#include "board/class_tables.h"
#include "board/csv.h"
#include "board/qr_svg.h"
#include "board/secrets.h"
#include "board/service.h"
#include "board/text.h"
#include "board/zip_file.h"

namespace board {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::size_t kMaxPupilName = 40;
constexpr std::size_t kMaxPupilsAtOnce = 500;
constexpr int kSessionHours = 8;
constexpr const char* kCookie = "zifron_teacher";

std::string Utc(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded, as a form posts it.
std::multimap<std::string, std::string> FormFields(const std::string& body) {
    std::multimap<std::string, std::string> fields;
    const auto decoded = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size() + 0 && HexDigit(text[i + 1]) >= 0 &&
                       HexDigit(text[i + 2]) >= 0) {
                out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::size_t at = 0;
    while (at <= body.size()) {
        const std::size_t end = std::min(body.find('&', at), body.size());
        const std::string_view pair(body.data() + at, end - at);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            fields.emplace(decoded(pair.substr(0, eq)),
                           eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1)));
        }
        at = end + 1;
    }
    return fields;
}

// multipart/form-data, as a form with a file posts it: each part's name and content.
std::multimap<std::string, std::string> MultipartFields(const std::string& body, const std::string& contentType) {
    std::multimap<std::string, std::string> fields;
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos) return fields;
    std::string boundary = contentType.substr(at + 9);
    if (const auto end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
        boundary = boundary.substr(1, boundary.size() - 2);
    }
    if (boundary.empty()) return fields;
    const std::string delimiter = "--" + boundary;
    std::size_t part = body.find(delimiter);
    while (part != std::string::npos) {
        const std::size_t headersStart = part + delimiter.size();
        if (body.compare(headersStart, 2, "--") == 0) break;
        const std::size_t headersEnd = body.find("\r\n\r\n", headersStart);
        if (headersEnd == std::string::npos) break;
        const std::size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
        if (next == std::string::npos) break;
        const std::string headers = body.substr(headersStart, headersEnd - headersStart);
        const auto named = headers.find("name=\"");
        if (named != std::string::npos) {
            const auto close = headers.find('"', named + 6);
            if (close != std::string::npos) {
                fields.emplace(headers.substr(named + 6, close - named - 6),
                               body.substr(headersEnd + 4, next - headersEnd - 4));
            }
        }
        part = next + 2;
    }
    return fields;
}

std::string Field(const std::multimap<std::string, std::string>& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

std::string QueryValue(const Request& request, const std::string& name) {
    const auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

std::optional<std::string> CookieValue(const Request& request, const std::string& name) {
    const std::string cookies = Header(request, "cookie");
    std::size_t at = 0;
    while (at < cookies.size()) {
        const std::size_t end = std::min(cookies.find(';', at), cookies.size());
        std::string_view pair(cookies.data() + at, end - at);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.starts_with(name + "=")) return std::string(pair.substr(name.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

// A pupil's name as the roster keeps it: blanks at either end dropped, showable, at most 40 characters.
std::optional<std::string> RosterName(std::string name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (!IsShowableTitle(name, kMaxPupilName)) return std::nullopt;
    return name;
}

// The first column of every row, without a heading "name".
std::vector<std::string> NamesIn(const std::string& text) {
    std::vector<std::string> names;
    for (const auto& row : CsvRows(text)) {
        if (row.empty()) continue;
        std::string lower = row[0];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (names.empty() && (lower == "name" || lower == "pupil" || lower == "names")) continue;
        names.push_back(row[0]);
    }
    return names;
}

// A time as a person reads it: the date and the minute.
std::string Shown(const std::string& iso) {
    if (iso.size() < 16) return iso;
    return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

double Seconds(const std::string& average) { return std::strtod(average.c_str(), nullptr); }

std::string Figure(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// Days since 1970 of an ISO date's first ten characters; nothing when it is no date.
std::optional<int> DayOf(const std::string& iso) {
    int y = 0, m = 0, d = 0;
    if (iso.size() < 10 || std::sscanf(iso.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                           std::chrono::day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return static_cast<int>(std::chrono::sys_days{date}.time_since_epoch().count());
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
    int games = 0;
    double best = 0, median = 0;
    std::string last;
    std::map<int, std::vector<double>> weeks;  // Monday-based week number: the averages of its games
};

Summary Summarize(const std::vector<const Entry*>& entries) {
    Summary s;
    std::vector<double> all;
    for (const Entry* e : entries) {
        const double a = Seconds(e->average);
        all.push_back(a);
        s.last = std::max(s.last, e->submitted);
        // 1970-01-01 was a Thursday: three days on, weeks start on Mondays.
        if (const std::optional<int> day = DayOf(e->submitted)) s.weeks[(*day + 3) / 7].push_back(a);
    }
    s.games = static_cast<int>(all.size());
    if (!all.empty()) {
        s.best = *std::min_element(all.begin(), all.end());
        s.median = Median(all);
    }
    return s;
}

// Each week's median average as a line: lower is quicker. Drawn here, no script, no outside request.
std::string TrendSvg(const Summary& s) {
    constexpr int kWidth = 160, kHeight = 40, kPad = 4;
    if (s.weeks.empty()) return "";
    const int firstWeek = s.weeks.begin()->first, lastWeek = s.weeks.rbegin()->first;
    double low = 1e300, high = 0;
    std::vector<std::pair<int, double>> points;
    for (const auto& [week, values] : s.weeks) {
        const double m = Median(values);
        points.emplace_back(week, m);
        low = std::min(low, m);
        high = std::max(high, m);
    }
    const double spanX = std::max(1, lastWeek - firstWeek), spanY = std::max(high - low, 0.001);
    std::string line;
    std::string dots;
    for (const auto& [week, m] : points) {
        const double x = kPad + (kWidth - 2 * kPad) * (week - firstWeek) / spanX;
        const double y = kPad + (kHeight - 2 * kPad) * (m - low) / spanY;
        const std::string xy = Figure(x) + "," + Figure(y);
        line += (line.empty() ? "" : " ") + xy;
        dots += "<circle cx=\"" + Figure(x) + "\" cy=\"" + Figure(y) + "\" r=\"2\"/>";
    }
    return "<svg class=\"trend\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
           "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
           std::to_string(kHeight) +
           "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"median average per week, " +
           std::to_string(points.size()) +
           " weeks\"><polyline fill=\"none\" stroke=\"#1d5fa8\" stroke-width=\"2\" points=\"" + line +
           "\"/><g fill=\"#1d5fa8\">" + dots + "</g></svg>";
}

// A date as a date field gives it, YYYY-MM-DD; a problem with the range in words, or nothing.
std::optional<std::string> RangeProblem(const std::string& from, const std::string& to) {
    const auto reads = [](const std::string& d) {
        if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (i != 4 && i != 7 && (d[i] < '0' || d[i] > '9')) return false;
        }
        return DayOf(d).has_value();
    };
    for (const std::string* d : {&from, &to}) {
        if (!d->empty() && !reads(*d)) return "\u201c" + *d + "\u201d is not a date: give dates as YYYY-MM-DD.";
    }
    if (!from.empty() && !to.empty() && from > to)
        return "The range ends (" + to + ") before it starts (" + from + ").";
    return std::nullopt;
}

std::string RangeForm(const std::string& action, const std::string& from, const std::string& to) {
    return "<form class=\"noprint\" method=\"get\" action=\"" + action +
           "\"><label>From <input type=\"date\" name=\"from\" value=\"" + HtmlEscaped(from) +
           "\"></label> <label>to <input type=\"date\" name=\"to\" value=\"" + HtmlEscaped(to) +
           "\"></label> <button>Show</button> <span class=\"note\">(UTC; empty: the whole board)</span></form>\n";
}

constexpr const char* kTeacherStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}"
    "table{border-collapse:collapse;margin:.5em 0}td,th{padding:.3em .6em;text-align:left;border-bottom:1px solid #ccc}"
    "td.n{text-align:right}td.when{white-space:nowrap}a{color:#0b4f9c}form.inline{display:inline}"
    ".change form{display:inline-block;margin:.15em .5em .15em 0;white-space:nowrap}.wide{overflow-x:auto}"
    "input,button,textarea{font:inherit}textarea{width:min(40em,90vw)}"
    ".bar{display:flex;flex-wrap:wrap;gap:1em;align-items:center}.note{color:#333}.error{color:#a00}"
    ".cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(15em,1fr));gap:.5em}"
    ".card{border:1px dashed #555;padding:.6em;break-inside:avoid;text-align:center}"
    ".card .name{font-size:1.3em;font-weight:bold}.card .link{font-size:.6em;word-break:break-all}"
    "td.hard{background:#ffe1dc;color:#6b0000;font-weight:bold;text-align:right}td.few{color:#555}"
    "table.grid td{white-space:nowrap}table.grid th{vertical-align:bottom}tr.class th,tr.class td{border-top:2px solid "
    "#111}"
    "ul.class li{margin:.2em 0}"
    "@media (max-width:900px){body{margin:.8em}td,th{padding:.3em .3em}td.when{white-space:normal}"
    ".trend{width:90px;height:30px}}"
    "@media print{.noprint{display:none}body{margin:0}}";

const std::string& TeacherPolicy() {
    static const std::string policy = "default-src 'none'; style-src 'sha256-" + Sha256Base64(kTeacherStyle) +
                                      "'; img-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
    return policy;
}

Response Page(int status, const std::string& title, const std::string& body) {
    Response response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.headers.emplace_back("Content-Security-Policy", TeacherPolicy());
    response.headers.emplace_back("Cache-Control", "no-store");
    // Not no-referrer: with it a browser sends "Origin: null" on the page's own forms.
    response.headers.emplace_back("Referrer-Policy", "same-origin");
    response.body =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
        HtmlEscaped(title) + "</title>\n<style>" + kTeacherStyle + "</style></head>\n<body>\n" + body +
        "</body></html>\n";
    return response;
}

Response SignInPage(const BoardRow& row, int status, const std::string& message) {
    const std::string c = HtmlEscaped(row.code);
    return Page(status, row.title + ": teacher",
                "<h1>" + HtmlEscaped(row.title) + "</h1>\n" +
                    (message.empty() ? "" : "<p class=\"error\">" + HtmlEscaped(message) + "</p>\n") +
                    "<form method=\"post\" action=\"/b/" + c +
                    "/teacher/session\"><label>The board's admin token <input name=\"token\" type=\"password\" "
                    "autocomplete=\"current-password\" required></label> <button>Sign in</button></form>\n"
                    "<p class=\"note\">Kept for this browser as a session until you sign out (at most " +
                    std::to_string(kSessionHours) + " hours).</p>\n");
}

Response Csv(const std::string& fileName, const std::string& text) {
    Response response;
    response.contentType = "text/csv; charset=utf-8";
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = std::string(kCsvStart) + text;
    return response;
}

Response SeeOther(const std::string& where) {
    Response response;
    response.status = 303;
    response.contentType.clear();
    response.headers.emplace_back("Location", where);
    return response;
}

}  // namespace

bool Service::OverTls(const Request& request) const {
    return settings_.proxy && request.remote == *settings_.proxy && Header(request, "x-forwarded-proto") == "https";
}

bool Service::SignedIn(const BoardRow& row, const Request& request) {
    const std::optional<std::string> id = CookieValue(request, kCookie);
    return id && !id->empty() && store_.SessionValid(Sha256Hex(*id), row.code, Utc(std::time(nullptr)));
}

bool Service::MaySee(const BoardRow& row, const Request& request) {
    if (!row.isPrivate) return true;
    if (const std::optional<std::string> token = BearerToken(request); token && TokenMatches(*token, row.adminHash)) {
        return true;
    }
    if (const std::string key = Header(request, "x-pupil-key"); !key.empty()) {
        return store_.PupilByKey(row.code, Sha256Hex(key)).has_value();
    }
    return SignedIn(row, request);
}

namespace {

struct NewPupil {
    std::int64_t id;
    std::string name, link;
};

// The page's address with the board, and the key where no server's log sees it: after the #.
std::string PupilLink(const std::string& origin, const std::string& code, const std::string& key) {
    return origin + "/?board=" + origin + "/api/boards/" + code + "#pupil=" + key;
}

std::string CardsHtml(const BoardRow& row, const std::vector<NewPupil>& pupils) {
    std::string html = "<div class=\"cards\">\n";
    for (const NewPupil& p : pupils) {
        html += "<div class=\"card\"><div>" + HtmlEscaped(row.title) + "</div><div class=\"name\">" +
                HtmlEscaped(p.name) + "</div>" + QrSvg(p.link, 160) + "<div class=\"link\">" + HtmlEscaped(p.link) +
                "</div></div>\n";
    }
    return html + "</div>\n";
}

}  // namespace

Response Service::PupilsApi(const std::string& code, const Request& request) {
    const std::optional<std::string> token = BearerToken(request);
    if (!token) return Error(401, "the board's admin token is needed");
    const std::optional<BoardRow> row = store_.FindBoard(code);
    if (!row) return Error(404, "no such board");
    if (!TokenMatches(*token, row->adminHash)) return Error(403, "not this board's admin token");
    if (request.method == "GET" || request.method == "HEAD") {
        ojson pupils = ojson::array();
        for (const Pupil& p : store_.Pupils(code)) pupils.push_back({{"id", p.id}, {"name", p.name}});
        return Json(200, {{"pupils", pupils}});
    }
    if (request.method != "POST") return Error(405, "method not allowed");
    const std::string origin = (OverTls(request) ? "https://" : "http://") + Header(request, "host");
    std::vector<std::string> refused;
    std::vector<NewPupil> added;
    const bool first = store_.Pupils(code).empty();
    const std::vector<std::string> names = NamesIn(request.body);
    if (names.size() > kMaxPupilsAtOnce) return Error(413, "at most 500 pupils at once");
    for (const std::string& raw : names) {
        const std::optional<std::string> name = RosterName(raw);
        const std::string key = NewToken();
        const std::optional<std::int64_t> id = name ? store_.AddPupil(code, *name, Sha256Hex(key)) : std::nullopt;
        if (!id) {
            refused.push_back(raw);
            continue;
        }
        added.push_back({*id, *name, PupilLink(origin, code, key)});
    }
    // A class's board is for its pupils and private until its teacher says otherwise.
    if (first && !added.empty()) store_.SetBoardMode(code, true, true);
    ojson list = ojson::array();
    for (const NewPupil& p : added) list.push_back({{"id", p.id}, {"name", p.name}, {"link", p.link}});
    Response response = Json(added.empty() ? 400 : 201, {{"pupils", list}, {"refused", refused}});
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

Response Service::Teacher(const std::string& code, const std::vector<std::string>& rest, const Request& request) {
    const std::optional<BoardRow> found = store_.FindBoard(code);
    if (!found) return Page(404, "No such board", "<p>No such board.</p>\n");
    const BoardRow& row = *found;
    const std::string base = "/b/" + row.code + "/teacher";
    const bool post = request.method == "POST";
    if (!post && request.method != "GET" && request.method != "HEAD") return Error(405, "method not allowed");
    if (post) {
        // With SameSite=Strict a cross-site form carries no cookie; the origin check stops the sign-in form too.
        const std::string origin = Header(request, "origin");
        const std::string host = Header(request, "host");
        if (host.empty() || (origin != "http://" + host && origin != "https://" + host)) {
            return Page(403, "Refused", "<p>A form from another site is refused.</p>\n");
        }
    }
    const std::string contentType = Header(request, "content-type");
    const auto fields = !post                                            ? std::multimap<std::string, std::string>()
                        : contentType.starts_with("multipart/form-data") ? MultipartFields(request.body, contentType)
                                                                         : FormFields(request.body);
    const std::string secure = OverTls(request) ? "; Secure" : "";

    if (rest.size() == 1 && rest[0] == "session" && post) {
        if (!TokenMatches(Field(fields, "token"), row.adminHash)) {
            return SignInPage(row, 403, "That is not this board's admin token.");
        }
        const std::string id = NewToken();
        store_.AddSession(Sha256Hex(id), row.code, Utc(std::time(nullptr) + kSessionHours * 3600));
        Response response = SeeOther(base);
        response.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + id + "; Path=/b/" + row.code +
                                                        "; Max-Age=" + std::to_string(kSessionHours * 3600) +
                                                        "; HttpOnly; SameSite=Strict" + secure);
        return response;
    }
    if (!SignedIn(row, request)) return SignInPage(row, rest.empty() ? 200 : 401, "");
    if (rest.size() == 1 && rest[0] == "signout" && post) {
        store_.EndSessions(row.code, Sha256Hex(CookieValue(request, kCookie).value_or("")));
        Response response = SeeOther(base);
        response.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=; Path=/b/" + row.code +
                                                        "; Max-Age=0; HttpOnly; SameSite=Strict" + secure);
        return response;
    }

    const std::string from = QueryValue(request, "from"), to = QueryValue(request, "to");
    if (const std::optional<std::string> problem = RangeProblem(from, to); problem && !post) {
        const bool tables = rest.size() == 1 && rest[0] == "tables";
        return Page(400, "Not a date range",
                    "<p class=\"error\">" + HtmlEscaped(*problem) + "</p>\n" +
                        RangeForm(tables ? base + "/tables" : base, "", "") + "<p><a href=\"" + base +
                        "\">Back to the class</a></p>\n");
    }
    const auto inRange = [&](const Entry& e) {
        const std::string day = e.submitted.substr(0, 10);
        return (from.empty() || day >= from) && (to.empty() || day <= to);
    };
    const std::vector<Pupil> pupils = store_.Pupils(row.code);
    std::vector<Entry> entries = store_.Entries(row.code, std::nullopt);
    std::erase_if(entries, [&](const Entry& e) { return !inRange(e); });
    const auto pupilNamed = [&](std::int64_t id) -> const Pupil* {
        for (const Pupil& p : pupils) {
            if (p.id == id) return &p;
        }
        return nullptr;
    };
    const std::string range = (from.empty() ? "" : "from=" + from) + (!from.empty() && !to.empty() ? "&" : "") +
                              (to.empty() ? "" : "to=" + to);
    const auto withRange = [&](std::string address, bool hasQuery) {
        if (range.empty()) return address;
        return address + (hasQuery ? "&" : "?") + range;
    };

    if (rest.size() == 1 && (rest[0] == "entries.csv" || rest[0] == "summary.csv") && !post) {
        const std::optional<std::int64_t> only = WholeNumber(QueryValue(request, "pupil"));
        std::string text;
        if (rest[0] == "entries.csv") {
            text = CsvLine({"id", "pupil", "name", "solved", "average", "submitted"});
            for (const Entry& e : entries) {
                if (only && e.pupil != *only) continue;
                text += CsvLine({std::to_string(e.id), e.pupil ? std::to_string(e.pupil) : "", e.name,
                                 std::to_string(e.solved), e.average, e.submitted});
            }
        } else {
            text = CsvLine({"pupil", "name", "games", "best average", "median average", "last played"});
            for (const Pupil& p : pupils) {
                std::vector<const Entry*> theirs;
                for (const Entry& e : entries) {
                    if (e.pupil == p.id) theirs.push_back(&e);
                }
                const Summary s = Summarize(theirs);
                text += CsvLine({std::to_string(p.id), p.name, std::to_string(s.games), s.games ? Figure(s.best) : "",
                                 s.games ? Figure(s.median) : "", s.last});
            }
        }
        return Csv("zifron-board-" + row.code + "-" + rest[0], text);
    }
    if (rest.size() == 1 && (rest[0] == "tables" || rest[0] == "tables.csv") && !post) {
        const ClassMeasures measures = MeasureClass(pupils, entries, store_.AllFacts(row.code));
        if (rest[0] == "tables.csv") return Csv("zifron-board-" + row.code + "-tables.csv", TablesCsv(measures));
        return Page(200, row.title + ": tables",
                    TablesHtml(row, measures,
                               {from, to, RangeForm(base + "/tables", from, to), withRange(base, false),
                                withRange(base + "/tables.csv", false)}));
    }
    if (rest.size() == 1 && rest[0] == "export.zip" && !post) {
        // Everything the board holds: what it is, its pupils, every game with its facts, and the replays.
        const std::vector<Entry> all = store_.Entries(row.code, std::nullopt);
        ojson games = ojson::array();
        std::vector<std::pair<std::string, std::string>> files;
        for (const Entry& e : all) {
            ojson game = {{"id", e.id},
                          {"name", e.name},
                          {"pupil", e.pupil ? ojson(e.pupil) : ojson()},
                          {"solved", e.solved},
                          {"average", e.average},
                          {"submitted", e.submitted},
                          {"replay", "replays/" + std::to_string(e.id) + ".zifron-replay"}};
            if (const std::optional<std::string> facts = store_.Facts(row.code, e.id)) {
                game["facts"] = ojson::parse(*facts, nullptr, false);
            }
            games.push_back(std::move(game));
            if (std::optional<std::string> replay = store_.Replay(row.code, e.id)) {
                files.emplace_back("replays/" + std::to_string(e.id) + ".zifron-replay", std::move(*replay));
            }
        }
        ojson roster = ojson::array();
        for (const Pupil& p : pupils) roster.push_back({{"id", p.id}, {"name", p.name}});
        const ojson everything = {{"board",
                                   {{"code", row.code},
                                    {"title", row.title},
                                    {"seed", row.seed ? ojson(*row.seed) : ojson()},
                                    {"pupilsOnly", row.pupilsOnly},
                                    {"private", row.isPrivate},
                                    {"closed", row.closed},
                                    {"retentionDays", row.retentionDays ? ojson(*row.retentionDays) : ojson()}}},
                                  {"pupils", roster},
                                  {"entries", games},
                                  {"exported", Utc(std::time(nullptr))}};
        files.emplace(files.begin(), "board.json",
                      everything.dump(2, ' ', false, ojson::error_handler_t::replace) + "\n");
        Response response;
        response.contentType = "application/zip";
        response.headers.emplace_back("Content-Disposition",
                                      "attachment; filename=\"zifron-board-" + row.code + ".zip\"");
        response.headers.emplace_back("Cache-Control", "no-store");
        response.body = ZipArchive(files);
        return response;
    }
    if (rest.size() == 2 && rest[0] == "replay" && !post) {
        const std::optional<std::int64_t> id = WholeNumber(rest[1]);
        const std::optional<std::string> replay = id ? store_.Replay(row.code, *id) : std::nullopt;
        if (!replay) return Error(404, "no such game");
        Response response;
        response.contentType = "text/plain; charset=utf-8";
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"zifron-board-" + row.code + "-" +
                                                                 std::to_string(*id) + ".zifron-replay\"");
        response.body = *replay;
        return response;
    }
    if (rest.size() == 2 && rest[0] == "pupil" && !post) {
        const std::optional<std::int64_t> id = WholeNumber(rest[1]);
        const Pupil* p = id ? pupilNamed(*id) : nullptr;
        if (!p) return Page(404, "No such pupil", "<p>No such pupil.</p>\n");
        std::vector<const Entry*> theirs;
        for (const Entry& e : entries) {
            if (e.pupil == p->id) theirs.push_back(&e);
        }
        std::sort(theirs.begin(), theirs.end(),
                  [](const Entry* a, const Entry* b) { return a->submitted > b->submitted; });
        std::string html =
            "<p class=\"noprint\"><a href=\"" + withRange(base, false) + "\">All pupils</a> &middot; <a href=\"" +
            withRange(base + "/entries.csv?pupil=" + std::to_string(p->id), true) +
            "\">Their games as CSV</a></p>\n<h1>" + HtmlEscaped(p->name) + "</h1>\n" + TrendSvg(Summarize(theirs)) +
            "\n<table><tr><th>Date (UTC)</th><th>Solved</th><th>Average (s)</th><th>Replay</th>"
            "<th></th></tr>\n";
        for (const Entry* e : theirs) {
            const std::string eid = std::to_string(e->id);
            html += "<tr><td class=\"when\">" + HtmlEscaped(Shown(e->submitted)) + "</td><td class=\"n\">" +
                    std::to_string(e->solved) + "</td><td class=\"n\">" + HtmlEscaped(e->average) +
                    "</td><td><a href=\"" + base + "/replay/" + eid + "\">replay " + eid +
                    "</a></td><td><form class=\"inline\" method=\"post\" action=\"" + base +
                    "/act\"><input type=\"hidden\" name=\"action\" value=\"delete-entry\"><input type=\"hidden\" "
                    "name=\"entry\" value=\"" +
                    eid + "\"><button>Delete</button></form></td></tr>\n";
        }
        html += "</table>\n";
        return Page(200, p->name, html);
    }
    if (rest.size() == 1 && rest[0] == "act" && post) {
        const std::string action = Field(fields, "action");
        const std::optional<std::int64_t> pupil = WholeNumber(Field(fields, "pupil"));
        const std::string origin = (OverTls(request) ? "https://" : "http://") + Header(request, "host");
        if (action == "add-pupils" || action == "new-links") {
            std::vector<NewPupil> cards;
            std::vector<std::string> refused;
            const bool first = pupils.empty();
            if (action == "add-pupils") {
                // Names typed, and a CSV file chosen, both.
                std::vector<std::string> names = NamesIn(Field(fields, "names"));
                for (std::string& n : NamesIn(Field(fields, "file"))) names.push_back(std::move(n));
                for (std::size_t i = 0; i < names.size() && i < kMaxPupilsAtOnce; ++i) {
                    const std::optional<std::string> name = RosterName(names[i]);
                    const std::string key = NewToken();
                    const std::optional<std::int64_t> id =
                        name ? store_.AddPupil(row.code, *name, Sha256Hex(key)) : std::nullopt;
                    if (id) {
                        cards.push_back({*id, *name, PupilLink(origin, row.code, key)});
                    } else {
                        refused.push_back(names[i]);
                    }
                }
                if (first && !cards.empty()) store_.SetBoardMode(row.code, true, true);
            } else {
                for (const Pupil& p : pupils) {
                    if (pupil && p.id != *pupil) continue;
                    const std::string key = NewToken();
                    if (store_.RenewPupilKey(row.code, p.id, Sha256Hex(key))) {
                        cards.push_back({p.id, p.name, PupilLink(origin, row.code, key)});
                    }
                }
            }
            std::string html = "<div class=\"noprint\"><p><a href=\"" + base +
                               "\">Back to the class</a></p><p class=\"note\">Print this page now: the links are "
                               "shown only once (the board keeps no copy). Links printed before for these pupils no "
                               "longer work.</p>\n";
            for (const std::string& r : refused) {
                html +=
                    "<p class=\"error\">Not added (empty, too long, or the name is there already): " + HtmlEscaped(r) +
                    "</p>\n";
            }
            html += "</div>\n" + CardsHtml(row, cards);
            return Page(200, row.title + ": cards", html);
        }
        if (action == "rename" && pupil) {
            const std::optional<std::string> name = RosterName(Field(fields, "name"));
            if (!name || !store_.RenamePupil(row.code, *pupil, *name)) {
                return Page(409, "Not renamed",
                            "<p>Not renamed: the name is empty, too long or taken.</p><p><a href=\"" + base +
                                "\">Back</a></p>\n");
            }
            return SeeOther(base);
        }
        if (action == "remove" && pupil) {
            if (Field(fields, "sure") != "yes") {
                return Page(400, "Not removed",
                            "<p>Tick the box to remove a pupil with all their games.</p><p><a "
                            "href=\"" +
                                base + "\">Back</a></p>\n");
            }
            store_.RemovePupil(row.code, *pupil);
            return SeeOther(base);
        }
        if (action == "delete-entry") {
            if (const std::optional<std::int64_t> entry = WholeNumber(Field(fields, "entry"))) {
                store_.RemoveEntry(row.code, *entry);
            }
            return SeeOther(base);
        }
        if (action == "mode") {
            store_.SetBoardMode(row.code, Field(fields, "pupils-only") == "on", Field(fields, "private") == "on");
            return SeeOther(base);
        }
        if (action == "close" || action == "open") {
            store_.SetClosed(row.code, action == "close");
            return SeeOther(base);
        }
        if (action == "retention") {
            const std::string days = Field(fields, "days");
            const std::optional<std::int64_t> n = WholeNumber(days);
            if (!days.empty() && (!n || *n < 1 || *n > 3650)) {
                return Page(400, "Not kept",
                            "<p>A retention is 1 to 3650 days, or empty to keep games until removed.</p>"
                            "<p><a href=\"" +
                                base + "\">Back</a></p>\n");
            }
            store_.SetRetention(row.code, n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt);
            store_.RemoveExpired();
            return SeeOther(base);
        }
        if (action == "new-admin-token") {
            const std::string token = NewToken();
            store_.SetAdminHash(row.code, Sha256Hex(token));
            // Whoever had the old token is signed out with it.
            store_.EndSessions(row.code, std::nullopt);
            Response response = Page(200, "New admin token",
                                     "<h1>The board's new admin token</h1><p><code>" + token +
                                         "</code></p><p>Keep it safe: it is shown only this once. The old one no "
                                         "longer works, and every session is signed out.</p><p><a href=\"" +
                                         base + "\">Sign in again</a></p>\n");
            response.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=; Path=/b/" + row.code +
                                                            "; Max-Age=0; HttpOnly; SameSite=Strict" + secure);
            return response;
        }
        return Page(400, "Unknown", "<p>That is no action here.</p>\n");
    }
    if (!rest.empty()) return Page(404, "Not found", "<p>Not found.</p>\n");

    // The class at a glance.
    std::map<std::int64_t, std::vector<const Entry*>> byPupil;
    int others = 0;
    for (const Entry& e : entries) {
        if (e.pupil && pupilNamed(e.pupil)) {
            byPupil[e.pupil].push_back(&e);
        } else {
            ++others;
        }
    }
    const std::string act = "<form class=\"inline\" method=\"post\" action=\"" + base + "/act\">";
    std::string html = "<div class=\"bar noprint\"><h1>" + HtmlEscaped(row.title) + "</h1><span>Board " +
                       HtmlEscaped(row.code) + ": " + (row.pupilsOnly ? "pupils only" : "open to any name") + ", " +
                       (row.isPrivate ? "private" : "public") + (row.closed ? ", closed (no more games)" : "") +
                       (row.retentionDays ? ", games kept " + std::to_string(*row.retentionDays) + " days" : "") +
                       "</span><form method=\"post\" action=\"" + base +
                       "/signout\"><button>Sign out</button></form></div>\n" + RangeForm(base, from, to) +
                       "<p class=\"noprint\"><a href=\"" + withRange(base + "/tables", false) +
                       "\">Which tables hold each pupil back</a> &middot; <a href=\"" +
                       withRange(base + "/summary.csv", false) + "\">Summary as CSV</a> &middot; <a href=\"" +
                       withRange(base + "/entries.csv", false) + "\">Every game as CSV</a> &middot; <a href=\"" + base +
                       "/export.zip\">Everything the board holds (zip)</a></p>\n"
                       "<div class=\"wide\"><table><tr><th>Pupil</th><th>Games</th><th>Best (s)</th><th>Median "
                       "(s)</th><th>Last played (UTC)</th>"
                       "<th>Weeks (up: quicker)</th><th class=\"noprint\">Change</th></tr>\n";
    for (const Pupil& p : pupils) {
        const Summary s = Summarize(byPupil[p.id]);
        const std::string id = std::to_string(p.id);
        const std::string hidden = "<input type=\"hidden\" name=\"pupil\" value=\"" + id + "\">";
        html += "<tr><td><a href=\"" + withRange(base + "/pupil/" + id, false) + "\">" + HtmlEscaped(p.name) +
                "</a></td><td class=\"n\">" + std::to_string(s.games) + "</td><td class=\"n\">" +
                (s.games ? Figure(s.best) : "") + "</td><td class=\"n\">" + (s.games ? Figure(s.median) : "") +
                "</td><td class=\"when\">" + HtmlEscaped(Shown(s.last)) + "</td><td>" + TrendSvg(s) +
                "</td><td class=\"noprint change\">" + act +
                "<input type=\"hidden\" name=\"action\" value=\"rename\">" + hidden +
                "<input name=\"name\" size=\"8\" aria-label=\"New name\" required> <button>Rename</button></form><br>" +
                act + "<input type=\"hidden\" name=\"action\" value=\"new-links\">" + hidden +
                "<button>New link</button></form> " + act + "<input type=\"hidden\" name=\"action\" value=\"remove\">" +
                hidden +
                "<label><input type=\"checkbox\" name=\"sure\" value=\"yes\"> with all games</label> "
                "<button>Remove</button></form></td></tr>\n";
    }
    html += "</table></div>\n";
    if (others > 0) html += "<p>" + std::to_string(others) + " games under typed names, not pupils'.</p>\n";
    html +=
        "<div class=\"noprint\"><h2>Add pupils</h2><form method=\"post\" action=\"" + base +
        "/act\" enctype=\"multipart/form-data\"><input type=\"hidden\" name=\"action\" value=\"add-pupils\"><p>"
        "<textarea name=\"names\" rows=\"6\" aria-label=\"Names\" placeholder=\"One name a line, or a CSV with the "
        "names first\"></textarea></p><p><label>Or a CSV file <input type=\"file\" name=\"file\" "
        "accept=\".csv,text/csv,text/plain\"></label></p>"
        "<button>Add and print their cards</button></form>\n<h2>Cards</h2>" +
        act +
        "<input type=\"hidden\" name=\"action\" value=\"new-links\"><button>New links and cards for every "
        "pupil</button></form>\n<h2>The board</h2>" +
        act +
        "<input type=\"hidden\" name=\"action\" value=\"mode\"><label><input type=\"checkbox\" name=\"pupils-only\"" +
        (row.pupilsOnly ? " checked" : "") + "> Pupils only</label> <label><input type=\"checkbox\" name=\"private\"" +
        (row.isPrivate ? " checked" : "") + "> Private</label> <button>Save</button></form>\n<p>" + act +
        "<input type=\"hidden\" name=\"action\" value=\"new-admin-token\"><button>New admin token</button></form>"
        "</p>" +
        act + "<input type=\"hidden\" name=\"action\" value=\"" + (row.closed ? "open" : "close") + "\"><button>" +
        (row.closed ? "Open the board again" : "Close the board (no more games)") + "</button></form>\n<p>" + act +
        "<input type=\"hidden\" name=\"action\" value=\"retention\"><label>Delete games older than <input "
        "name=\"days\" size=\"5\" inputmode=\"numeric\" value=\"" +
        (row.retentionDays ? std::to_string(*row.retentionDays) : "") +
        "\"> days</label> <button>Save</button> (empty: keep them until removed)</form></p></div>\n";
    return Page(200, row.title + ": teacher", html);
}

}  // namespace board
