// A board of daily deals across a night in Berlin when the clocks go forward:
// each day its own deal and list, the late game of the day before, and the
// days a deal is over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "board/deal.h"
#include "board/game_maker.h"
#include "board/harness.h"

namespace board_test {
namespace {

using nlohmann::json;

// Whole games of one deal, each played another way.
std::string GameOf(std::uint32_t seed, int& choice) {
    for (int tries = 0; tries < 20; ++tries) {
        if (auto game = MakeGame({.seed = seed, .moveChoice = choice++})) return *game;
    }
    throw std::runtime_error("the bot could not play seed " + std::to_string(seed));
}

class BoardClock {
public:
    explicit BoardClock(const char* now) { Set(now); }
    ~BoardClock() { unsetenv("ZIFRON_BOARD_NOW"); }
    BoardClock(const BoardClock&) = delete;
    BoardClock& operator=(const BoardClock&) = delete;
    static void Set(const char* now) { setenv("ZIFRON_BOARD_NOW", now, 1); }
};

TEST(DailyBoard, EachDayItsDealAndTheLateGameOfTheDayBefore) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    const Ran made = RunBoard(
        {"new-board", "--database", database, "--title", "Class 4b", "--daily", "--time-zone", "Europe/Berlin"});
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string code = json::parse(made.out)["code"].get<std::string>();
    const std::string api = "/api/boards/" + code;

    // Sunday the 28th of March, 14:00 in Berlin; the clocks went forward at 2:00.
    BoardClock clock("2027-03-28T12:00:00Z");
    BoardServer server(database, {"--rate", "0"});
    auto client = server.Client();
    const auto board = [&] { return json::parse(client->Get(api.c_str())->body); };
    const auto submit = [&](const std::string& replay) {
        return client->Post((api + "/games?name=ADA").c_str(), replay, "text/plain");
    };
    json shown = board();
    ASSERT_EQ(shown["deal"]["day"], "2027-03-28") << shown.dump();
    EXPECT_EQ(shown["deal"]["every"], "day");
    EXPECT_EQ(shown["deal"]["timeZone"], "Europe/Berlin");
    EXPECT_EQ(shown["seed"], shown["deal"]["seed"]);
    const auto sunday = shown["seed"].get<std::uint32_t>();
    int choice = 0;
    const std::string first = GameOf(sunday, choice), late = GameOf(sunday, choice), tooLate = GameOf(sunday, choice);
    auto answer = submit(first);
    ASSERT_EQ(answer->status, 201) << answer->body;
    EXPECT_EQ(json::parse(answer->body)["day"], "2027-03-28");

    // 0:30 on Monday in Berlin, 22:30 UTC: a new day and deal, and Sunday's game still counts for Sunday.
    BoardClock::Set("2027-03-28T22:30:00Z");
    server.Restart();
    client = server.Client();
    shown = board();
    ASSERT_EQ(shown["deal"]["day"], "2027-03-29") << shown.dump();
    const auto monday = shown["seed"].get<std::uint32_t>();
    EXPECT_NE(monday, sunday);
    EXPECT_EQ(shown["entries"].size(), 0u);
    EXPECT_EQ(shown["best"].size(), 1u);
    answer = submit(late);
    ASSERT_EQ(answer->status, 201) << answer->body;
    EXPECT_EQ(json::parse(answer->body)["day"], "2027-03-28");

    // 1:10 in Berlin: Sunday's deal is over; Monday's game is Monday's list alone.
    BoardClock::Set("2027-03-28T23:10:00Z");
    server.Restart();
    client = server.Client();
    answer = submit(tooLate);
    ASSERT_EQ(answer->status, 422) << answer->body;
    EXPECT_TRUE(
        json::parse(answer->body)["error"].get<std::string>().starts_with("the deal of 2027-03-28, which is over"))
        << answer->body;
    answer = submit(GameOf(monday, choice));
    ASSERT_EQ(answer->status, 201) << answer->body;
    shown = board();
    ASSERT_EQ(shown["entries"].size(), 1u);
    EXPECT_EQ(shown["entries"][0]["day"], "2027-03-29");
    EXPECT_EQ(shown["best"].size(), 3u);
    const auto page = client->Get(("/b/" + code).c_str());
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Today, 2027-03-29"), std::string::npos);
    EXPECT_NE(page->body.find("Best of all days"), std::string::npos);
}

TEST(DailyBoard, DaysBeginWhereTheBoardIs) {
    struct Case {
        board::DealEvery every;
        const char* zone;
        std::time_t when;
        const char* day;
    };
    // 2027-03-28T00:30:00Z, a Sunday; 2027-03-28T22:30:00Z, half past midnight on Monday in Berlin (summer time).
    const std::time_t sundayNight = 1806193800, mondayBerlin = 1806273000;
    const Case cases[] = {
        {board::DealEvery::Day, "UTC", sundayNight, "2027-03-28"},
        {board::DealEvery::Day, "America/New_York", sundayNight, "2027-03-27"},
        {board::DealEvery::Day, "Europe/Berlin", mondayBerlin, "2027-03-29"},
        {board::DealEvery::Day, "UTC", mondayBerlin, "2027-03-28"},
        {board::DealEvery::Week, "UTC", sundayNight, "2027-03-22"},
        {board::DealEvery::Week, "Europe/Berlin", mondayBerlin, "2027-03-29"},
        {board::DealEvery::Week, "Pacific/Auckland", sundayNight, "2027-03-22"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(board::DealDay(c.every, c.zone, c.when), c.day) << c.zone << " " << c.when;
    }
    // A day's deal stays what it was through an upgrade: all 32 bits of the seed come from the hash.
    EXPECT_EQ(board::DealSeed("salt", "ABCDEF", "2027-03-28"), 0x2c93a128u);
    EXPECT_NE(board::DealSeed("salt", "ABCDEF", "2027-03-28"), board::DealSeed("salt", "ABCDEF", "2027-03-29"));
    EXPECT_NE(board::DealSeed("salt", "ABCDEF", "2027-03-28"), board::DealSeed("other", "ABCDEF", "2027-03-28"));
    for (const char* zone : {"Europe/Berlin", "UTC", "America/Argentina/Buenos_Aires"}) {
        EXPECT_TRUE(board::IsTimeZone(zone)) << zone;
    }
    for (const char* zone : {"", "Mars/Olympus", "../etc/passwd", "/etc/localtime", "Europe/Berlin\n"}) {
        EXPECT_FALSE(board::IsTimeZone(zone)) << zone;
    }
}

}  // namespace
}  // namespace board_test
