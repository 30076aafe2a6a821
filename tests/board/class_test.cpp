// A class on a board, once on SQLite and once on PostgreSQL: a roster from a
// CSV, the pupils' cards and links, the teacher's signed-in view, a private
// list, and a removed pupil leaving nothing behind.
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "board/games.h"
#include "board/harness.h"

namespace board_test {
namespace {

using nlohmann::json;

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// What a command printed, and its exit code.
std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    return {pclose(pipe), out};
}

// A statement run on the board's database beside the server, as an operator's tool would.
bool Sql(const std::string& database, const std::string& statement) {
    if (!database.starts_with("postgresql://")) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    PGconn* conn = PQconnectdb(database.c_str());
    PGresult* r = PQexec(conn, statement.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(conn);
    return ok;
}

// A CSV file as a spreadsheet's reader takes it (Python's csv): rows of fields,
// or with `named`, objects of the header's names.
json ReadCsv(const std::filesystem::path& file, const std::string& text, bool named) {
    std::ofstream(file, std::ios::binary) << text;
    const auto [rc, out] = Shell(std::string("python3 -c 'import csv,json,sys; print(json.dumps(list(csv.") +
                                 (named ? "DictReader" : "reader") +
                                 "(open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\")))))' " + file.string());
    EXPECT_EQ(rc, 0);
    return json::parse(out);
}

// A game of `pupil` on the board, a copy of entry 1 sent at `submitted` with `facts`, put in as the store would.
bool AddEntry(const std::string& database, const std::string& pupil, std::int64_t id, const std::string& submitted,
              const std::string& tag, const std::string& facts) {
    return Sql(database,
               "INSERT INTO entries (board, name, solved, average, average_millis, submitted, replay_hash, replay, "
               "fingerprint, facts, pupil) SELECT board, '" +
                   pupil + "', solved, average, average_millis, '" + submitted + "', '" + tag + "', replay, '" + tag +
                   "', '" + facts + "', " + std::to_string(id) + " FROM entries WHERE id = 1");
}

std::string KeyOf(const std::string& link) { return link.substr(link.find("#pupil=") + 7); }

// A game's solves as the board keeps them, made so that what holds its player
// back is known: 54 sums through every fact that can hit a target, those of
// the `slow` table taking 8 s and the others about 4 s, and a wrong pick
// before each sum of a target in the range `missed` (0: 1-20, 2: 41-60); each
// `game` of a player starts where the one before left off.
std::string MadeFacts(int slow, int missed, int game) {
    std::vector<std::pair<int, int>> facts;
    for (int a = 1; a <= 9; ++a) {
        for (int b = 1; b <= 9; ++b) {
            if (a * b - 9 <= 60) facts.emplace_back(a, b);
        }
    }
    int next = game * 54;
    json solves = json::array();
    for (int i = 0; i < 54; ++i, ++next) {
        const auto [a, b] = facts[static_cast<std::size_t>(next) % facts.size()];
        const bool plus = a * b + 1 + next % 9 <= 60;
        const int c = plus ? 1 + next % 9 : std::max(1 + next % 9, a * b - 60);
        const int target = plus ? a * b + c : a * b - c;
        const int range = target <= 20 ? 0 : target <= 40 ? 1 : 2;
        json wrong = json::array();
        if (range == missed)
            wrong.push_back({{"cells", {{0, 0}, {1, 0}, {2, 0}}}, {"digits", {1, 2, 3}}, {"line", true}});
        solves.push_back({{"target", target},
                          {"digits", {a, b, c}},
                          {"sign", plus ? "+" : "-"},
                          {"ticks", 0},
                          {"seconds", a == slow || b == slow ? 8.0 : 4.0 + 0.1 * (next % 5)},
                          {"wrongPicks", wrong}});
    }
    return json{{"solves", solves}, {"wrongPicksAfter", json::array()}}.dump();
}

class BoardClass : public OnEachStore {
protected:
    void SetUp() override {
        // Loopback as the proxy: a test says when the request came over TLS.
        Open({"--rate", "0", "--proxy", "127.0.0.1"});
        board = MakeBoard(database, "Class 4b");
        origin = "http://127.0.0.1:" + std::to_string(server->Port());
    }

    httplib::Headers Admin() const { return {{"Authorization", "Bearer " + board.adminToken}}; }
    httplib::Headers Form(const std::string& cookie = "") const {
        httplib::Headers h{{"Origin", origin}};
        if (!cookie.empty()) h.emplace("Cookie", cookie);
        return h;
    }
    std::string Teacher() const { return "/b/" + board.code + "/teacher"; }

    // Signs in with the form and gives the cookie as a browser would send it back.
    std::string SignIn() {
        const auto answer = client->Post(Teacher() + "/session", Form(), "token=" + board.adminToken,
                                         "application/x-www-form-urlencoded");
        if (!answer || answer->status != 303) return "";
        const std::string set = answer->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }
    httplib::Result Act(const std::string& cookie, const std::string& body) {
        return client->Post(Teacher() + "/act", Form(cookie), body, "application/x-www-form-urlencoded");
    }
    httplib::Result SubmitAs(const std::string& key, const std::string& replay) {
        return client->Post("/api/boards/" + board.code + "/games", {{"X-Pupil-Key", key}}, replay, "text/plain");
    }

    std::string origin;
    NewBoard board;
};

TEST_P(BoardClass, ThirtyPupilsFromACsvGetCardsThatScanToTheirLinks) {
    std::string csv = "\xEF\xBB\xBFName,Form\r\n\"Smith, Bo\",4b\r\n=HYPERLINK(1),4b\r\nZo\xc3\xab,4b\r\n";
    for (int i = 4; i <= 30; ++i) csv += "Pupil " + std::to_string(i) + ",4b\r\n";
    const auto added = client->Post("/api/boards/" + board.code + "/pupils", Admin(), csv, "text/csv");
    ASSERT_TRUE(added);
    ASSERT_EQ(added->status, 201) << added->body;
    const json made = json::parse(added->body);
    ASSERT_EQ(made["pupils"].size(), 30u);
    EXPECT_EQ(made["pupils"][0]["name"], "Smith, Bo");
    EXPECT_EQ(made["pupils"][2]["name"], "Zo\xc3\xab");
    // A second list with a name the class has already is refused for that name only.
    const auto again =
        client->Post("/api/boards/" + board.code + "/pupils", Admin(), "Zo\xc3\xab\nNew one\n", "text/csv");
    ASSERT_TRUE(again);
    EXPECT_EQ(json::parse(again->body)["refused"], json::array({"Zo\xc3\xab"}));
    EXPECT_EQ(client->Post("/api/boards/" + board.code + "/pupils", "Ada", "text/csv")->status, 401);

    // The cards: one per pupil, each QR code read back by a scanner as the pupil's link.
    const std::string cookie = SignIn();
    ASSERT_FALSE(cookie.empty());
    // The teacher's form takes a CSV file and typed names at once.
    const httplib::MultipartFormDataItems upload = {
        {"action", "add-pupils", "", ""},
        {"names", "Typed In\r\n", "", ""},
        {"file", "name\r\nFrom File\r\n\"File, Two\"\r\n", "class.csv", "text/csv"},
    };
    const auto uploaded = client->Post(Teacher() + "/act", Form(cookie), upload);
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->status, 200);
    for (const char* name : {">Typed In<", ">From File<", ">File, Two<"}) {
        EXPECT_NE(uploaded->body.find(name), std::string::npos) << name;
    }
    const auto cards = Act(cookie, "action=new-links");
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->status, 200);
    // Each card: its name, its QR code as SVG and its link.
    const auto between = [&](std::size_t& at, const std::string& open, const std::string& close) {
        const std::size_t from = cards->body.find(open, at);
        if (from == std::string::npos) return std::optional<std::string>();
        const std::size_t to = cards->body.find(close, from + open.size());
        if (to == std::string::npos) return std::optional<std::string>();
        at = to + close.size();
        return std::optional(cards->body.substr(from + open.size(), to - from - open.size()));
    };
    std::map<std::string, std::string> links;
    int n = 0;
    for (std::size_t at = 0;; ++n) {
        const auto nameText = between(at, "<div class=\"name\">", "</div>");
        if (!nameText) break;
        const auto svgBody = between(at, "<svg", "</svg>");
        const auto linkText = between(at, "<div class=\"link\">", "</div>");
        ASSERT_TRUE(svgBody && linkText) << *nameText;
        const std::string name = *nameText, svg = "<svg" + *svgBody + "</svg>", link = *linkText;
        links[name] = link;
        EXPECT_TRUE(link.starts_with(origin + "/?board=" + origin + "/api/boards/" + board.code + "#pupil=")) << link;
        const auto svgFile = scratch.Path() / "card.svg", pngFile = scratch.Path() / "card.png";
        std::ofstream(svgFile) << svg;
        // QR codes only: read as every kind of barcode, a card's squares now and then also make a bar code.
        const auto [rc, decoded] =
            Shell("rsvg-convert -w 300 -b white " + svgFile.string() + " -o " + pngFile.string() +
                  " 2>/dev/null && zbarimg -q --raw -Sdisable -Sqrcode.enable " + pngFile.string() + " 2>/dev/null");
        ASSERT_EQ(rc, 0) << name;
        EXPECT_EQ(decoded, link + "\n") << name;
    }
    EXPECT_EQ(n, 34);

    // The cards' links are the ones that work now; the first ones were renewed with them.
    const Games& games = TheGames();
    EXPECT_EQ(SubmitAs(KeyOf(made["pupils"][0]["link"]), games.free[0])->status, 403);
    const auto sent = SubmitAs(KeyOf(links["Smith, Bo"]), games.free[0]);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 201) << sent->body;
    EXPECT_EQ(json::parse(sent->body)["name"], "Smith, Bo");
    // Pupils only: a typed name is refused, whatever it is.
    const auto typed = client->Post("/api/boards/" + board.code + "/games?name=ADA", games.free[1], "text/plain");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->status, 403);
    // From the desktop, with the card's link and no name.
    const auto file = scratch.Path() / "game.zifron-replay";
    std::ofstream(file, std::ios::binary) << games.free[2];
    const Ran desk = RunBoard({"submit", "--pupil-link", links["Pupil 4"], file.string()});
    EXPECT_EQ(desk.code, 0) << desk.out << desk.err;
    EXPECT_NE(desk.out.find("\"name\":\"Pupil 4\""), std::string::npos) << desk.out;
    EXPECT_EQ(RunBoard({"submit", "--pupil-link", origin + "/b/" + board.code, file.string()}).code, 2);
    EXPECT_EQ(server->Log().find(KeyOf(links["Smith, Bo"])), std::string::npos);
    EXPECT_EQ(server->Log().find(KeyOf(links["Pupil 4"])), std::string::npos);
}

TEST_P(BoardClass, APrivateBoardShowsItsListToItsPupilsAndTeacherOnly) {
    const auto added = client->Post("/api/boards/" + board.code + "/pupils", Admin(), "Ada\nBo\n", "text/plain");
    ASSERT_TRUE(added);
    const std::string key = KeyOf(json::parse(added->body)["pupils"][0]["link"]);
    const Games& games = TheGames();
    ASSERT_EQ(SubmitAs(key, games.free[0])->status, 201);
    const std::string list = "/api/boards/" + board.code;
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"nobody", {}, 403},
        {"a made-up key", {{"X-Pupil-Key", std::string(64, 'a')}}, 403},
        {"a pupil", {{"X-Pupil-Key", key}}, 200},
        {"the admin", Admin(), 200},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {list, list + "/games/1/replay"}) {
            const auto answer = client->Get(path, c.headers);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, c.status) << c.what << " " << path;
        }
    }
    EXPECT_EQ(client->Get("/b/" + board.code)->status, 403);
    const std::string cookie = SignIn();
    EXPECT_EQ(client->Get("/b/" + board.code, {{"Cookie", cookie}})->status, 200);

    // The teacher makes it public and open to typed names, and back.
    ASSERT_EQ(Act(cookie, "action=mode")->status, 303);
    EXPECT_EQ(client->Get(list)->status, 200);
    EXPECT_EQ(client->Post(list + "/games?name=CY", games.free[1], "text/plain")->status, 201);
    ASSERT_EQ(client->Post(list + "/pupils", Admin(), "Cy\n", "text/plain")->status, 201);
    EXPECT_EQ(client->Get(list)->status, 200) << "only a class's first pupils make its board private";
    ASSERT_EQ(Act(cookie, "action=mode&private=on")->status, 303);
    EXPECT_EQ(client->Get(list)->status, 403);
}

TEST_P(BoardClass, TheTeacherSignsInExportsAndSignsOut) {
    const auto added = client->Post("/api/boards/" + board.code + "/pupils", Admin(),
                                    "Ada\n=SUM(A1)\n\"Quote \"\"Q\"\"\"\n", "text/csv");
    ASSERT_TRUE(added);
    const json pupils = json::parse(added->body)["pupils"];
    const Games& games = TheGames();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SubmitAs(KeyOf(pupils[i % 2]["link"]), games.free[i])->status, 201);

    // A wrong token, and a form from another site, are refused; no token ever goes into an address.
    EXPECT_EQ(
        client
            ->Post(Teacher() + "/session", Form(), "token=" + std::string(64, 'a'), "application/x-www-form-urlencoded")
            ->status,
        403);
    EXPECT_EQ(client
                  ->Post(Teacher() + "/session", {{"Origin", "https://evil.example"}}, "token=" + board.adminToken,
                         "application/x-www-form-urlencoded")
                  ->status,
              403);
    const auto signedIn =
        client->Post(Teacher() + "/session", Form(), "token=" + board.adminToken, "application/x-www-form-urlencoded");
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(signedIn->status, 303);
    const std::string set = signedIn->get_header_value("Set-Cookie");
    for (const char* attribute : {"; HttpOnly", "; SameSite=Strict", "; Path=/b/"}) {
        EXPECT_NE(set.find(attribute), std::string::npos) << set;
    }
    EXPECT_EQ(set.find("Secure"), std::string::npos) << "plain HTTP: " << set;
    EXPECT_EQ(set.find(board.adminToken), std::string::npos);
    const std::string cookie = set.substr(0, set.find(';'));
    // Through the proxy over TLS the cookie is for TLS only.
    const auto overTls = client->Post(Teacher() + "/session", {{"Origin", origin}, {"X-Forwarded-Proto", "https"}},
                                      "token=" + board.adminToken, "application/x-www-form-urlencoded");
    ASSERT_TRUE(overTls);
    EXPECT_NE(overTls->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);

    const auto view = client->Get(Teacher(), {{"Cookie", cookie}});
    ASSERT_TRUE(view);
    EXPECT_NE(view->body.find("Sign out"), std::string::npos);
    EXPECT_NE(view->body.find("<svg class=\"trend\""), std::string::npos);
    // The session's cookie among others, as a browser sends them.
    for (const std::string& cookies : {"other=1; " + cookie, "other=1;" + cookie}) {
        const auto among = client->Get(Teacher(), {{"Cookie", cookies}});
        ASSERT_TRUE(among);
        EXPECT_NE(among->body.find("Sign out"), std::string::npos) << cookies;
    }
    const std::string ada = std::to_string(pupils[0]["id"].get<int>());
    const std::string page = Teacher() + "/pupil/" + ada;
    const auto theirs = client->Get(page, {{"Cookie", cookie}});
    ASSERT_TRUE(theirs);
    EXPECT_NE(theirs->body.find("<title>Ada</title>"), std::string::npos) << theirs->body;
    EXPECT_NE(theirs->body.find("/replay/"), std::string::npos);
    // A range chosen goes with every link that it narrows.
    const std::string range = "from=2000-01-01";
    const std::string ranged = client->Get(page + "?" + range, {{"Cookie", cookie}})->body;
    EXPECT_NE(ranged.find("href=\"" + Teacher() + "?" + range + "\""), std::string::npos) << ranged;
    EXPECT_NE(ranged.find("entries.csv?pupil=" + ada + "&" + range), std::string::npos) << ranged;
    EXPECT_NE(client->Get(Teacher() + "?" + range, {{"Cookie", cookie}})->body.find("/tables?" + range),
              std::string::npos);
    EXPECT_EQ(client->Put(Teacher(), {{"Cookie", cookie}}, "", "text/plain")->status, 405);
    EXPECT_EQ(client->Delete(Teacher(), {{"Cookie", cookie}})->status, 405);
    EXPECT_EQ(client->Get(Teacher() + "/act", {{"Cookie", cookie}})->status, 404);
    // A form's part cut off before its closing line is no part.
    const std::string cut =
        "--cut\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nadd-pupils\r\n"
        "--cut\r\nContent-Disposition: form-data; name=\"names\"\r\n\r\nCut Short\r\n";
    const auto unclosed = client->Post(Teacher() + "/act", Form(cookie), cut, "multipart/form-data; boundary=cut");
    ASSERT_TRUE(unclosed);
    EXPECT_EQ(unclosed->body.find("Cut Short"), std::string::npos) << unclosed->body;

    // The exports, as a CSV reader reads them.
    const auto read = [&](const std::string& path) {
        const auto answer = client->Get(path, {{"Cookie", cookie}});
        if (!answer || answer->status != 200) return json();
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/csv; charset=utf-8") << path;
        EXPECT_TRUE(answer->body.starts_with("\xEF\xBB\xBF\"")) << path;
        EXPECT_NE(answer->body.find("\"\r\n"), std::string::npos) << path;
        return ReadCsv(scratch.Path() / "export.csv", answer->body, false);
    };
    const json summary = read(Teacher() + "/summary.csv");
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_EQ(summary[0], json({"pupil", "name", "games", "best average", "median average", "last played"}));
    std::map<std::string, json> byName;
    for (std::size_t i = 1; i < summary.size(); ++i) byName[summary[i][1]] = summary[i];
    EXPECT_EQ(byName["Ada"][2], "2");
    EXPECT_EQ(byName["'=SUM(A1)"][2], "1");
    EXPECT_EQ(byName["Quote \"Q\""][2], "0");
    const json entries = read(Teacher() + "/entries.csv");
    EXPECT_EQ(entries.size(), 4u);
    const json hers = read(Teacher() + "/entries.csv?pupil=" + std::to_string(pupils[0]["id"].get<int>()));
    EXPECT_EQ(hers.size(), 3u);
    EXPECT_EQ(read(Teacher() + "/entries.csv?from=2000-01-01&to=2000-12-31").size(), 1u);

    // Signed out, the cookie opens nothing.
    const auto out = client->Post(Teacher() + "/signout", Form(cookie), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 303);
    EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(client->Get(Teacher() + "/summary.csv", {{"Cookie", cookie}})->status, 401);
    EXPECT_EQ(server->Log().find(board.adminToken), std::string::npos);
}

TEST_P(BoardClass, ANewAdminTokenEndsTheOldOne) {
    const std::string cookie = SignIn();
    const auto renewed = Act(cookie, "action=new-admin-token");
    ASSERT_TRUE(renewed);
    const std::size_t shown = renewed->body.find("<code>");
    ASSERT_NE(shown, std::string::npos) << renewed->body;
    const std::string token = renewed->body.substr(shown + 6, 64);
    ASSERT_EQ(renewed->body.substr(shown + 70, 7), "</code>") << renewed->body;
    EXPECT_EQ(client->Get("/api/boards/" + board.code + "/pupils", Admin())->status, 403);
    EXPECT_EQ(client->Get("/api/boards/" + board.code + "/pupils", {{"Authorization", "Bearer " + token}})->status,
              200);
    EXPECT_EQ(client->Get(Teacher() + "/summary.csv", {{"Cookie", cookie}})->status, 401);
}

TEST_P(BoardClass, ARemovedPupilLeavesNoTrace) {
    const auto added =
        client->Post("/api/boards/" + board.code + "/pupils", Admin(), "Quentin Xylophone\nStays\n", "text/plain");
    ASSERT_TRUE(added);
    const json pupils = json::parse(added->body)["pupils"];
    const Games& games = TheGames();
    ASSERT_EQ(SubmitAs(KeyOf(pupils[0]["link"]), games.free[0])->status, 201);
    ASSERT_EQ(SubmitAs(KeyOf(pupils[0]["link"]), games.free[1])->status, 201);
    ASSERT_EQ(SubmitAs(KeyOf(pupils[1]["link"]), games.free[2])->status, 201);
    const std::string name = "Quentin Xylophone";
    // A stretch of a replay of theirs as the board keeps it (the middle: what no other game shares).
    const auto replay = client->Get("/api/boards/" + board.code + "/games/1/replay", Admin());
    ASSERT_TRUE(replay);
    const std::string piece = replay->body.substr(replay->body.size() / 2, 48);

    const auto held = [&](const std::string& text) {
        if (GetParam() != "sqlite") return false;
        std::string bytes = Slurp(database);
        if (std::filesystem::exists(database + "-wal")) bytes += Slurp(database + "-wal");
        return bytes.find(text) != std::string::npos;
    };
    if (GetParam() == "sqlite") {
        ASSERT_TRUE(held(name) && held(piece)) << "the check would find nothing anyway";
    }

    const std::string cookie = SignIn();
    EXPECT_EQ(Act(cookie, "action=remove&pupil=" + std::to_string(pupils[0]["id"].get<int>()))->status, 400)
        << "not without the box ticked";
    ASSERT_EQ(Act(cookie, "action=remove&sure=yes&pupil=" + std::to_string(pupils[0]["id"].get<int>()))->status, 303);

    const json left = json::parse(client->Get("/api/boards/" + board.code, Admin())->body);
    ASSERT_EQ(left["entries"].size(), 1u);
    EXPECT_EQ(left["entries"][0]["name"], "Stays");
    EXPECT_EQ(client->Get("/api/boards/" + board.code + "/games/1/replay", Admin())->status, 404);
    if (GetParam() == "sqlite") {
        EXPECT_FALSE(held(name));
        EXPECT_FALSE(held(piece));
    } else {
        PGconn* conn = PQconnectdb(database.c_str());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
        const char* params[] = {name.c_str()};
        PGresult* r = PQexecParams(conn,
                                   "SELECT (SELECT count(*) FROM pupils WHERE name = $1)"
                                   " + (SELECT count(*) FROM entries WHERE name = $1 OR pupil NOT IN"
                                   " (SELECT id FROM pupils))",
                                   1, nullptr, params, nullptr, nullptr, 0);
        ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
        EXPECT_STREQ(PQgetvalue(r, 0, 0), "0");
        PQclear(r);
        PQfinish(conn);
    }
}

TEST_P(BoardClass, TheTeacherClosesTheBoardKeepsGamesForNDaysAndDownloadsAll) {
    const auto added = client->Post("/api/boards/" + board.code + "/pupils", Admin(), "Ada\n", "text/plain");
    ASSERT_TRUE(added);
    const std::string key = KeyOf(json::parse(added->body)["pupils"][0]["link"]);
    const Games& games = TheGames();
    const std::string cookie = SignIn();

    ASSERT_EQ(Act(cookie, "action=close")->status, 303);
    const auto closed = SubmitAs(key, games.free[0]);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, 409);
    EXPECT_NE(closed->body.find("closed"), std::string::npos) << closed->body;
    ASSERT_EQ(Act(cookie, "action=open")->status, 303);
    ASSERT_EQ(SubmitAs(key, games.free[0])->status, 201);
    ASSERT_EQ(SubmitAs(key, games.free[1])->status, 201);

    // The first game made old: a retention of 30 days deletes it, and only it.
    ASSERT_TRUE(Sql(database, "UPDATE entries SET submitted = '2000-01-01T00:00:00Z' WHERE id = 1"));
    EXPECT_EQ(Act(cookie, "action=retention&days=0")->status, 400);
    ASSERT_EQ(Act(cookie, "action=retention&days=30")->status, 303);
    const json left = json::parse(client->Get("/api/boards/" + board.code, Admin())->body);
    ASSERT_EQ(left["entries"].size(), 1u);
    EXPECT_EQ(left["entries"][0]["id"], 2);

    // The download: the board, its pupils and games as JSON, and each replay, as a zip reader sees them.
    const auto zip = client->Get(Teacher() + "/export.zip", {{"Cookie", cookie}});
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->status, 200);
    const auto file = scratch.Path() / "board.zip";
    std::ofstream(file, std::ios::binary) << zip->body;
    const auto [rc, out] = Shell(
        "python3 -c 'import json,sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); b=json.loads(z.read(\"board.json\"));"
        " print(json.dumps({\"names\": sorted(z.namelist()), \"board\": b, \"replay\": "
        "z.read(\"replays/2.zifron-replay\")"
        ".decode()}))' " +
        file.string());
    ASSERT_EQ(rc, 0) << out;
    const json read = json::parse(out);
    EXPECT_EQ(read["names"], json({"board.json", "replays/2.zifron-replay"}));
    EXPECT_EQ(read["board"]["board"]["retentionDays"], 30);
    EXPECT_EQ(read["board"]["pupils"][0]["name"], "Ada");
    EXPECT_EQ(read["board"]["entries"][0]["name"], "Ada");
    EXPECT_EQ(read["replay"], client->Get("/api/boards/" + board.code + "/games/2/replay", Admin())->body);
    EXPECT_EQ(client->Get(Teacher() + "/export.zip")->status, 401);
}

TEST_P(BoardClass, TheTeacherSeesWhichTablesHoldEachPupilBack) {
    const auto added =
        client->Post("/api/boards/" + board.code + "/pupils", Admin(), "Ada\nBo\nCy\nDi\nFay\nEd\n", "text/plain");
    ASSERT_TRUE(added);
    const json pupils = json::parse(added->body)["pupils"];
    std::map<std::string, int> id;
    for (const json& p : pupils) id[p["name"]] = p["id"];
    // Di plays one real game; the others' games are made beside it, with their solves known.
    const auto sent = SubmitAs(KeyOf(pupils[3]["link"]), TheGames().free[0]);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 201) << sent->body;
    struct Made {
        const char* pupil;
        int slow, missed;
        const char* month;
    };
    const Made made[] = {
        {"Ada", 7, 2, "2026-11"}, {"Fay", 7, 1, "2026-11"}, {"Bo", 8, 0, "2026-11"}, {"Cy", 3, 1, "2026-09"}};
    int n = 0;
    for (const Made& m : made) {
        for (int day = 3; day <= 5; ++day, ++n) {
            ASSERT_TRUE(AddEntry(database, m.pupil, id[m.pupil],
                                 std::string(m.month) + "-0" + std::to_string(day) + "T16:00:00Z",
                                 "made-" + std::to_string(n), MadeFacts(m.slow, m.missed, day)))
                << m.pupil;
        }
    }
    // Facts that do not read are left out, and the page still answers.
    const char* unread[] = {
        "not json",
        R"({"solves":{"one":{"target":10,"digits":[2,3,4],"sign":"+","ticks":0,"seconds":4,"wrongPicks":[]}}})"};
    for (const char* facts : unread) {
        ASSERT_TRUE(AddEntry(database, "Di", id["Di"], "2026-11-06T16:00:00Z", "unread-" + std::to_string(n++), facts));
    }

    const std::string cookie = SignIn();
    const auto get = [&](const std::string& path) { return client->Get(path, {{"Cookie", cookie}}); };
    const std::string november = "?from=2026-11-01&to=2026-11-30";
    const auto page = get(Teacher() + "/tables" + november);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    const std::string policy = page->get_header_value("Content-Security-Policy");
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_EQ(page->body.find("style=\""), std::string::npos) << "a style attribute the policy would block";
    EXPECT_EQ(page->body.find("<script"), std::string::npos);
    if (const char* keep = std::getenv("ZIFRON_KEEP_TEACHER_PAGE")) std::ofstream(keep) << page->body;
    // The class: the 7 table for two of the three measured, then the 8 table; Cy played in September only.
    for (const char* said :
         {"<strong>the 7 table</strong>, hard for Ada and Fay (2 of 3); <strong>the 8 table</strong>, hard for Bo (1 "
          "of 3).",
          "Most missed targets: <strong>1-20</strong>, for Bo; <strong>21-40</strong>, for Fay; "
          "<strong>41-60</strong>, for Ada.",
          "Too few games to tell: Cy, Di and Ed."}) {
        EXPECT_NE(page->body.find(said), std::string::npos) << said << "\n" << page->body;
    }
    std::string hardFor = "<tr><th colspan=\"4\">Hard for</th>";
    for (int t = 1; t <= 6; ++t) hardFor += "<td class=\"n\">&ndash;</td>";
    hardFor += "<td class=\"hard\">2</td><td class=\"hard\">1</td><td class=\"n\">&ndash;</td><td></td><td></td></tr>";
    EXPECT_NE(page->body.find(hardFor), std::string::npos) << page->body;
    // Each pupil measured has a cell for every table.
    const std::size_t adaRow = page->body.find("<tr><td>Ada</td>");
    ASSERT_NE(adaRow, std::string::npos);
    const std::string adaCells = page->body.substr(adaRow, page->body.find("</tr>", adaRow) - adaRow);
    std::size_t cells = 0;
    for (std::size_t at = adaCells.find("<td"); at != std::string::npos; at = adaCells.find("<td", at + 1)) ++cells;
    EXPECT_EQ(cells, 15u) << adaCells;

    // The grid, as a spreadsheet reads it.
    const auto grid = [&](const std::string& range) {
        const auto answer = get(Teacher() + "/tables.csv" + range);
        std::map<std::string, std::map<std::string, std::string>> rows;
        if (!answer || answer->status != 200) return rows;
        for (const json& row : ReadCsv(scratch.Path() / "tables.csv", answer->body, true)) {
            rows[row["name"]] = row.get<std::map<std::string, std::string>>();
        }
        return rows;
    };
    const auto hard = [](const std::map<std::string, std::string>& row) {
        std::string tables;
        for (int t = 1; t <= 9; ++t) {
            if (row.at("x" + std::to_string(t)) == "hard") tables += std::to_string(t);
        }
        return tables;
    };
    auto rows = grid(november);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(hard(rows["Ada"]), "7");
    EXPECT_EQ(rows["Ada"]["hard tables"], "7");
    EXPECT_EQ(rows["Ada"]["most missed"], "41-60");
    EXPECT_EQ(rows["Ada"]["x7 seconds"], "8.00");
    EXPECT_EQ(rows["Ada"]["games"], "3");
    EXPECT_EQ(hard(rows["Bo"]), "8");
    EXPECT_EQ(rows["Bo"]["x7"], "ok");
    EXPECT_EQ(rows["Bo"]["most missed"], "1-20");
    for (const char* few : {"Cy", "Di", "Ed"}) {
        EXPECT_EQ(rows[few]["x3"], "few") << few;
        EXPECT_EQ(rows[few]["games"], "0") << few;
    }
    // The whole board: Cy's September counts, and Di's real game is read from what the board kept of it.
    rows = grid("");
    EXPECT_EQ(hard(rows["Cy"]), "3");
    EXPECT_EQ(rows["Di"]["games"], "1");
    EXPECT_GT(std::stoi(rows["Di"]["sums"]), 40);
    EXPECT_EQ(hard(rows["Di"]), "");
    EXPECT_EQ(grid("?to=2026-10-31").size(), 6u);
    EXPECT_EQ(hard(grid("?to=2026-10-31")["Ada"]), "");

    // A range that is none is said so, on every view it narrows; and nobody signed in sees nothing.
    struct Bad {
        const char* query;
        const char* said;
    };
    const Bad bad[] = {
        {"?from=2026-13-01", "is not a date"},
        {"?from=2026-02-30", "is not a date"},
        {"?to=yesterday", "is not a date"},
        {"?from=%22%3E%3Cb%3E", "is not a date"},
        {"?from=2026-11-30&to=2026-11-01", "ends (2026-11-01) before it starts (2026-11-30)"},
    };
    for (const Bad& b : bad) {
        for (const char* view : {"/tables", "/tables.csv", "", "/summary.csv"}) {
            const auto answer = get(Teacher() + view + b.query);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 400) << b.query << " " << view;
            EXPECT_NE(answer->body.find(b.said), std::string::npos) << b.query << " " << answer->body;
            EXPECT_EQ(answer->body.find("<b>"), std::string::npos) << answer->body;
        }
    }
    for (const char* view : {"/tables", "/tables.csv"}) {
        const auto nobody = client->Get(Teacher() + view + november);
        ASSERT_TRUE(nobody);
        EXPECT_EQ(nobody->status, 401) << view;
        EXPECT_EQ(nobody->body.find("Ada"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, BoardClass, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace board_test
