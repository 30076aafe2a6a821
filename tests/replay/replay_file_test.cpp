#include "replay/replay_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/number_text.h"
#include "machine/machine.h"
#include "replay/player.h"
#include "replay/replay_host.h"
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
        {"a NUL byte in a comment", "key a", std::string("# \0", 3), 13, "NUL"},
        {"a NUL byte after a wrong line", "key a", std::string("hop 3\n\0", 7), 13, "not an input of a replay"},
        {"an adapter past 255", "adapter 8", "adapter 256", 6, "0 to 255"},
        {"a start mode past 7f", "start-mode 03", "start-mode 80", 8, "up to 7f"},
        {"a speed below 0.01", "speed 1", "speed 0.0099", 7, "0.01 to 1000"},
        {"the read-only mark on an absent list", "highscores absent", "highscores absent read-only", 9, "one value"},
        {"a list of 65 537 bytes", "highscores absent", "highscores " + std::string(2 * 65'537, 'a'), 9, "hex bytes"},
        {"a line of the cap and a byte", "key a", "#" + std::string(replay::kMaxLineBytes, ' '), 13,
         "a line longer than 131136 bytes"},
        {"a quit code past 255", "key a", "quit 256", 13, "0 to 255"},
        {"an end's exit code past 255", "end 9000000000 games 0", "end 9000000000 games 0 exit 256", 14,
         "exit 0 to 255"},
        {"an exit without its code", "end 9000000000 games 0", "end 9000000000 games 0 exit", 14, "exit 0 to 255"},
        {"text straight after a quoted name", "end 9000000000 games 0", "end 9000000000 games 1 name \"AB\"C", 14,
         "straight after"},
        {"a wait a nanosecond past a day", "at 2000", "at 86399999000001\nwait 1", 13, "past a day"},
        {"two carriage returns after the result", "end 9000000000 games 0\n", "end 9000000000 games 1 x\r\r\n", 14,
         "carriage return"},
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
    EXPECT_EQ(ReadReplay(good.substr(0, good.find("seed"))).error, "the header ends early");
    // Cut anywhere, a replay is refused, never taken for a shorter one.
    for (std::size_t cut = 0; cut + 1 < good.size(); ++cut) {
        EXPECT_FALSE(ReadReplay(good.substr(0, cut)).replay) << "cut at " << cut;
    }
}

// What sits exactly at a cap or a bound is taken; a byte or a unit more is
// refused (those are rows of the table above).
TEST(ReplayFile, WhatIsExactlyAtACapIsTaken) {
    Replay r = Base();
    r.inputs = {{1000, Kind::MouseTo, 5, 6}, {2000, Kind::Key, 0x1E, 'a'}};
    const std::string good = WriteReplay(r);
    auto with = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Comment lines that make the whole text `size` bytes.
    auto padded = [&good](std::size_t size) {
        std::string text = good;
        while (text.size() < size) {
            const std::size_t line = std::min<std::size_t>(size - text.size(), 100'000);
            text += line == 1 ? std::string("\n") : "#" + std::string(line - 2, 'x') + "\n";
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a line of exactly the cap", with("key a\n", "key a\n#" + std::string(replay::kMaxLineBytes - 1, ' ') + "\n")},
        {"a list of exactly 65 536 bytes", with("highscores absent", "highscores " + std::string(2 * 65'536, 'b'))},
        {"a replay of exactly 4 MiB", padded(replay::kMaxReplayBytes)},
        {"the slowest speed", with("speed 1", "speed 0.01")},
        {"the fastest speed", with("speed 1", "speed 1000")},
        {"an end a day on", with("end 9000000000", "end 86400000000000")},
        {"an input at the end's time", with("at 2000", "at 9000000000")},
        {"two times alike", with("at 2000", "at 1000\nat 1000")},
        {"exit codes 0 and 255", with("key a\n", "key a\nquit 255\nquit 0\n")},
        {"line ends of CR LF",
         [&good] {
             std::string text;
             for (const char c : good) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return text;
         }()},
    };
    for (const Case& c : cases) {
        const auto read = ReadReplay(c.text);
        EXPECT_TRUE(read.replay) << c.what << ": line " << read.line << ": " << read.error;
    }
    ASSERT_EQ(cases[2].text.size(), 4u * 1024 * 1024);
    const auto tooLarge = ReadReplay(cases[2].text + "\n");
    EXPECT_EQ(tooLarge.line, 1);
    EXPECT_EQ(tooLarge.error, "larger than 4096 KiB");
    EXPECT_EQ(
        ReadReplay(with("highscores absent", "highscores " + std::string(2 * 65'536, 'b'))).replay->highscores->size(),
        65'536u);
    const auto crlf = ReadReplay(cases.back().text);
    ASSERT_TRUE(crlf.replay);
    EXPECT_EQ(*crlf.replay, r);
    EXPECT_EQ(replay::ReadReplayEnd(cases.back().text), r.end);

    // The input cap counts inputs: as many as it allows are taken.
    EXPECT_TRUE(ReadReplay(good, {.inputs = 2}).replay);
    const auto overInputs = ReadReplay(good, {.inputs = 1});
    EXPECT_EQ(overInputs.line, 13);
    EXPECT_EQ(overInputs.error, "more than 1 inputs");
}

// Quoted words escape the quote, the backslash and every byte outside
// printable ASCII, DEL too; reading them back undoes it or says what is wrong.
TEST(ReplayFile, QuotedWordsEscapeWhatIsNotPrintable) {
    struct Case {
        std::string bytes, quoted;
    };
    for (const Case& c : std::vector<Case>{{"", "\"\""},
                                           {" AZ~", "\" AZ~\""},
                                           {"\x1f", "\"\\x1f\""},
                                           {"\x7f", "\"\\x7f\""},
                                           {"\x80\xff", "\"\\x80\\xff\""},
                                           {"\"\\", "\"\\\"\\\\\""}}) {
        EXPECT_EQ(replay::Quoted(c.bytes), c.quoted) << c.quoted;
        std::vector<std::string> words;
        std::string error;
        ASSERT_TRUE(replay::SplitWords("name " + c.quoted, words, error)) << c.quoted << ": " << error;
        EXPECT_EQ(words, (std::vector<std::string>{"name", "\"" + c.bytes})) << c.quoted;
    }
    struct Bad {
        const char* line;
        const char* error;
    };
    for (const Bad& c : std::vector<Bad>{{"\"AB", "not closed"},
                                         {"\"AB\\", "not closed"},
                                         {"\"A\\q\"", "bad escape"},
                                         {"\"A\\xg1\"", "bad \\x escape"},
                                         {"\"A\"B", "straight after"}}) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(replay::SplitWords(c.line, words, error)) << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
    }
}

// How a playback's end differs from the recorded one, in the order a reader
// needs it: games, then the result, then the exit code, then the time.
TEST(ReplayFile, AnEndDiffersByWhatItFirstMisses) {
    const replay::ReplayEnd recorded{900, 2, "solved 3", 0};
    struct Case {
        const char* what;
        replay::ReplayEnd reached;
        const char* says;  // empty: the same end
    };
    const std::vector<Case> cases = {
        {"the same end", {900, 2, "solved 3", 0}, ""},
        {"one game less", {800, 1, "solved 2", 0}, "1 games ended, recorded 2"},
        {"another result", {800, 2, "solved 4", 1}, "the game ended as solved 4, recorded solved 3"},
        {"another exit code", {800, 2, "solved 3", 1}, "the run ended with code 1, recorded 0"},
        {"no exit code", {900, 2, "solved 3", std::nullopt}, "the run ended with code -, recorded 0"},
        {"another time", {800, 2, "solved 3", 0}, "ended at machine time 800 ns, recorded 900"},
    };
    for (const Case& c : cases) EXPECT_EQ(replay::EndDifference(recorded, c.reached), c.says) << c.what;
    // A game's replay names no exit code: whatever the run ends with is the same.
    EXPECT_EQ(replay::EndDifference({900, 2, "solved 3", std::nullopt}, {900, 2, "solved 3", 4}), "");
    EXPECT_EQ(replay::EndDifference({900, 0, "", std::nullopt}, {900, 0, "", std::nullopt}), "");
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

// Whole numbers: short ones are read at once, long ones by std::from_chars;
// both take the same forms.
TEST(ReplayFile, WholeNumbersAreReadAsFromCharsReadsThem) {
    struct Case {
        const char* text;
        std::optional<long long> asInt, asUnsignedChar, asLong;
    };
    const std::optional<long long> no;
    for (const Case& c : std::vector<Case>{{"0", 0, 0, 0},
                                           {"007", 7, 7, 7},
                                           {"99", 99, 99, 99},
                                           {"255", 255, 255, 255},
                                           {"256", 256, no, 256},
                                           {"-5", -5, no, -5},
                                           {"-0", 0, no, 0},
                                           {"999999999", 999999999, no, 999999999},
                                           {"2147483647", 2147483647, no, 2147483647},
                                           {"2147483648", no, no, 2147483648},
                                           {"123456789012345678", no, no, 123456789012345678},
                                           {"9223372036854775808", no, no, no},
                                           {"", no, no, no},
                                           {"-", no, no, no},
                                           {"+1", no, no, no},
                                           {" 1", no, no, no},
                                           {"1 ", no, no, no},
                                           {"1a", no, no, no},
                                           {"0x10", no, no, no}}) {
        int i = 0;
        unsigned char u = 0;
        long long l = 0;
        EXPECT_EQ(host::ReadNumber(c.text, i), c.asInt.has_value()) << c.text;
        if (c.asInt) {
            EXPECT_EQ(i, *c.asInt) << c.text;
        }
        EXPECT_EQ(host::ReadNumber(c.text, u), c.asUnsignedChar.has_value()) << c.text;
        if (c.asUnsignedChar) {
            EXPECT_EQ(u, *c.asUnsignedChar) << c.text;
        }
        EXPECT_EQ(host::ReadNumber(c.text, l), c.asLong.has_value()) << c.text;
        if (c.asLong) {
            EXPECT_EQ(l, *c.asLong) << c.text;
        }
    }
}

TEST(ReplayPlayer, HandsEachInputOverAtItsTime) {
    Replay r = Base();
    r.inputs = {{1'000, Kind::MouseTo, 50, 60},
                {1'000, Kind::Key, 0x1E, 'a'},
                {5'000, Kind::Button, 1, 1},
                {5'200, Kind::Button, 1, 0}};
    r.end.at = 7'000;
    machine::Machine m;
    replay::Player player(r);
    EXPECT_EQ(player.Feed(m), 1'000);
    m.Spend(1'000);
    EXPECT_EQ(player.Feed(m), 5'000);
    EXPECT_EQ(m.Rodent().X(), 50);
    EXPECT_TRUE(m.Keys().HasKey());
    m.Spend(4'500);  // past both button times: handed over late
    EXPECT_EQ(player.Feed(m), 7'000);
    EXPECT_EQ(player.FirstLate(), 2u);
    EXPECT_FALSE(player.AtEnd(m));
    m.Spend(1'500);
    EXPECT_TRUE(player.AtEnd(m));
    ASSERT_EQ(m.Inputs().size(), 4u);
    EXPECT_EQ(m.Inputs()[1], r.inputs[1]);
    EXPECT_EQ(m.Inputs()[2].at, 5'500);
}

// The replay's host: a playback past its bound is stopped there and neither
// end call comes; one that gets to its end tells each end call once.
TEST(ReplayHost, StopsAtItsBoundOrTellsTheEndOnce) {
    Replay r = Base();
    r.inputs = {{1'000, Kind::Key, 0x1E, 'a'}, {3'000, Kind::End, 255, 0}};
    r.end.at = 10'000;
    int ends = 0, lastInputs = 0;
    auto count = [](int& n) { return [&n](machine::Machine&) { ++n; }; };

    machine::Machine stopped;
    replay::ReplayHost bounded(r, {}, count(ends), count(lastInputs));
    bounded.StopAt(1'000);
    EXPECT_EQ(bounded.Sync(stopped), 1'000);
    stopped.Spend(1'000);
    EXPECT_EQ(bounded.Sync(stopped), std::numeric_limits<machine::Nanoseconds>::max());
    EXPECT_TRUE(bounded.Stopped());
    EXPECT_FALSE(bounded.EndReached());
    bounded.Finish(stopped);
    EXPECT_EQ(ends + lastInputs, 0);
    EXPECT_EQ(stopped.Inputs().back().kind, Kind::End);

    Replay played = r;
    played.inputs.pop_back();
    machine::Machine m;
    replay::ReplayHost host(played, {}, count(ends), count(lastInputs));
    EXPECT_EQ(host.Sync(m), 1'000);
    m.Spend(10'000);
    EXPECT_EQ(host.Sync(m), std::numeric_limits<machine::Nanoseconds>::max());
    host.Finish(m);
    EXPECT_TRUE(host.EndReached());
    EXPECT_FALSE(host.Stopped());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(lastInputs, 1);

    // A recorded end of the run is the last input: told before it is handed over.
    machine::Machine closed;
    lastInputs = 0;
    replay::ReplayHost closing(r, {}, count(ends), count(lastInputs));
    closing.Sync(closed);
    closed.Spend(1'000);
    closing.Sync(closed);
    EXPECT_EQ(lastInputs, 0);
    closed.Spend(2'000);
    closing.Sync(closed);
    EXPECT_EQ(lastInputs, 1);
    EXPECT_EQ(closed.Inputs().back().kind, Kind::End);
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
