// A board's page: its links that play the deal and watch an entry in the
// game's page, its script allowed by the page's policy, and the cheap
// conditional request the script refreshes the list with.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "board/games.h"
#include "board/harness.h"

namespace board_test {
namespace {

using nlohmann::json;

// A site of one page for the server to serve beside its boards, as the game's page.
std::filesystem::path GamesPage(const Scratch& scratch) {
    const std::filesystem::path site = scratch.Path() / "site";
    std::filesystem::create_directory(site);
    std::ofstream(site / "index.html") << "<!DOCTYPE html><title>page</title>\n";
    return site;
}

TEST(BoardPage, LinksToTheGamesPageToPlayTheDealAndWatchEachEntry) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    const std::filesystem::path site = GamesPage(scratch);
    const NewBoard seeded = MakeBoard(database, "Class 4b", kSeed);
    const NewBoard free = MakeBoard(database, "Club");

    struct Case {
        std::vector<std::string> arguments;
        std::string page;  // where the links go; empty: no links
    };
    const Case cases[] = {
        {{"--site", site.string()}, "/?board=%2Fb%2F"},
        {{"--page-url", "https://games.example/zifron/"},
         "https://games.example/zifron/?board=http%3A%2F%2F127.0.0.1%3A"},
        {{}, ""},
    };
    bool sent = false;
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--rate", "0", "--verifiers", "1"});
        BoardServer server(database, arguments);
        const auto client = server.Client();
        if (!std::exchange(sent, true)) {
            ASSERT_EQ(
                client
                    ->Post(("/api/boards/" + seeded.code + "/games?name=ADA").c_str(), TheGames().seeded, "text/plain")
                    ->status,
                201);
        }
        const std::string id = std::to_string(
            json::parse(client->Get(("/api/boards/" + seeded.code).c_str())->body)["entries"][0]["id"].get<int>());
        const auto page = client->Get(("/b/" + seeded.code).c_str());
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        const std::string& html = page->body;
        const std::string what = c.arguments.empty() ? "no page" : c.arguments[0];
        if (c.page.empty()) {
            EXPECT_EQ(html.find("Play the board"), std::string::npos) << what;
            EXPECT_EQ(html.find("entry="), std::string::npos) << what;
        } else {
            EXPECT_NE(html.find("href=\"" + c.page), std::string::npos) << what << html;
            const std::string port = std::to_string(server.Port());
            const std::string board = (what == "--site" ? "" : port) + "%2Fb%2F" + seeded.code;
            EXPECT_NE(html.find(board + "&amp;seed=" + std::to_string(kSeed) + "\">Play the board's deal</a>"),
                      std::string::npos)
                << what << html;
            EXPECT_NE(html.find(board + "&amp;entry=" + id + "\">watch " + id + "</a>"), std::string::npos)
                << what << html;
            // A board of any deal is played as it is.
            const std::string other = client->Get(("/b/" + free.code).c_str())->body;
            EXPECT_NE(other.find(free.code + "\">Play for this board</a>"), std::string::npos) << what << other;
        }
        EXPECT_NE(html.find("/api/boards/" + seeded.code + "/games/" + id + "/replay"), std::string::npos) << what;

        // Its script is its own, from this server, and nothing inline runs.
        const std::string policy = page->get_header_value("Content-Security-Policy");
        EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
        EXPECT_NE(html.find("<script src=\"/b/zifron-board.js\" defer></script>"), std::string::npos);
        const auto script = client->Get("/b/zifron-board.js");
        ASSERT_TRUE(script);
        EXPECT_EQ(script->status, 200);
        EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
        EXPECT_NE(script->body.find("If-None-Match"), std::string::npos);
    }
}

TEST(BoardPage, AnUnchangedListIsAnswered304) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    const NewBoard board = MakeBoard(database, "Club");
    BoardServer server(database, {"--rate", "0", "--verifiers", "1"});
    const auto client = server.Client();
    const std::string path = "/api/boards/" + board.code;
    const auto first = client->Get(path.c_str());
    ASSERT_TRUE(first);
    const std::string tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    const auto again = client->Get(path.c_str(), {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(client->Get(path.c_str(), {{"If-None-Match", "\"other\""}})->status, 200);

    ASSERT_EQ(client->Post((path + "/games?name=ADA").c_str(), TheGames().free[0], "text/plain")->status, 201);
    const auto changed = client->Get(path.c_str(), {{"If-None-Match", tag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(json::parse(changed->body)["entries"].size(), 1u);
    EXPECT_NE(changed->get_header_value("ETag"), tag);
    // Another limit is another list.
    EXPECT_NE(client->Get((path + "?limit=0").c_str())->get_header_value("ETag"), changed->get_header_value("ETag"));
}

TEST(BoardPage, AClosedBoardOffersNothingToPlay) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    const std::filesystem::path site = GamesPage(scratch);
    const std::string tokenFile = (scratch.Path() / "operator.token").string();
    const Ran made = RunBoard({"operator-token", tokenFile});
    ASSERT_EQ(made.code, 0);
    const std::string token = made.out.substr(0, made.out.find('\n'));
    const NewBoard board = MakeBoard(database, "Club");
    BoardServer server(database, {"--site", site.string(), "--operator-token-file", tokenFile, "--verifiers", "1"});
    const auto client = server.Client();
    const std::string page = "/b/" + board.code;
    const auto close = [&](bool closed) {
        const auto answer = client->Patch(("/api/boards/" + board.code).c_str(), {{"Authorization", "Bearer " + token}},
                                          json{{"closed", closed}}.dump(), "application/json");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
    };
    const std::string open = client->Get(page.c_str())->body;
    EXPECT_NE(open.find("\">Play for this board</a>"), std::string::npos) << open;
    EXPECT_NE(open.find("<p id=\"closed\" class=\"closed\" hidden>"), std::string::npos) << open;

    close(true);
    const std::string shut = client->Get(page.c_str())->body;
    EXPECT_NE(shut.find("\" hidden>Play for this board</a>"), std::string::npos) << shut;
    EXPECT_NE(shut.find("<p id=\"closed\" class=\"closed\">"), std::string::npos) << shut;
    close(false);
    EXPECT_EQ(client->Get(page.c_str())->body, open);
}

}  // namespace
}  // namespace board_test
