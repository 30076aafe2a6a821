#include "replay/replay_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/number_text.h"
#include "machine/machine.h"
#include "replay/player.h"
#include "replay/watch.h"

namespace {

using machine::Input;
using replay::ReadReplay;
using replay::Replay;
using replay::WriteReplay;
using Kind = machine::Input::Kind;

Replay Base() {
    Replay r;
    r.program = "1.0.0";
    r.pictures = "0123456789abcdef";
    r.clock = 43'200'000'000'123;
    r.end.at = 9'000'000'000;
    return r;
}

struct RoundTrip {
    const char* what;
    Replay replay;
};

std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> cases;
    cases.push_back({"no input, no game", Base()});

    Replay start = Base();
    start.seed = 4'294'967'295u;
    start.adapter.reset();
    start.startMode = 0x7F;
    start.speed = 0.1 + 0.2;  // a speed that needs all its digits
    start.highscores = std::vector<std::uint8_t>(270, 0xA5);
    start.highscoresReadOnly = true;
    cases.push_back({"every setting away from its default", start});

    Replay empty = Base();
    empty.highscores.emplace();
    cases.push_back({"an empty list file is not an absent one", empty});

    Replay inputs = Base();
    inputs.inputs = {
        {1, Kind::MouseTo, 320, 105}, {1, Kind::Button, 1, 1},    {2, Kind::Button, 2, 0},
        {2, Kind::Button, 4, 1},      {3, Kind::MouseBy, -7, 12}, {3, Kind::MouseTo, -5, 9000},
        {4, Kind::Key, 0x1C, 0x0D},   {4, Kind::Key, 0x1E, 'a'},  {4, Kind::Key, 0x04, '#'},
        {5, Kind::Key, 0x28, '"'},    {5, Kind::Key, 0x3B, 0},    {5, Kind::Key, 0, 0x81},
        {5, Kind::Key, 0x1E, 'b'},    {6, Kind::Break, 0, 0},     {7, Kind::End, 255, 0},
        {7, Kind::End, 2, 0},
    };
    cases.push_back({"every kind of input, several at one time", inputs});

    Replay ranked = Base();
    ranked.end = {123, 3, "language 1 solved 60 average 10.99 rank 4 name " + replay::Quoted("A \"B\" \\C \x81\x01"),
                  std::nullopt};
    cases.push_back({"a ranked game with a name that needs escapes", ranked});

    Replay whole = Base();
    whole.end = {5, 2, "language 2 solved 17 average - rank - name \"\"", 255};
    cases.push_back({"a whole run, its last game given up", whole});
    return cases;
}

TEST(ReplayFile, WrittenReplaysReadBackTheSame) {
    for (const RoundTrip& c : RoundTrips()) {
        const std::string text = WriteReplay(c.replay);
        const auto read = ReadReplay(text);
        ASSERT_TRUE(read.replay) << c.what << ": line " << read.line << ": " << read.error << "\n" << text;
        EXPECT_EQ(*read.replay, c.replay) << c.what << "\n" << text;
        EXPECT_EQ(replay::ReadReplayEnd(text), c.replay.end) << c.what;
    }
}

TEST(ReplayFile, IsTheScriptLanguageWithTimes) {
    Replay r = Base();
    r.inputs = {{1000, Kind::MouseTo, 5, 6}, {1000, Kind::Key, 0x1E, 'a'}, {2000, Kind::Key, 0x1C, 0x0D}};
    const std::string text = WriteReplay(r);
    EXPECT_NE(text.find("at 1000\nmoveto 5 6\nkey a\nat 2000\nkey Enter\n"), std::string::npos) << text;
    // Comments and blank lines are welcome anywhere, as in a script.
    const auto read = ReadReplay("# kept by hand\n\n" + text + "\n# the end\n");
    ASSERT_TRUE(read.replay) << read.error;
    EXPECT_EQ(read.replay->inputs, r.inputs);

    // Written by hand as a script is: waits move the time on.
    const std::string header = text.substr(0, text.find("at 1000"));
    const auto script = ReadReplay(header + "at 1000\nclick 5 6\nwait 1\ntext ab\nend 2000000000 games 0\n");
    ASSERT_TRUE(script.replay) << script.line << ": " << script.error;
    const machine::InputLog expected = {
        {1000, Kind::MouseTo, 5, 6},         {1000, Kind::Button, 1, 1},          {60'001'000, Kind::Button, 1, 0},
        {121'001'000, Kind::Key, 0x1E, 'a'}, {161'001'000, Kind::Key, 0x30, 'b'},
    };
    EXPECT_EQ(script.replay->inputs, expected);
}

struct Damage {
    const char* what;
    std::string from, to;  // replaced in the written text of a small replay
    int line;
    const char* error;
};

TEST(ReplayFile, DamagedReplaysAreRefusedWithTheirLine) {
    Replay r = Base();
    r.inputs = {{1000, Kind::MouseTo, 5, 6}, {2000, Kind::Key, 0x1E, 'a'}};
    const std::string good = WriteReplay(r);
    // Lines: 1-9 the header, 10 at 1000, 11 moveto, 12 at 2000, 13 key a, 14 end.
    const std::vector<Damage> cases = {
        {"an unknown format", "zifron-replay 1", "zifron-replay 2", 1, "format version 2"},
        {"header lines swapped", "seed none\nclock 43200000000123", "clock 43200000000123\nseed none", 4,
         "expected the header line 'seed'"},
        {"a short checksum", "0123456789abcdef", "0123", 3, "16 hex digits"},
        {"a clock past midnight", "43200000000123", "86400000000000", 5, "nanoseconds since midnight"},
        {"odd hex in the list", "highscores absent", "highscores abc", 9, "hex bytes"},
        {"time going back", "at 2000", "at 999", 12, "time goes back"},
        {"an input before any time", "at 1000\n", "", 10, "before the first 'at'"},
        {"a state line asked for", "key a", "state", 13, "not in a replay"},
        {"an unknown command", "key a", "hop 3", 13, "not an input of a replay"},
        {"a wait past a day", "key a", "wait 2000000000", 13, "past a day"},
        {"a key out of range", "key a", "keystroke 256 0", 13, "0 to 255"},
        {"a broken move", "moveto 5 6", "moveto 5", 11, "expected X Y"},
        {"input after the end", "end 9000000000 games 0\n", "end 9000000000 games 0\nkey a\n", 15, "after the end"},
        {"a time after the end", "at 2000", "at 9000000001", 14, "after the end"},
        {"an end a century on", "end 9000000000", "end 3155760000000000000", 14, "within a day"},
        {"an unclosed name", "end 9000000000 games 0",
         "end 9 games 1 language 2 solved 1 average 1.00 rank 1 name \"AB", 14, "not closed"},
        {"no end", "end 9000000000 games 0\n", "", 14, "cut short"},
        {"a NUL byte", "key a", std::string("key \0", 5), 13, "NUL"},
    };
    for (const Damage& c : cases) {
        std::string text = good;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        const auto read = ReadReplay(text);
        EXPECT_FALSE(read.replay) << c.what;
        EXPECT_EQ(read.line, c.line) << c.what << ": " << read.error;
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
    }
    // Cut anywhere, a replay is refused, never taken for a shorter one.
    for (std::size_t cut = 0; cut + 1 < good.size(); ++cut) {
        EXPECT_FALSE(ReadReplay(good.substr(0, cut)).replay) << "cut at " << cut;
    }
}

// A host call at every input and at the end; inputs handed over in order.
// The decimal reader stands in for std::from_chars: strtod must not let
// through what from_chars refuses (a sign, spaces, hex, words, overflow).
TEST(ReplayFile, DecimalsAreReadAsFromCharsReadsThem) {
    struct Case {
        const char* text;
        bool read;
        double value;
    };
    for (const Case& c : std::vector<Case>{{"0.33", true, 0.33},
                                           {"-2", true, -2},
                                           {"1e3", true, 1000},
                                           {"12.5", true, 12.5},
                                           {"", false, 0},
                                           {"+1", false, 0},
                                           {" 1", false, 0},
                                           {"1 ", false, 0},
                                           {"0x10", false, 0},
                                           {"inf", false, 0},
                                           {"nan", false, 0},
                                           {"1e999", false, 0},
                                           {"1.2.3", false, 0}}) {
        double value = 0;
        EXPECT_EQ(host::ReadNumber(c.text, value), c.read) << c.text;
        if (c.read) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ReplayPlayer, HandsEachInputOverAtItsTime) {
    Replay r = Base();
    r.inputs = {{1'000, Kind::MouseTo, 50, 60}, {1'000, Kind::Key, 0x1E, 'a'}, {5'000, Kind::Button, 1, 1}};
    r.end.at = 7'000;
    machine::Machine m;
    replay::Player player(r);
    EXPECT_EQ(player.Feed(m), 1'000);
    m.Spend(1'000);
    EXPECT_EQ(player.Feed(m), 5'000);
    EXPECT_EQ(m.Rodent().X(), 50);
    EXPECT_TRUE(m.Keys().HasKey());
    m.Spend(4'500);  // past the button's time: handed over late
    EXPECT_EQ(player.Feed(m), 7'000);
    EXPECT_EQ(player.FirstLate(), 2u);
    EXPECT_FALSE(player.AtEnd(m));
    m.Spend(1'500);
    EXPECT_TRUE(player.AtEnd(m));
    ASSERT_EQ(m.Inputs().size(), 3u);
    EXPECT_EQ(m.Inputs()[1], r.inputs[1]);
    EXPECT_EQ(m.Inputs()[2].at, 5'500);
}

}  // namespace

namespace {

TEST(ReplayWatch, FeedsAtMachineTimesPacesByItsSpeedAndEndsTheRun) {
    Replay r = Base();
    r.inputs = {{2'000, Kind::Key, 0x1E, 'a'}};
    r.end.at = 4'000;
    machine::Machine m;
    replay::Watch watch(r, 4.0, "ZIFRON I");
    EXPECT_EQ(watch.Paced(8'000), 2'000);  // four times as fast as real time
    EXPECT_EQ(watch.Feed(m), 2'000);
    m.Spend(2'000);
    EXPECT_EQ(watch.Feed(m), 4'000);
    EXPECT_TRUE(m.Keys().HasKey());
    m.Spend(2'000);
    watch.Feed(m);
    ASSERT_EQ(m.Inputs().size(), 2u);
    EXPECT_EQ(m.Inputs()[1].kind, Kind::End);  // the replay over, the run is asked to end
    EXPECT_FALSE(watch.Stopped());

    machine::Machine other;
    replay::Watch stopped(r, 1.0, "ZIFRON I");
    stopped.TogglePause();
    EXPECT_EQ(stopped.Title(), "ZIFRON I - replay, paused (Space: go on, Esc: stop)");
    stopped.Stop(other);
    EXPECT_TRUE(stopped.Stopped());
    EXPECT_EQ(other.Inputs().back().kind, Kind::End);
}

}  // namespace
