// The operator's calls, over HTTP with the operator's token and from the
// command line on the store itself, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include "board/games.h"
#include "board/harness.h"

namespace board_test {
namespace {

using nlohmann::json;

class BoardOperator : public OnEachStore {
protected:
    void SetUp() override {
        Open({"--rate", "0", "--verifiers", "2"}, true);
        club = MakeBoard(database, "Club");
        other = MakeBoard(database, "Chess club");
    }

    httplib::Headers As(const std::string& bearer) const { return {{"Authorization", "Bearer " + bearer}}; }
    int Submit(const NewBoard& board, const std::string& replay) {
        const auto answer =
            client->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(), replay, "text/plain");
        return answer ? answer->status : 0;
    }
    json List() {
        const auto answer = client->Get("/api/boards", As(operatorToken));
        if (!answer || answer->status != 200) return {};
        return json::parse(answer->body)["boards"];
    }
    json Listed(const NewBoard& board) {
        for (const json& b : List()) {
            if (b["code"] == board.code) return b;
        }
        return {};
    }
    int Patch(const NewBoard& board, const json& body) {
        const auto answer =
            client->Patch(("/api/boards/" + board.code).c_str(), As(operatorToken), body.dump(), "application/json");
        return answer ? answer->status : 0;
    }

    NewBoard club, other;
};

TEST_P(BoardOperator, RefusesAnyoneWithoutTheOperatorsToken) {
    const std::string path = "/api/boards/" + club.code;
    for (const httplib::Headers& headers : {httplib::Headers{}, As(std::string(64, 'a')), As(club.adminToken)}) {
        const bool none = headers.empty();
        const auto expect = [&](const httplib::Result& answer, const char* what) {
            ASSERT_TRUE(answer) << what;
            EXPECT_EQ(answer->status, none ? 401 : 403) << what << ": " << answer->body;
        };
        expect(client->Get("/api/boards", headers), "list");
        expect(client->Patch(path.c_str(), headers, R"({"closed":true})", "application/json"), "close");
        expect(client->Delete(path.c_str(), headers), "delete");
        expect(client->Post((path + "/admin-token").c_str(), headers, "", "text/plain"), "admin token");
    }
    EXPECT_EQ(Listed(club)["closed"], false);
    EXPECT_EQ(Listed(club)["title"], "Club");
}

TEST_P(BoardOperator, ListsClosesOpensAndRenames) {
    ASSERT_EQ(Submit(club, TheGames().free[0]), 201);
    json listed = Listed(club);
    EXPECT_EQ(listed["title"], "Club");
    EXPECT_EQ(listed["entries"], 1);
    EXPECT_TRUE(listed["lastEntry"].is_string() && listed["lastEntry"].get<std::string>().ends_with("Z")) << listed;
    EXPECT_EQ(listed["closed"], false);
    EXPECT_EQ(
        Listed(other),
        (json{
            {"code", other.code}, {"title", "Chess club"}, {"entries", 0}, {"lastEntry", nullptr}, {"closed", false}}));

    ASSERT_EQ(Patch(club, {{"closed", true}}), 200);
    EXPECT_EQ(Listed(club)["closed"], true);
    const auto refused =
        client->Post(("/api/boards/" + club.code + "/games?name=ADA").c_str(), TheGames().free[1], "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_NE(refused->body.find("closed"), std::string::npos) << refused->body;
    EXPECT_EQ(json::parse(client->Get(("/api/boards/" + club.code).c_str())->body)["closed"], true);
    EXPECT_EQ(Submit(other, TheGames().free[1]), 201);  // only that board
    ASSERT_EQ(Patch(club, {{"closed", false}}), 200);
    EXPECT_EQ(Submit(club, TheGames().free[1]), 201);

    struct Case {
        const char* what;
        json body;
        int status;
    };
    const Case cases[] = {
        {"a title", {{"title", "Class 4b"}}, 200},
        {"an empty title", {{"title", ""}}, 400},
        {"101 characters", {{"title", std::string(101, 'a')}}, 400},
        {"a right-to-left override", {{"title", "A\u202eB"}}, 400},
        {"a title that is no text", {{"title", 4}}, 400},
        {"closed that is no boolean", {{"closed", "yes"}}, 400},
        {"something else", {{"seed", 3}}, 400},
        {"nothing", json::object(), 400},
    };
    for (const Case& c : cases) EXPECT_EQ(Patch(club, c.body), c.status) << c.what;
    EXPECT_EQ(Listed(club)["title"], "Class 4b");
    EXPECT_EQ(json::parse(client->Get(("/api/boards/" + club.code).c_str())->body)["title"], "Class 4b");
    EXPECT_EQ(Patch({"NOSUCH", ""}, {{"title", "T"}}), 404);
}

TEST_P(BoardOperator, DeletesABoardWithAllItHolds) {
    ASSERT_EQ(Submit(club, TheGames().free[0]), 201);
    ASSERT_EQ(Submit(club, TheGames().free[1]), 201);
    const json entries = json::parse(client->Get(("/api/boards/" + club.code).c_str())->body)["entries"];
    // A removed game is held too, to keep it out.
    ASSERT_EQ(
        client
            ->Delete(("/api/boards/" + club.code + "/games/" + std::to_string(entries[0]["id"].get<int>())).c_str(),
                     As(club.adminToken))
            ->status,
        204);
    ASSERT_EQ(Submit(other, TheGames().free[0]), 201);

    EXPECT_EQ(client->Delete(("/api/boards/" + club.code).c_str(), As(operatorToken))->status, 204);
    EXPECT_EQ(client->Get(("/api/boards/" + club.code).c_str())->status, 404);
    EXPECT_EQ(client->Get(("/b/" + club.code).c_str())->status, 404);
    EXPECT_EQ(
        client
            ->Get(("/api/boards/" + club.code + "/games/" + std::to_string(entries[1]["id"].get<int>()) + "/replay")
                      .c_str())
            ->status,
        404);
    EXPECT_TRUE(Listed(club).is_null());
    EXPECT_EQ(Listed(other)["entries"], 1);
    EXPECT_EQ(client->Delete(("/api/boards/" + club.code).c_str(), As(operatorToken))->status, 404);
    server->Stop();
    // Nothing of it is left in the database: the command line's list on the store itself agrees.
    const Ran list = RunBoard({"boards", "list", "--database", database});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out.find(club.code), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(other.code + "\tChess club\t1\t"), std::string::npos) << list.out;
}

TEST_P(BoardOperator, ANewAdminTokenReplacesTheLostOne) {
    ASSERT_EQ(Submit(club, TheGames().free[0]), 201);
    const std::string id = std::to_string(
        json::parse(client->Get(("/api/boards/" + club.code).c_str())->body)["entries"][0]["id"].get<int>());
    const auto renewed =
        client->Post(("/api/boards/" + club.code + "/admin-token").c_str(), As(operatorToken), "", "text/plain");
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->status, 201) << renewed->body;
    const std::string fresh = json::parse(renewed->body)["adminToken"];
    EXPECT_EQ(fresh.size(), 64u);
    const std::string path = "/api/boards/" + club.code + "/games/" + id;
    EXPECT_EQ(client->Delete(path.c_str(), As(club.adminToken))->status, 403);
    EXPECT_EQ(client->Delete(path.c_str(), As(fresh))->status, 204);
    EXPECT_EQ(client->Post("/api/boards/NOSUCH/admin-token", As(operatorToken), "", "text/plain")->status, 404);
    EXPECT_EQ(server->Log().find(fresh), std::string::npos);
    EXPECT_EQ(server->Log().find(operatorToken), std::string::npos);
}

TEST_P(BoardOperator, TheCommandLineActsOnTheStore) {
    server->Stop();
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--database", database});
        arguments.insert(arguments.begin(), "boards");
        return RunBoard(arguments);
    };
    struct Case {
        std::vector<std::string> arguments;
        int code;
    };
    const Case cases[] = {
        {{"close", club.code}, 0},
        {{"rename", club.code, "--title", "Class 4b"}, 0},
        {{"rename", club.code, "--title", "A\u202eB"}, 1},
        {{"rename", club.code}, 2},
        {{"close", "NOSUCH"}, 1},
        {{"close"}, 2},
        {{"list", club.code}, 2},
        {{"shuffle", club.code}, 2},
    };
    for (const Case& c : cases) {
        const Ran ran = run(c.arguments);
        EXPECT_EQ(ran.code, c.code) << c.arguments[0] << ": " << ran.err;
    }
    Ran list = run({"list"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find(club.code + "\tClass 4b\t0\t-\tclosed\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(other.code + "\tChess club\t0\t-\topen\n"), std::string::npos) << list.out;
    EXPECT_EQ(run({"open", club.code}).code, 0);
    const Ran renewed = run({"admin-token", club.code});
    ASSERT_EQ(renewed.code, 0) << renewed.err;
    const std::string fresh = renewed.out.substr(0, renewed.out.find('\n'));
    EXPECT_EQ(fresh.size(), 64u);
    EXPECT_EQ(run({"delete", other.code}).code, 0);
    list = run({"list"});
    EXPECT_NE(list.out.find(club.code + "\tClass 4b\t0\t-\topen\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find(other.code), std::string::npos) << list.out;

    server->Restart();
    client = server->Client();
    ASSERT_EQ(Submit(club, TheGames().free[0]), 201);
    const std::string path =
        "/api/boards/" + club.code + "/games/" +
        std::to_string(
            json::parse(client->Get(("/api/boards/" + club.code).c_str())->body)["entries"][0]["id"].get<int>());
    EXPECT_EQ(client->Delete(path.c_str(), As(club.adminToken))->status, 403);
    EXPECT_EQ(client->Delete(path.c_str(), As(fresh))->status, 204);
}

INSTANTIATE_TEST_SUITE_P(Stores, BoardOperator, EachStore(), StoreName);

}  // namespace
}  // namespace board_test
