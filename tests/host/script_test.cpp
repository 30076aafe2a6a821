#include "host/headless/script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/cp437.h"
#include "host/headless/headless_host.h"
#include "host/options.h"

namespace {

using namespace host;

TEST(Script, CommandsExpandIntoActions) {
    ParsedLine click = ParseScriptLine("click 100 200");
    // ASSERT rather than EXPECT: the lines below index the vector and would read past its end if
    // it were shorter.
    ASSERT_EQ(click.actions.size(), 5u);
    EXPECT_EQ(std::get<MoveTo>(click.actions[0]).x, 100);
    EXPECT_TRUE(std::get<Button>(click.actions[1]).down);
    EXPECT_EQ(std::get<Wait>(click.actions[2]).milliseconds, 60);
    EXPECT_FALSE(std::get<Button>(click.actions[3]).down);

    // Five characters give ten actions, a key and then a wait for each: '#', the fourth character,
    // is at index 6 and the wait after '1' at index 9.
    ParsedLine text = ParseScriptLine("text Hi #1");
    ASSERT_EQ(text.actions.size(), 10u);  // the '#' is typed, not a comment
    EXPECT_EQ(std::get<Key>(text.actions[0]).stroke.character, 'H');
    // 0x23 is the H key itself; upper and lower case share it.
    EXPECT_EQ(std::get<Key>(text.actions[0]).stroke.scanCode, 0x23);
    EXPECT_EQ(std::get<Key>(text.actions[6]).stroke.character, '#');
    EXPECT_EQ(std::get<Wait>(text.actions[9]).milliseconds, 40);

    EXPECT_EQ(std::get<Key>(ParseScriptLine("key F1").actions[0]).stroke.scanCode, 0x3B);
    EXPECT_EQ(std::get<Key>(ParseScriptLine("key enter").actions[0]).stroke.character, 13);
    // The script is UTF-8, so the two bytes C3 A4 must arrive as the single code page 437 byte
    // 0x84.
    EXPECT_EQ(std::get<Key>(ParseScriptLine("key \xC3\xA4").actions[0]).stroke.character, 0x84);  // ä
    EXPECT_EQ(std::get<Button>(ParseScriptLine("down right").actions[0]).mask, 2);
    // After move a '#' does start a comment, unlike in the text command above.
    EXPECT_EQ(std::get<Move>(ParseScriptLine("move -3 4  # comment").actions[0]).dx, -3);
    EXPECT_TRUE(ParseScriptLine("   # just a comment").actions.empty());
    EXPECT_TRUE(ParseScriptLine("").error.empty());
}

TEST(Script, BadLinesSayWhy) {
    // Covers missing, negative, malformed and surplus arguments as well as unknown names. "wait
    // 1x" must fail as a whole instead of being read as 1.
    for (const char* line : {"wait", "wait -1", "wait 1x", "moveto 1", "click a b", "down sideways", "key NoSuchKey",
                             "state now", "fly 1 2", "screenshot"}) {
        const ParsedLine parsed = ParseScriptLine(line);
        EXPECT_FALSE(parsed.error.empty()) << line;
        // A bad line yields no actions at all, so no half of a command can run.
        EXPECT_TRUE(parsed.actions.empty()) << line;
    }
}

TEST(Options, ParseValuesAndRejectBadOnes) {
    const ParseResult good = ParseOptions({"--headless", "--seed", "42", "--clock", "23:59:30", "--adapter", "none",
                                           "--start-mode", "12", "--console", "cp437"});
    ASSERT_EQ(good.error, "");
    EXPECT_TRUE(good.options.headless);
    EXPECT_EQ(*good.options.seed, 42u);
    EXPECT_EQ(*good.options.clock, (23 * 3600 + 59 * 60 + 30) * 1'000'000'000LL);
    EXPECT_FALSE(good.options.adapter);
    EXPECT_EQ(good.options.startMode, 0x12);
    EXPECT_TRUE(good.options.consoleCp437);
    for (const std::vector<std::string>& verify : std::vector<std::vector<std::string>>{
             {"--verify", "--json", "game.zifron-replay"}, {"--verify", "game.zifron-replay", "--json"}}) {
        const ParseResult json = ParseOptions(verify);
        ASSERT_EQ(json.error, "") << verify[1];
        EXPECT_EQ(json.options.verify, "game.zifron-replay");
        EXPECT_TRUE(json.options.json);
    }
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--frobnicate"},
                                               {"--seed"},
                                               {"--seed", "-1"},
                                               {"--clock", "25:00:00"},
                                               {"--adapter", "vga"},
                                               {"--start-mode", "zz"},
                                               {"--scale", "0"},
                                               {"--mouse", "trackball"},
                                               {"--speed", "fast"},
                                               {"--json"},
                                               {"stray"},
                                               {"--verify", "a", "--record", "b"}}) {
        EXPECT_NE(ParseOptions(bad).error, "") << bad[0];
    }
}

TEST(Cp437, GermanLettersBothWays) {
    // Four single bytes become four two-byte UTF-8 sequences: ä, ö, Ö and ß.
    EXPECT_EQ(Cp437ToUtf8("\x84\x94\x99\xE1"), "\xC3\xA4\xC3\xB6\xC3\x96\xC3\x9F");
    EXPECT_EQ(UnicodeToCp437(U'\u00DF'), 0xE1);
    EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // no euro sign in code page 437
}

TEST(HeadlessHost, ReadsALineOnlyWhenTheOnesBeforeAreUsedUp) {
    std::istringstream script("key a\nwait 100\nkey b\nstate\n");
    std::FILE* state = std::tmpfile();
    // The callback supplies the program's own part of a state line, here "x":1, which is looked
    // for in the output below.
    HeadlessHost headless(&script, state, false, [] { return std::string("\"x\":1"); });
    machine::Machine m({}, &headless);
    m.Spend(1);
    EXPECT_EQ(m.Keys().Count(), 1);  // "key b" waits behind the 100 ms
    // Ends just short of the 100 ms wait; the further 2 ms below cross it and let "key b" through.
    m.Delay(99);
    EXPECT_EQ(m.Keys().Count(), 1);
    m.Delay(2);
    EXPECT_EQ(m.Keys().Count(), 2);
    // The same stream was just written to, and C requires a reposition before it may be read.
    std::rewind(state);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, state), nullptr);
    // A result of 0 means the line begins with this text. The time is 100, when the wait ran out,
    // and not the 101 ms at which the test looks.
    EXPECT_EQ(std::string(line).find("{\"t\":100,\"mode\":3,"), 0u) << line;
    EXPECT_NE(std::string(line).find("\"x\":1,\"tones\":[]}"), std::string::npos) << line;
    std::fclose(state);
}

TEST(HeadlessHost, EndOfScriptEndsTheRunOnceTypedKeysAreRead) {
    std::istringstream script("key n\n");
    HeadlessHost headless(&script, stderr, false, {});
    machine::Machine m({}, &headless);
    m.Spend(1);
    // No ProgramEnd may come here although the script is exhausted: a key in the buffer keeps the
    // run alive.
    m.Spend(5 * machine::kMillisecond);  // the key still waits: the run goes on
    // Taking the key empties the buffer, which is what lets the next Spend throw.
    EXPECT_EQ(m.TextConsole().ReadKey(), 'n');
    EXPECT_THROW(m.Spend(5 * machine::kMillisecond), machine::ProgramEnd);
}

}  // namespace
