#include "board/service.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "board/answer.h"
#include "board/board_page.h"
#include "board/client_address.h"
#include "board/deal.h"
#include "board/operator.h"
#include "board/secrets.h"
#include "board/submission.h"
#include "board/text.h"

namespace board {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::size_t kMaxBuckets = 10000;
constexpr const char* kPrivateBoard =
    "this board is private: its list is for its pupils (through their links) and its teacher";

Response Refused(const std::string& reason) {
    Response response = Error(422, reason);
    response.reason = reason;
    return response;
}

Response Busy(int status, const std::string& message, int retryAfter) {
    Response response = Error(status, message);
    response.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    return response;
}

// Empty parts are dropped, so "/api//boards/" gives "api" and "boards" and reaches the same route
// as "/api/boards".
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '/') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(path.find('/', at), path.size());
        parts.push_back(path.substr(at, end - at));
        at = end;
    }
    return parts;
}

std::string UtcNow() {
    const std::time_t now = BoardNow();
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

ojson SeedJson(const std::optional<std::uint32_t>& seed) { return seed ? ojson(*seed) : ojson(nullptr); }

// The board as it deals now: a board of daily or weekly deals gets today's as its seed.
struct Dealt {
    BoardRow row;
    std::string day;  // empty on a board without days
};

Dealt DealtNow(const BoardRow& row, std::time_t now) {
    Dealt dealt{row, {}};
    if (row.dealEvery == DealEvery::Never) return dealt;
    dealt.day = DealDay(row.dealEvery, row.timeZone, now);
    dealt.row.seed = DealSeed(row.salt, row.code, dealt.day);
    return dealt;
}

// Why a game of none of the deals a board takes now is refused: the day whose
// deal it was, when that was lately.
std::string OtherDeal(const BoardRow& row, std::uint32_t seed, std::time_t now, const std::string& today) {
    // In half days, so that no date is passed over when the clocks change.
    const int steps = row.dealEvery == DealEvery::Week ? 2 * 7 * 10 : 2 * 40;
    std::string seen = today;
    for (int step = 1; step <= steps; ++step) {
        const std::string day = DealDay(row.dealEvery, row.timeZone, now - static_cast<std::time_t>(step) * 43200);
        if (day == seen) continue;
        seen = day;
        if (DealSeed(row.salt, row.code, day) == seed) {
            return "the deal of " + day + ", which is over: the board's deal now is that of " + today;
        }
    }
    return "another deal than the board's deal of " + today;
}

}  // namespace

namespace {
ojson EntryObject(const Entry& e, int rank) {
    ojson object = {{"id", e.id},           {"rank", rank > 0 ? ojson(rank) : ojson(nullptr)},
                    {"name", e.name},       {"solved", e.solved},
                    {"average", e.average}, {"submitted", e.submitted}};
    if (!e.day.empty()) object["day"] = e.day;
    return object;
}

ojson EntriesJson(const std::vector<Entry>& entries) {
    ojson list = ojson::array();
    int rank = 0;
    for (const Entry& e : entries) list.push_back(EntryObject(e, ++rank));
    return list;
}
}  // namespace

std::string EntryJson(const Entry& e, int rank) { return Dump(EntryObject(e, rank)); }

namespace {

// Seconds as Retry-After says them: whole, rounded up, at least one.
int WholeSeconds(double seconds) { return std::max(1, static_cast<int>(std::ceil(seconds - 1e-9))); }

}  // namespace

Service::Service(Store& store, Verifier& verifier, ServiceSettings settings)
    : store_(store),
      verifier_(verifier),
      settings_(std::move(settings)),
      queue_({settings_.verifiers, settings_.verifyWaiting, settings_.verifyWaitingPerClient}) {}

void Service::Close() { queue_.Close(); }

std::string Service::ClientOf(const Request& request) const {
    if (!settings_.proxy || request.remote != *settings_.proxy) return request.remote;
    // The proxy appends the address it saw: the last one is the only one it vouches for.
    const std::string forwarded = Header(request, "x-forwarded-for");
    const auto comma = forwarded.rfind(',');
    const std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
    const auto first = last.find_first_not_of(" \t");
    if (first == std::string::npos) return request.remote;
    return last.substr(first, last.find_last_not_of(" \t") - first + 1);
}

void Service::Count(int status) {
    std::lock_guard lock(metricsMutex_);
    ++statuses_[status];
}

void Service::RemoveExpired() {
    {
        std::lock_guard lock(sweepMutex_);
        nextSweep_ = std::chrono::steady_clock::now() + std::chrono::hours(24);
    }
    try {
        store_.RemoveExpired();
    } catch (const std::exception&) {
        // The database away: tried again with the next request.
        std::lock_guard lock(sweepMutex_);
        nextSweep_ = {};
    }
}

Response Service::Handle(const Request& request) {
    bool due = false;
    {
        std::lock_guard lock(sweepMutex_);
        due = std::chrono::steady_clock::now() >= nextSweep_;
    }
    if (due) RemoveExpired();
    Response response;
    try {
        response = Routed(request);
    } catch (const StoreUnavailable&) {
        response = Busy(503, "the database is not reachable just now", 2);
    } catch (const std::exception&) {
        response = Error(500, "internal error");
    }
    AddCors(request, response);
    return response;
}

void Service::AddCors(const Request& request, Response& response) const {
    const std::string origin = Header(request, "origin");
    if (origin.empty()) return;
    const std::string host = Header(request, "host");
    const bool own =
        settings_.servesSite && !host.empty() && (origin == "http://" + host || origin == "https://" + host);
    const bool allowed = own || std::find(settings_.allowOrigins.begin(), settings_.allowOrigins.end(), origin) !=
                                    settings_.allowOrigins.end();
    response.headers.emplace_back("Vary", "Origin");
    if (!allowed) return;
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Access-Control-Expose-Headers", "Retry-After");
    if (request.method == "OPTIONS") {
        response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE");
        response.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type, X-Pupil-Key");
        response.headers.emplace_back("Access-Control-Max-Age", "600");
    }
}

Response Service::Routed(const Request& request) {
    const std::vector<std::string> s = Segments(request.path);
    const std::string& m = request.method;
    if (m == "OPTIONS") {
        Response response;
        response.status = 204;
        response.contentType.clear();
        return response;
    }
    const auto method = [&](const char* wanted) {
        return m == wanted || (std::string(wanted) == "GET" && m == "HEAD");
    };
    const auto wrongMethod = [] { return Error(405, "method not allowed"); };
    if (request.path == kBoardScriptPath) return method("GET") ? BoardScript() : wrongMethod();
    if (s.size() >= 3 && s[0] == "b" && s[2] == "teacher") {
        return Teacher(s[1], std::vector<std::string>(s.begin() + 3, s.end()), request);
    }
    if (s.size() == 2 && s[0] == "b") {
        if (!method("GET")) return wrongMethod();
        if (const std::optional<BoardRow> row = store_.FindBoard(s[1]); row && !MaySee(*row, request)) {
            return PrivateBoardPage(kPrivateBoard);
        }
        return BoardPage(store_, s[1], settings_.pageUrl, BoardUrl(s[1], request));
    }
    if (s.empty() || s[0] != "api") return Error(404, "not found");
    if (s.size() == 2 && s[1] == "health") return method("GET") ? Health() : wrongMethod();
    if (s.size() == 2 && s[1] == "metrics") return method("GET") ? Metrics(request) : wrongMethod();
    if (s.size() >= 2 && s[1] == "boards") {
        if (std::optional<Response> answer = OperatorCall(store_, settings_.operatorTokenHash, s, request)) {
            return *answer;
        }
    }
    if (s.size() == 2 && s[1] == "boards") return method("POST") ? NewBoard(request) : wrongMethod();
    if (s.size() < 3 || s[1] != "boards") return Error(404, "not found");
    const std::string& code = s[2];
    if (s.size() == 3) return method("GET") ? ShowBoard(code, request) : wrongMethod();
    if (s.size() == 4 && s[3] == "pupils") return PupilsApi(code, request);
    if (s[3] != "games") return Error(404, "not found");
    if (s.size() == 4) return method("POST") ? Submit(code, request) : wrongMethod();
    const std::optional<std::int64_t> id = WholeNumber(s[4]);
    if (!id) return Error(404, "no such game");
    if (s.size() == 5) return method("DELETE") ? Remove(code, *id, request) : wrongMethod();
    if (s.size() == 6 && s[5] == "replay") return method("GET") ? GetReplay(code, *id, request) : wrongMethod();
    return Error(404, "not found");
}

std::string Service::BoardUrl(const std::string& code, const Request& request) const {
    const std::string path = "/b/" + code;
    const std::string host = Header(request, "host");
    // The site served here reaches the board by its path; a page elsewhere needs the whole address
    // (which the board page's script puts right, should the proxy have said otherwise).
    if (host.empty() || settings_.pageUrl == "/") return path;
    const bool secure =
        settings_.proxy && request.remote == *settings_.proxy && Header(request, "x-forwarded-proto") == "https";
    return std::string(secure ? "https://" : "http://") + host + path;
}

Response Service::Health() {
    try {
        store_.Ping();
    } catch (const std::exception& e) {
        Response response = Json(503, {{"ok", false},
                                       {"version", settings_.version},
                                       {"down", ojson::array({"database"})},
                                       {"error", "the database is not reachable just now"}});
        response.headers.emplace_back("Retry-After", "2");
        return response;
    }
    return Json(200, {{"ok", true}, {"version", settings_.version}});
}

Response Service::Metrics(const Request& request) {
    if (settings_.metricsTokenHash) {
        const std::optional<std::string> token = BearerToken(request);
        if (!token) return Error(401, "the metrics token is needed");
        if (!TokenMatches(*token, *settings_.metricsTokenHash)) return Error(403, "not the metrics token");
    } else if (!IsLoopback(request.remote) || request.headers.contains("x-forwarded-for")) {
        // Through a proxy on the same machine a stranger would come from loopback too.
        return Error(403, "the metrics are for this machine only, or for the metrics token");
    }
    std::string text;
    std::lock_guard lock(metricsMutex_);
    text += "# HELP zifron_board_requests_total Requests answered, by status.\n";
    text += "# TYPE zifron_board_requests_total counter\n";
    for (const auto& [status, count] : statuses_) {
        text +=
            "zifron_board_requests_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
    text += "# HELP zifron_board_verifications_total Replays played, by outcome.\n";
    text += "# TYPE zifron_board_verifications_total counter\n";
    for (const char* outcome : {"accepted", "rejected", "failed"}) {
        const auto found = verifications_.find(outcome);
        text += std::string("zifron_board_verifications_total{outcome=\"") + outcome + "\"} " +
                std::to_string(found == verifications_.end() ? 0 : found->second) + "\n";
    }
    char sum[64];
    std::snprintf(sum, sizeof sum, "%.6f", verifySeconds_);
    text += "# HELP zifron_board_verification_seconds Time spent playing replays.\n";
    text += "# TYPE zifron_board_verification_seconds summary\n";
    text += std::string("zifron_board_verification_seconds_sum ") + sum + "\n";
    text += "zifron_board_verification_seconds_count " + std::to_string(verifyCount_) + "\n";
    text += "# HELP zifron_board_verifiers_busy Verifiers playing a replay now.\n";
    text += "# TYPE zifron_board_verifiers_busy gauge\n";
    text += "zifron_board_verifiers_busy " + std::to_string(queue_.Running()) + "\n";
    text += "# HELP zifron_board_verifications_waiting Submissions waiting for a verifier.\n";
    text += "# TYPE zifron_board_verifications_waiting gauge\n";
    text += "zifron_board_verifications_waiting " + std::to_string(queue_.Waiting()) + "\n";
    text += "# HELP zifron_board_verifiers Verifiers there are.\n";
    text += "# TYPE zifron_board_verifiers gauge\n";
    text += "zifron_board_verifiers " + std::to_string(settings_.verifiers) + "\n";
    Response response;
    response.contentType = "text/plain; version=0.0.4";
    response.body = std::move(text);
    return response;
}

Response Service::ShowBoard(const std::string& code, const Request& request) {
    std::optional<int> limit;
    if (const auto found = request.query.find("limit"); found != request.query.end()) {
        const std::optional<std::int64_t> n = WholeNumber(found->second);
        if (!n || *n > 1'000'000) return Error(400, "limit is a whole number");
        limit = static_cast<int>(*n);
    }
    const std::optional<BoardRow> row = store_.FindBoard(code);
    if (!row) return Error(404, "no such board");
    if (!MaySee(*row, request)) return Error(403, kPrivateBoard);
    const Dealt dealt = DealtNow(*row, BoardNow());
    ojson answer = {
        {"code", row->code}, {"title", row->title}, {"seed", SeedJson(dealt.row.seed)}, {"closed", row->closed}};
    if (dealt.day.empty()) {
        answer["entries"] = EntriesJson(store_.Entries(code, limit));
    } else {
        answer["deal"] = {{"every", DealEveryName(row->dealEvery)},
                          {"day", dealt.day},
                          {"seed", *dealt.row.seed},
                          {"timeZone", row->timeZone}};
        answer["entries"] = EntriesJson(store_.DayEntries(code, dealt.day, limit));
        answer["best"] = EntriesJson(store_.Entries(code, limit));
    }
    Response response = Json(200, answer);
    // A page that asks again every few seconds mostly hears that nothing changed.
    const std::string tag = "\"" + Sha256Hex(response.body).substr(0, 32) + "\"";
    response.headers.emplace_back("ETag", tag);
    response.headers.emplace_back("Cache-Control", "no-cache");
    if (Header(request, "if-none-match") == tag) {
        response.status = 304;
        response.body.clear();
        response.contentType.clear();
    }
    return response;
}

Response Service::NewBoard(const Request& request) {
    if (std::optional<Response> refused = RefusedOperator(request, settings_.operatorTokenHash)) return *refused;
    const json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("title") || !body["title"].is_string()) {
        return Error(400, "the body is a JSON object with a title");
    }
    const std::string title = body["title"].get<std::string>();
    if (!IsShowableTitle(title, kMaxTitleLength)) {
        return Error(400, "a title is 1 to 100 characters, without control characters or direction changes");
    }
    std::optional<std::uint32_t> seed;
    if (body.contains("seed") && !body["seed"].is_null()) {
        if (!body["seed"].is_number_unsigned() || body["seed"].get<std::uint64_t>() > 0xFFFFFFFFu) {
            return Error(400, "the seed is a whole number from 0 to 4294967295");
        }
        seed = static_cast<std::uint32_t>(body["seed"].get<std::uint64_t>());
    }
    BoardRow row{.title = title, .seed = seed};
    if (body.contains("every") && !body["every"].is_null()) {
        const std::optional<DealEvery> every =
            body["every"].is_string() ? DealEveryFrom(body["every"].get<std::string>()) : std::nullopt;
        if (!every || *every == DealEvery::Never) return Error(400, "a deal comes every \"day\" or every \"week\"");
        if (seed) return Error(400, "a board has one seed or a deal every day or week, not both");
        row.dealEvery = *every;
        row.salt = NewToken();
    }
    if (body.contains("timeZone") && !body["timeZone"].is_null()) {
        if (!body["timeZone"].is_string() || !IsTimeZone(body["timeZone"].get<std::string>())) {
            return Error(400, "the time zone is a name the time zone database knows, like Europe/Berlin");
        }
        row.timeZone = body["timeZone"].get<std::string>();
    }
    const std::string admin = NewToken();
    row.adminHash = Sha256Hex(admin);
    for (int attempt = 0; attempt < 20; ++attempt) {
        row.code = NewJoinCode();
        const std::string& code = row.code;
        if (store_.AddBoard(row)) {
            return Json(201, {{"code", code}, {"adminToken", admin}});
        }
    }
    return Error(500, "no free join code");
}

double Service::RateWait(const std::string& address) {
    if (settings_.submissionsPerMinute <= 0) return 0;
    const auto now = std::chrono::steady_clock::now();
    const double perSecond = settings_.submissionsPerMinute / 60;
    std::lock_guard lock(rateMutex_);
    // The sweep walks the whole map, so it runs only above the limit. Buckets still filling must
    // stay, since dropping one would give its address a full burst early. With the default
    // settings an empty bucket is full after 10 / 0.5 = 20 seconds.
    if (buckets_.size() > kMaxBuckets) {
        // Addresses whose buckets have filled up again are as good as new.
        std::erase_if(buckets_, [&](const auto& item) {
            return item.second.tokens + std::chrono::duration<double>(now - item.second.at).count() * perSecond >=
                   settings_.burst;
        });
    }
    // A new address starts with a full bucket; for a known one try_emplace changes nothing, and
    // the time since its last call is credited below.
    auto [it, added] = buckets_.try_emplace(address, Bucket{settings_.burst, now});
    Bucket& b = it->second;
    b.tokens = std::min(settings_.burst, b.tokens + std::chrono::duration<double>(now - b.at).count() * perSecond);
    b.at = now;
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    return (1 - b.tokens) / perSecond;
}

Response Service::Submit(const std::string& code, const Request& request) {
    const std::string client = ClientKey(ClientOf(request));
    if (const double wait = RateWait(client); wait > 0) {
        return Busy(429, "too many submissions from this address", WholeSeconds(wait));
    }
    const std::optional<BoardRow> row = store_.FindBoard(code);
    if (!row) return Error(404, "no such board");
    if (row->closed) return Error(409, "this board is closed: it takes no more games until its teacher opens it");
    std::optional<std::string> name;
    std::int64_t pupil = 0;
    if (const std::string key = Header(request, "x-pupil-key"); !key.empty()) {
        const std::optional<Pupil> found = store_.PupilByKey(code, Sha256Hex(key));
        if (!found) return Error(403, "not a pupil's link of this board: the teacher may have given out new ones");
        name = found->name;
        pupil = found->id;
    } else if (row->pupilsOnly) {
        return Error(403, "this board takes games only from its pupils' links");
    } else {
        const auto nameParam = request.query.find("name");
        name = nameParam == request.query.end() ? std::nullopt : PlayerName(nameParam->second);
        if (!name) return Error(400, "a name is 1 to 20 characters that the name entry can type");
    }
    if (request.body.size() > kMaxReplayBytes) return Error(413, "a replay is at most 1 MiB");

    const ReadSubmission read = ReadSubmitted(request.body);
    if (!read.reason.empty()) return Refused(read.reason);
    if (store_.HasReplay(code, read.key)) return Error(409, "this game is on the board already");
    // The deal a game counts for is that of the day it was sent, or of the day
    // before in the first hour of a new one.
    const std::time_t now = BoardNow();
    Dealt dealt = DealtNow(*row, now);
    if (!dealt.day.empty() && read.seed != dealt.row.seed) {
        const Dealt before = DealtNow(*row, now - kLateSeconds);
        if (read.seed != before.row.seed) {
            return Refused(read.seed ? OtherDeal(*row, *read.seed, now, dealt.day)
                                     : "another deal than the board's deal of " + dealt.day);
        }
        dealt = before;
    }
    if (const std::optional<std::string> refused = RefusedUnplayed(read, dealt.row)) return Refused(*refused);

    Verdict verdict;
    {
        std::optional<VerifyQueue::Turn> turn = queue_.Wait(client);
        if (!turn) return Busy(503, "every verifier is busy", 2);
        verdict = verifier_.Verify(read.canonical, read.machineTime);
    }
    Judged judged;
    if (verdict.ran) {
        judged = Judge(verdict.json, verdict.exitCode, dealt.row);
    } else {
        judged.reason = verdict.failure;
    }
    {
        std::lock_guard lock(metricsMutex_);
        verifySeconds_ += verdict.seconds;
        ++verifyCount_;
        ++verifications_[!verdict.ran ? "failed" : judged.reason.empty() ? "accepted" : "rejected"];
    }
    Response response;
    if (!judged.reason.empty()) {
        response = Error(422, judged.reason);
        response.reason = judged.reason;
    } else {
        const std::optional<Entry> entry =
            store_.AddEntry({code, *name, judged.solved, judged.average, judged.averageMillis, read.key, read.canonical,
                             UtcNow(), judged.fingerprint, judged.facts, pupil, dealt.day});
        if (!entry) {
            response =
                Error(409, store_.WasRemoved(code, judged.fingerprint) ? "this game was removed by the board's admin"
                                                                       : "this game is on the board already");
        } else {
            // The entry is kept: a database gone just now costs the answer its rank, not its 201.
            int rank = 1;
            try {
                for (const Entry& e : dealt.day.empty() ? store_.Entries(code, std::nullopt)
                                                        : store_.DayEntries(code, dealt.day, std::nullopt)) {
                    if (e.id == entry->id) break;
                    ++rank;
                }
            } catch (const StoreUnavailable&) {
                rank = 0;
            }
            response.status = 201;
            response.body = EntryJson(*entry, rank) + "\n";
            response.headers.emplace_back("Location", "/api/boards/" + code + "/games/" + std::to_string(entry->id));
        }
    }
    response.verifySeconds = verdict.seconds;
    return response;
}

Response Service::GetReplay(const std::string& code, std::int64_t id, const Request& request) {
    const std::optional<BoardRow> row = store_.FindBoard(code);
    if (!row) return Error(404, "no such board");
    if (!MaySee(*row, request)) return Error(403, kPrivateBoard);
    const std::optional<std::string> replay = store_.Replay(code, id);
    if (!replay) return Error(404, "no such game");
    Response response;
    response.contentType = "text/plain; charset=utf-8";
    // Comments in a replay may hold any HTML: it is a file to save, never a page to show.
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"zifron-board-" + code + "-" +
                                                             std::to_string(id) + ".zifron-replay\"");
    response.body = *replay;
    return response;
}

Response Service::Remove(const std::string& code, std::int64_t id, const Request& request) {
    const std::optional<std::string> token = BearerToken(request);
    if (!token) return Error(401, "the board's admin token is needed");
    const std::optional<BoardRow> row = store_.FindBoard(code);
    if (!row) return Error(404, "no such board");
    if (!TokenMatches(*token, row->adminHash)) return Error(403, "not this board's admin token");
    if (!store_.RemoveEntry(code, id)) return Error(404, "no such game");
    return NoContent();
}

}  // namespace board
