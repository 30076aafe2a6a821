// solves.csv as anyone may have left it: what reads, and what is left out.
#include <gtest/gtest.h>

#include <string>

#include "progress/solves_file.h"

namespace {

using progress::ReadSolves;

const std::string kLine = "1,2027-01-03 17:30:00,2027-01-03_17-30-00.zifron-replay,2,42:785+:5.38:0 17:527+:0.5:3\r\n";

TEST(SolvesFile, AGameWrittenReadsBack) {
    progress::KeptGame kept{{"2027-01-03 17:30:00",
                             {{42, {7, 8, 5}, '+', 5.38, 0}, {2, {3, 1, 1}, '-', 0.5, 3}, {9, {1, 1, 8}, '+', 10, 0}},
                             2},
                            "2027-01-03_17-30-00.zifron-replay"};
    const std::string line = progress::SolvesLine(kept);
    EXPECT_EQ(line,
              "1,2027-01-03 17:30:00,2027-01-03_17-30-00.zifron-replay,2,42:785+:5.38:0 2:311-:0.5:3 9:118+:10:0\r\n");
    const auto read = ReadSolves(std::string(progress::kSolvesHeader) + "\r\n" + line + line);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].replay, kept.replay);
    EXPECT_EQ(read[0].game.date, kept.game.date);
    EXPECT_EQ(read[0].game.wrongAfter, 2);
    EXPECT_EQ(read[0].game, kept.game);
    const progress::Solve& s = read[0].game.solves[1];
    EXPECT_EQ(s.target, 2);
    EXPECT_EQ(s.digits, (std::array{3, 1, 1}));
    EXPECT_EQ(s.sign, '-');
    EXPECT_DOUBLE_EQ(s.seconds, 0.5);
    EXPECT_EQ(s.wrongBefore, 3);
    // A game without a solve, given up at once.
    kept.game.solves.clear();
    EXPECT_EQ(ReadSolves(progress::SolvesLine(kept)).size(), 1u);
}

TEST(SolvesFile, LinesThatDoNotReadAreLeftOut) {
    std::string solves61;
    for (int i = 0; i < 61; ++i) solves61 += (i ? " " : "") + std::string("42:785+:5.38:0");
    const struct {
        const char* why;
        std::string line;
    } cases[] = {
        {"another version", "2" + kLine.substr(1)},
        {"no version", kLine.substr(2)},
        {"a date that is not one", "1,2027-01-03,x,0,\r\n"},
        {"a name with a slash", "1,2027-01-03 17:30:00,../x,0,\r\n"},
        {"a digit 0", "1,2027-01-03 17:30:00,x,0,42:705+:5.38:0\r\n"},
        {"target 61", "1,2027-01-03 17:30:00,x,0,61:785+:5.38:0\r\n"},
        {"no sign", "1,2027-01-03 17:30:00,x,0,42:7855:5.38:0\r\n"},
        {"negative seconds", "1,2027-01-03 17:30:00,x,0,42:785+:-1:0\r\n"},
        {"seconds beyond an hour", "1,2027-01-03 17:30:00,x,0,42:785+:3601:0\r\n"},
        {"a number with a tail", "1,2027-01-03 17:30:00,x,0,42:785+:5.38x:0\r\n"},
        {"an exponent", "1,2027-01-03 17:30:00,x,0,42:785+:1e1:0\r\n"},
        {"four decimals", "1,2027-01-03 17:30:00,x,0,42:785+:5.3801:0\r\n"},
        {"a year before 1970", "1,0227-01-03 17:30:00,x,0,\r\n"},
        {"a field too many", "1,2027-01-03 17:30:00,x,0,,\r\n"},
        {"a solve cut short", "1,2027-01-03 17:30:00,x,0,42:785+:5.38\r\n"},
        {"more solves than a game has", "1,2027-01-03 17:30:00,x,0," + solves61 + "\r\n"},
        {"a line too long", "1,2027-01-03 17:30:00," + std::string(5000, 'x') + ",0,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto read = ReadSolves(kLine + c.line + kLine);
        EXPECT_EQ(read.size(), 2u);
    }
    // A last line cut off on the way to the disk, and the start of a file's tail.
    EXPECT_EQ(ReadSolves(kLine + kLine.substr(0, 30)).size(), 1u);
    EXPECT_EQ(ReadSolves(kLine.substr(20) + kLine).size(), 1u);
    EXPECT_TRUE(ReadSolves("").empty());
}

}  // namespace
