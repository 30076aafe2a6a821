// Replays through the real binary: a recorded run played back headless to the
// same state line, against the list it started with and without touching the
// player's own; and --verify on good and spoilt replays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_zifron.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Lines;
using testing_support::Members;
using testing_support::PlayDirectory;
using testing_support::RunZifron;

// Start, three picks, the pause button, N: the game ends; the state, then the window is closed.
const char* const kGame =
    "wait 3000\nclick 320 105\nwait 2000\nclick 100 100\nwait 500\nclick 30 40\nwait 300\nmove 40 3\n"
    "click 80 40\nwait 300\nclick 130 40\nwait 300\nclick 590 450\nwait 1000\nkey n\nwait 1500\nstate\nquit\n";

// Ten entries of 25 seconds each, all named OLDTIMER.
std::string OldList() {
    // Each record is exactly 27 bytes, and both replace calls keep it so: the length byte 8 and
    // the eight letters of OLDTIMER take the place of 9 zero bytes, and the six bytes of the time
    // go to positions 21 to 26. The second call passes its length because the bytes hold zeros,
    // which would end a plain C string early.
    std::string list;
    for (int k = 0; k < 10; ++k) {
        std::string record(27, '\0');
        record.replace(0, 9, "\x08OLDTIMER");
        const unsigned char seconds[6] = {0x85, 0, 0, 0, 0, 0x48};
        record.replace(21, 6, reinterpret_cast<const char*>(seconds), 6);
        list += record;
    }
    return list;
}

// Records one game before each test and keeps it in two forms: the files in `recording`, and the
// text in `replay` for the tests to copy or spoil. The `player` directory starts without that
// game's list, so what a playback there knows of the list has to come out of the replay.
class Replays : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, closed at the end of this statement, so the list is complete
        // on disk before the program starts and reads it.
        std::ofstream(recording.Path() / "zifron1.dat", std::ios::binary) << OldList();
        // Seed and clock are fixed so that the recording is the same each time; the tests below
        // rely on that for seed 11, the input number and the result of the game. Exit code 255 is
        // what a run ended by the script's `quit` gives, not a failure.
        const auto run = RunZifron(
            recording.Path(), kGame,
            {"--seed", "11", "--clock", "08:30:00", "--record", "game.zifron-replay", "--state", "game.state"});
        ASSERT_EQ(run.exitCode, 255) << run.err;
        replay = recording.Read("game.zifron-replay");
        ASSERT_NE(replay, "");
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(player.Path() / name, std::ios::binary) << text;
    }

    PlayDirectory recording, player;
    std::string replay;
};

TEST_F(Replays, PlayBackToTheSameStateAgainstTheRecordedList) {
    // Deliberately not in the form of a list: a playback that read it could not show OLDTIMER, and
    // one that wrote a list would change these bytes.
    const std::string theirOwn = "the player's own list, not a list at all";
    Write("zifron1.dat", theirOwn);
    Write("game.zifron-replay", replay);
    const auto run = RunZifron(player.Path(), "", {"--replay", "game.zifron-replay", "--state", "replay.state"});
    EXPECT_EQ(run.exitCode, 255) << run.err;
    EXPECT_EQ(run.err, "");

    const auto recorded = Lines(recording.Read("game.state"));
    const auto replayed = Lines(player.Read("replay.state"));
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(replayed.size(), 1u);
    // `got` is not const because looking up a name it lacks inserts an empty value. A missing
    // member therefore shows up as a wrong value in the loop, and the size comparison after it
    // finds members that only the playback has. The demand for more than 15 keeps two nearly empty
    // state lines from passing as equal.
    const auto want = Members(recorded[0]);
    auto got = Members(replayed[0]);
    EXPECT_GT(want.size(), 15u);
    for (const auto& [name, value] : want) EXPECT_EQ(got[name], value) << name;
    EXPECT_EQ(got.size(), want.size());
    EXPECT_NE(got["highscores"].find("OLDTIMER"), std::string::npos) << "played against another list";
    EXPECT_EQ(got["gameOver"], "0");

    EXPECT_EQ(player.Read("zifron1.dat"), theirOwn);
    // The whole set of names is compared, so a temporary file or a second list left by the
    // playback fails the test. Sorting is needed since a directory iterator promises no order.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(player.Path())) {
        if (entry.path().extension() != ".ico") files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"game.zifron-replay", "replay.state", "script.txt", "zifron1.dat"}));
}

// One way to damage a replay: the first occurrence of `from` is replaced by `to`, and the verdict
// must then contain `says`.
struct Spoilt {
    const char* what;
    std::string from, to;  // in the replay's text
    std::string says;
};

// A file name is bytes: those that are not UTF-8 must still make valid JSON.
TEST_F(Replays, VerifyAsJsonWritesAnyFileNameAsValidJson) {
    const struct {
        std::string name, member;
    } cases[] = {
        {"spiel-\xc3\xa4.zifron-replay", "\"spiel-\xc3\xa4.zifron-replay\""},  // UTF-8 as it is
        {"g\xe9me\xff.zifron-replay", "\"g\\ufffdme\\ufffd.zifron-replay\""},
        {"cut\xe2\x82.zifron-replay", "\"cut\\ufffd\\ufffd.zifron-replay\""},
        {"tab\tquote\".zifron-replay", "\"tab\\u0009quote\\\".zifron-replay\""},
    };
    for (const auto& c : cases) {
        std::ofstream(recording.Path() / c.name, std::ios::binary) << replay;
        const auto told = RunZifron(recording.Path(), "", {"--verify", "--json", c.name});
        EXPECT_EQ(told.exitCode, 0) << told.err;
        ASSERT_EQ(Lines(told.out).size(), 1u) << told.out;
        EXPECT_EQ(Members(Lines(told.out)[0])["file"], c.member);
    }
}

TEST_F(Replays, VerifySaysHowTheGameEndedAndWhetherItRanAsRecorded) {
    const auto good = RunZifron(recording.Path(), "", {"--verify", "game.zifron-replay"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, "game.zifron-replay: solved 0, average -, rank -: consistent\n");
    const auto told = RunZifron(recording.Path(), "", {"--verify", "--json", "game.zifron-replay"});
    EXPECT_EQ(told.exitCode, 0) << told.err;
    ASSERT_EQ(Lines(told.out).size(), 1u) << told.out;
    auto fields = Members(Lines(told.out)[0]);
    EXPECT_EQ(fields["file"], "\"game.zifron-replay\"");
    EXPECT_EQ(fields["consistent"], "true");
    EXPECT_EQ(fields["reason"], "null");
    EXPECT_EQ(fields["seed"], "11");
    EXPECT_EQ(fields["speed"], "1");
    EXPECT_EQ(fields["games"], "1");
    const std::string results = fields["results"];
    EXPECT_EQ(results.substr(0, results.find(",\"deal\":")),
              "[{\"language\":\"english\",\"solved\":0,\"average\":null,\"rank\":null,\"name\":null,"
              "\"ended\":\"pause\"");
    EXPECT_EQ(replay.substr(replay.rfind("end ")).rfind("end " + fields["machineNanoseconds"] + " ", 0), 0u);

    // The time of a move in the play loop, which polls the mouse without pause.
    const auto at = replay.rfind("\nat ", replay.find("\nmove 40 3\n")) + 4;
    const std::string time = replay.substr(at, replay.find('\n', at) - at);
    const std::string endLine = replay.substr(replay.rfind("end "));
    const std::string endTime = endLine.substr(4, endLine.find(' ', 4) - 4);
    const std::vector<Spoilt> cases = {
        {"an input moved by a nanosecond", "\nat " + time + "\n", "\nat " + std::to_string(std::stoll(time) + 1) + "\n",
         "inconsistent: ended differently than recorded: input 10 came later than recorded"},
        {"the N at the pause prompt left out", "key n\n", "",
         "ended differently than recorded: 0 games ended, recorded 1"},
        {"a game more than it had", " games 1 ", " games 2 ",
         "ended differently than recorded: 1 games ended, recorded 2"},
        {"cut short", endLine, "", "inconsistent: unreadable: line "},
        {"another version", "program ", "program 0.", "inconsistent: recorded by zifron 0."},
        {"input after the end", endLine, endLine + "key a\n", "inconsistent: unreadable: line "},
        {"other pictures", "pictures ", "pictures 0", "unreadable: line 3: pictures: expected 16 hex digits"},
        {"the end a nanosecond late", "end " + endTime + " ", "end " + std::to_string(std::stoll(endTime) + 1) + " ",
         "ended differently than recorded: ended at machine time " + endTime + " ns"},
        {"the end a nanosecond early", "end " + endTime + " ", "end " + std::to_string(std::stoll(endTime) - 1) + " ",
         "ended differently than recorded: ended at machine time " + endTime + " ns, recorded"},
        {"another exit code", " exit 255", " exit 0", "ended differently than recorded: the run ended with code 255"},
        {"another result", " solved 0 ", " solved 7 ",
         "ended differently than recorded: the game ended as language 2 solved 0 average - rank - name \"\", "
         "recorded language 2 solved 7"},
        // Raw bytes in the name: a carriage return and a terminal's escape.
        {"a name that would end the line", " name \"\"", " name \"\r: consistent\x1b[2J\"",
         "recorded language 2 solved 0 average - rank - name \"\\x0d: consistent\\x1b[2J\""},
        {"a hex speed", "speed 1\n", "speed 0x1p0\n", "unreadable: line 7: speed: expected 0.01 to 1000"},
        {"a name of 20 characters", " name \"\"", " name \"" + std::string(20, 'N') + "\"",
         "recorded language 2 solved 0 average - rank - name \"" + std::string(20, 'N') + "\""},
        {"a name of 21 characters", " name \"\"", " name \"" + std::string(21, 'N') + "\"",
         "unreadable: line " + std::to_string(std::count(replay.begin(), replay.end(), '\n')) +
             ": end: a name has at most 20 characters"},
    };
    for (const Spoilt& c : cases) {
        std::string text = replay;
        const auto where = text.find(c.from);
        ASSERT_NE(where, std::string::npos) << c.what;
        text.replace(where, c.from.size(), c.to);
        Write("spoilt.zifron-replay", text);
        const auto run = RunZifron(player.Path(), "", {"--verify", "spoilt.zifron-replay"});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.what << ": " << run.out;
        EXPECT_EQ(Lines(run.out).size(), 1u) << c.what << ": " << run.out;
        const auto json = RunZifron(player.Path(), "", {"--verify", "--json", "spoilt.zifron-replay"});
        EXPECT_EQ(json.exitCode, 1) << c.what;
        ASSERT_EQ(Lines(json.out).size(), 1u) << c.what << ": " << json.out;
        auto members = Members(Lines(json.out)[0]);
        EXPECT_EQ(members["consistent"], "false") << c.what;
        // The same reason as the line gives, as a JSON string.
        const std::string line = Lines(run.out)[0];
        std::string quoted = "\"";
        for (const char ch : line.substr(line.find("inconsistent: ") + 14)) {
            quoted += ch == '\\' || ch == '"' ? std::string("\\") + ch : std::string(1, ch);
        }
        EXPECT_EQ(members["reason"], quoted + "\"") << c.what;
    }

    // The pictures of the directory it is checked in are not those it was recorded with.
    Write("spoilt.zifron-replay", replay);
    std::ofstream(player.Path() / "exit.ico", std::ios::app) << "x";
    const auto pictures = RunZifron(player.Path(), "", {"--verify", "spoilt.zifron-replay"});
    EXPECT_EQ(pictures.exitCode, 1);
    EXPECT_EQ(pictures.out, "spoilt.zifron-replay: inconsistent: recorded with other pictures than these\n");
    const auto missing = RunZifron(player.Path(), "", {"--verify", "nothing.zifron-replay"});
    EXPECT_EQ(missing.out, "nothing.zifron-replay: inconsistent: unreadable: cannot open the file\n");
}

}  // namespace
