/*
 * Checks how the highscore list travels between the global table and its file: the exact bytes
 * saved, what loading makes of missing, short or damaged files, and what a failed save leaves
 * behind. A ListRun supplies a temporary directory, a simulated machine and an empty table. Tests
 * fill the table with SetList or the file with WriteBytes, call LoadHighscores or SaveHighscores,
 * and compare through Shown, ReadBytes and the console text. A save writes the whole list to a
 * second file and renames it over the first, so the old list must survive a failure at any of the
 * points tried here.
 */
#include "scores/highscore_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "display/messages.h"
#include "scores/scores_support.h"
#include "support/recording_host.h"

namespace {

using scores::highscores;
using scores_test::Bytes;
using scores_test::ReadBytes;
using scores_test::WriteBytes;
using List = std::vector<std::pair<std::string, double>>;

// Spelled out rather than taken from scores::kHighscoreFile, so a change of the name on disk makes
// these tests fail.
constexpr const char* kFile = "zifron1.dat";
const std::string kSaveFailed = "HIGHSCORE COULD NOT BE SAVED\r\n";

struct ListRun {
    scores_test::TempDirectory dir;
    testing_support::RecordingHost host;
    machine::Machine m{machine::Settings{}, &host};
    machine::UseMachine use{m};

    ListRun() {
        display::language = 2;
        // An empty table, not the built-in one, so that a built-in list seen later must have been
        // put there by the code under test.
        highscores = {};
    }
};

// The times are compared as doubles without tolerance, which works because the lists in these
// tests use times that a Real48 holds exactly.
List Shown() {
    List list;
    for (int k = 1; k <= 10; ++k) {
        list.emplace_back(std::string(scores::NameText(highscores[k].name)), scores::FromReal48(highscores[k].seconds));
    }
    return list;
}

List BuiltIn() {
    List list;
    for (int k = 1; k <= 10; ++k) list.emplace_back("QUIRNBAK" + std::to_string(k), 20 * k + 5);
    return list;
}

// The table counts from 1 and the list from 0; the list must have at least ten entries.
void SetList(const List& list) {
    for (int k = 1; k <= 10; ++k) {
        scores::SetName(highscores[k].name, list[static_cast<std::size_t>(k - 1)].first);
        highscores[k].seconds = scores::ToReal48(list[static_cast<std::size_t>(k - 1)].second);
    }
}

// One record as the file holds it; `nameBytes` are the 20 bytes after the length.
Bytes Record(std::uint8_t length, std::string nameBytes, double seconds) {
    nameBytes.resize(20, '\0');
    // A record is 1 length byte, 20 name bytes and 6 bytes of Real48 time, so the time starts at
    // offset 21 and ten records make 270 bytes.
    Bytes record(27);
    record[0] = length;
    std::copy(nameBytes.begin(), nameBytes.end(), record.begin() + 1);
    const auto time = scores::ToReal48(seconds).bytes;
    std::copy(time.begin(), time.end(), record.begin() + 21);
    return record;
}

// Times that a Real48 holds exactly.
const List kPlayed = {{"ABCDEFGHIJKLMNOPQRST", 0.5},
                      {"\xe1\x81 !", 10.75},
                      {"XY", 10.75},
                      {"QUIRNBAK1", 25},
                      {"A.B", 33277.875},
                      {"NEW", 1e6},
                      {"LONG NAME WITH SPACE", 1.5e7},
                      {"ZZ", 2e7},
                      {"YY", 3e8},
                      {"XX", 1.25e9}};

TEST(HighscoreFile, TheBuiltInListIsSavedAs270Bytes) {
    ListRun run;
    scores::LoadHighscores();  // there is no file
    EXPECT_EQ(Shown(), BuiltIn());
    scores::SaveHighscores();
    const auto file = ReadBytes(kFile);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 270u);
    // Written out by hand as a check that does not depend on Record: length 9, nine letters,
    // eleven zeros, then the time. 0x85 scales by 16 and 0x48 adds 72/128 to 1, so 16 * 1.5625 =
    // 25 seconds.
    const Bytes first{0x09, 0x51, 0x55, 0x49, 0x52, 0x4E, 0x42, 0x41, 0x4B, 0x31, 0, 0, 0,   0,
                      0,    0,    0,    0,    0,    0,    0,    0x85, 0,    0,    0, 0, 0x48};
    EXPECT_EQ(Bytes(file->begin(), file->begin() + 27), first);
    // The tenth record starts at 9 * 27 = 243.
    EXPECT_EQ(Bytes(file->begin() + 243, file->end()), Record(10, "QUIRNBAK10", 205));
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{kFile});
    EXPECT_EQ(run.host.console, "");
}

TEST(HighscoreFile, ASavedListReplacesTheOldFileAndLoadsBackTheSame) {
    ListRun run;
    // Longer than a list and full of other bytes: if the save wrote over the old file in place, 30
    // of them would remain at the end.
    WriteBytes(kFile, Bytes(300, 0x77));
    SetList(kPlayed);
    scores::SaveHighscores();
    EXPECT_EQ(ReadBytes(kFile)->size(), 270u);
    const scores::HighscoreTable saved = highscores;
    scores::SetDefaultHighscores();
    scores::LoadHighscores();
    EXPECT_EQ(Shown(), kPlayed);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(highscores[k].seconds.bytes, saved[k].seconds.bytes);
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{kFile});
    EXPECT_EQ(run.host.console, "");
}

// Loading cuts a length of 25 down to 20, ignores bytes after the name or after the tenth record,
// and sorts by time. The sort must be stable: ANN and BOB both have 10 seconds and keep the order
// they had in the file.
TEST(HighscoreFile, LoadingMendsOddRecordsWithoutWritingTheFile) {
    ListRun run;
    const std::vector<Bytes> records = {Record(4, "JOHN", 30),
                                        Record(3, "ANNSTALE BYTES", 10),         // stale bytes after the name
                                        Record(25, "ABCDEFGHIJKLMNOPQRST", 20),  // too long a length
                                        Record(3, "BOB", 10),                    // ties with ANN, came later
                                        Record(0, "", 40),
                                        Record(2, "EV", 5),
                                        Record(2, "K7", 60),
                                        Record(2, "K8", 70),
                                        Record(2, "K9", 80),
                                        Record(3, "K10", 90)};
    Bytes file;
    for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
    file.insert(file.end(), 30, 0xEE);  // past the tenth record
    WriteBytes(kFile, file);

    scores::LoadHighscores();
    const List sorted = {{"EV", 5},    {"ANN", 10}, {"BOB", 10}, {"ABCDEFGHIJKLMNOPQRST", 20},
                         {"JOHN", 30}, {"", 40},    {"K7", 60},  {"K8", 70},
                         {"K9", 80},   {"K10", 90}};
    EXPECT_EQ(Shown(), sorted);
    EXPECT_EQ(ReadBytes(kFile), file);

    // The mended list reaches the disk only with a save. ANN is then second, at offset 27, with
    // zeros where the stale bytes were; the long name is fourth, at 81, with its length now 20.
    scores::SaveHighscores();
    const Bytes saved = *ReadBytes(kFile);
    EXPECT_EQ(Bytes(saved.begin() + 27, saved.begin() + 54), Record(3, "ANN", 10));
    EXPECT_EQ(Bytes(saved.begin() + 81, saved.begin() + 108), Record(20, "ABCDEFGHIJKLMNOPQRST", 20));
}

// The lengths run past 270 on purpose. A shorter file cannot hold ten records and gives the
// built-in list, while a longer one is taken as it is, and its random bytes must still come out as
// ten sorted entries with valid name lengths. The fixed seed makes a failure repeatable.
TEST(HighscoreFile, GarbageOfEveryLengthGivesTenSortedEntries) {
    ListRun run;
    std::mt19937 random(270);
    for (std::size_t length = 0; length <= 300; ++length) {
        Bytes garbage(length);
        for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
        WriteBytes(kFile, garbage);
        // Clears what the previous length loaded, so that each load has to fill the table itself.
        highscores = {};
        scores::LoadHighscores();
        for (int k = 1; k <= 10; ++k) {
            EXPECT_LE(highscores[k].name.length, 20) << length;
            if (k < 10) {
                // Asks that no entry is less than the one before it, which lets equal times pass.
                EXPECT_FALSE(scores::Real48Less(highscores[k + 1].seconds, highscores[k].seconds)) << length;
            }
        }
        if (length < 270) {
            EXPECT_EQ(Shown(), BuiltIn()) << length;
        }
        EXPECT_EQ(ReadBytes(kFile), garbage);
    }
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{kFile});
    EXPECT_EQ(run.host.console, "");
}

TEST(HighscoreSave, AFailureIsReportedOnceAndLeavesTheOldFile) {
    ListRun run;
    scores::SetDefaultHighscores();
    scores::SaveHighscores();
    const Bytes old = *ReadBytes(kFile);
    // Creating the new list fails at once here, before a byte is written. The save must leave this
    // directory alone, since it is not a file of its own making.
    scores_test::fs::create_directory(scores::kHighscoreTempFile);  // where the new list would go
    SetList(kPlayed);
    display::language = 1;
    scores::SaveHighscores();
    EXPECT_EQ(run.host.console, "HIGHSCORELISTE KONNTE NICHT GESPEICHERT WERDEN\r\n");
    EXPECT_EQ(ReadBytes(kFile), old);
    EXPECT_EQ(Shown(), kPlayed);
    EXPECT_TRUE(scores_test::fs::is_directory(scores::kHighscoreTempFile));
}

TEST(HighscoreSave, AFullDiskLeavesTheOldListAndNoHalfWrittenFile) {
    if (!scores_test::fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand in for a full disk";
    ListRun run;
    scores::SetDefaultHighscores();
    scores::SaveHighscores();
    const Bytes old = *ReadBytes(kFile);
    // Unlike a blocked name, this lets the new file be opened and fails at the write, so the save
    // has something to clean up: the link must be gone afterwards.
    scores_test::fs::create_symlink("/dev/full", scores::kHighscoreTempFile);  // every write fails
    SetList(kPlayed);
    scores::SaveHighscores();
    EXPECT_EQ(run.host.console, kSaveFailed);
    EXPECT_EQ(ReadBytes(kFile), old);
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{kFile});
}

TEST(HighscoreSave, AReadOnlyDirectoryKeepsTheOldList) {
    ListRun run;
    const Bytes old = Bytes(270, 0x42);
    WriteBytes(kFile, old);
    // The old list stays writable, so the failure can only come from the directory, in which no
    // new file can be created.
    scores_test::fs::permissions(kFile, scores_test::fs::perms::all & ~scores_test::fs::perms::owner_exec);
    scores_test::fs::permissions(run.dir.Path(),
                                 scores_test::fs::perms::owner_read | scores_test::fs::perms::owner_exec |
                                     scores_test::fs::perms::group_read | scores_test::fs::perms::group_exec |
                                     scores_test::fs::perms::others_read | scores_test::fs::perms::others_exec);
    // Root is not held back by permission bits, so the save has to run as an ordinary user for the
    // directory to refuse it.
    const bool ran = scores_test::WithoutRootPowers([&] {
        SetList(kPlayed);
        scores::SaveHighscores();
        EXPECT_EQ(run.host.console, kSaveFailed);
        EXPECT_EQ(ReadBytes(kFile), old);
        EXPECT_EQ(run.dir.Names(), std::vector<std::string>{kFile});
        EXPECT_EQ(Shown(), kPlayed);
    });
    if (!ran) GTEST_SKIP() << "running as root and unable to become an unprivileged user";
}

// Mode 0444 would allow reading, yet loading treats a list it may not write as absent and silently
// falls back to the built-in one. A rename needs write permission on the directory only, so the
// save has to check the old file itself in order to refuse.
TEST(HighscoreSave, AReadOnlyFileIsNeitherReadNorReplaced) {
    ListRun run;
    SetList(kPlayed);
    scores::SaveHighscores();
    const Bytes old = *ReadBytes(kFile);
    ::chmod(kFile, 0444);
    const bool ran = scores_test::WithoutRootPowers([&] {
        scores::LoadHighscores();
        EXPECT_EQ(Shown(), BuiltIn());
        EXPECT_EQ(run.host.console, "");
        scores::SaveHighscores();
        EXPECT_EQ(run.host.console, kSaveFailed);
        EXPECT_EQ(ReadBytes(kFile), old);
        EXPECT_EQ(scores_test::ModeOf(kFile), 0444u);
        EXPECT_EQ(run.dir.Names(), std::vector<std::string>{kFile});
    });
    if (!ran) GTEST_SKIP() << "running as root and unable to become an unprivileged user";
}

// A save under umask 022: the new list is forced to disk before it replaces
// the old one, and keeps the old one's permission bits, or gets those of any
// new file.
TEST(HighscoreSave, TheNewFileReachesTheDiskBeforeTheRenameWithTheModeOfTheOld) {
    // Commit must come before Rename: otherwise a crash could leave the new name on data that
    // never reached the disk. Handles count up from 5, so the new file gets 6 when the old list
    // was opened first and 5 when there was none. Under umask 022 a new file gets 0644, so 0664
    // can only come from the SetPermissions call, which also precedes the rename.
    struct Case {
        const char* name;
        std::optional<unsigned> oldMode;  // none: no list yet
        std::vector<std::string> calls;
        unsigned mode;
    };
    const Case cases[] = {
        {"over a list of mode 0664",
         0664u,
         {"Open zifron1.dat", "Close 5", "Create zifron1.new", "Write 6", "Commit 6", "Close 6",
          "SetPermissions zifron1.new", "Rename zifron1.new zifron1.dat"},
         0664u},
        {"the first list",
         std::nullopt,
         {"Create zifron1.new", "Write 5", "Commit 5", "Close 5", "Rename zifron1.new zifron1.dat"},
         0644u},
    };
    for (const Case& c : cases) {
        ListRun run;
        // The umask belongs to the whole process, so the previous one is kept and put back after
        // the save.
        const mode_t umask = ::umask(022);
        if (c.oldMode) {
            WriteBytes(kFile, Bytes(270, 0));
            ::chmod(kFile, *c.oldMode);
        }
        std::vector<std::string> calls;
        run.m.Files().LogCallsInto(&calls);
        scores::SetDefaultHighscores();
        scores::SaveHighscores();
        // `calls` is destroyed before `run`, so the machine must let go of it here.
        run.m.Files().LogCallsInto(nullptr);
        ::umask(umask);
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(scores_test::ModeOf(kFile), c.mode) << c.name;
        // The old file was all zeros; 9 is the length of QUIRNBAK1, so the new list is in place.
        EXPECT_EQ(ReadBytes(kFile)->at(0), 9) << c.name;
        EXPECT_EQ(run.host.console, "") << c.name;
    }
}

}  // namespace
