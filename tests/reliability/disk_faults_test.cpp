// Saving the highscore list onto a full disk and into a read-only directory:
// the old file stays whole, the player is told once, the list in memory keeps
// the new entry, and play goes on.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "display/messages.h"
#include "machine/machine.h"
#include "reliability/scratch_disk.h"
#include "scores/highscore_table.h"
#include "soak/list_file.h"

namespace {

namespace fs = std::filesystem;
using reliability::FillDisk;
using reliability::Scratch;

// Collects what the text console prints; never brings input.
class ConsoleHost : public machine::Host {
public:
    std::string console;
    machine::Nanoseconds Sync(machine::Machine& m) override { return m.Now() + 1000 * machine::kSecond; }
    void ConsoleOutput(std::string_view bytes) override { console += bytes; }
};

std::vector<std::uint8_t> Bytes(const char* name) {
    return soak::ReadListFile(name).value_or(std::vector<std::uint8_t>{});
}

std::size_t Count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The built-in list is on disk; a new first entry waits in memory.
void OldListOnDiskNewEntryInMemory() {
    scores::SetDefaultHighscores();
    scores::SaveHighscores();
    scores::SetName(scores::highscores[1].name, "NEWCOMER");
    scores::highscores[1].seconds = scores::ToReal48(3.5);
}

TEST(DiskFaults, FullDiskKeepsTheOldListAndPlayGoesOn) {
    Scratch dir;
    const std::string refused = dir.MountTmpfs(64 * 1024);
    dir.Enter();
    ConsoleHost host;
    machine::Machine m(machine::Settings{}, &host);
    machine::UseMachine use(m);
    display::language = 2;
    OldListOnDiskNewEntryInMemory();
    const std::vector<std::uint8_t> old = Bytes(scores::kHighscoreFile);
    ASSERT_EQ(soak::WholeListFault(old), "");
    if (refused.empty()) {
        FillDisk();
        std::printf("full disk: a 64 KiB tmpfs filled to the last byte\n");
    } else {
        // Without a file system of our own, the save's file is put on a
        // device that is always full.
        fs::create_symlink("/dev/full", scores::kHighscoreTempFile);
        std::printf("full disk: %s; the save writes to /dev/full instead\n", refused.c_str());
    }

    scores::SaveHighscores();
    EXPECT_EQ(Count(host.console, display::TextSaveFailed[2]), 1u) << host.console;
    EXPECT_EQ(Bytes(scores::kHighscoreFile), old) << "the old list was touched";
    EXPECT_FALSE(fs::exists(fs::symlink_status(scores::kHighscoreTempFile))) << "the half-written save was left";
    EXPECT_EQ(scores::NameText(scores::highscores[1].name), "NEWCOMER") << "the list in memory lost the new entry";
    EXPECT_EQ(m.Files().OpenCount(), 0);

    // Room again: the next save writes the whole new list.
    fs::remove("filler");
    scores::SaveHighscores();
    EXPECT_EQ(Count(host.console, display::TextSaveFailed[2]), 1u);
    const std::vector<std::uint8_t> saved = Bytes(scores::kHighscoreFile);
    EXPECT_EQ(soak::WholeListFault(saved), "");
    EXPECT_TRUE(soak::FileHoldsTable(saved, scores::highscores));
}

TEST(DiskFaults, ReadOnlyDirectoryKeepsTheOldList) {
    Scratch dir;
    const bool root = geteuid() == 0;
    if (root) {
        // Permission bits do not stop root: only a read-only mount does.
        if (const std::string refused = dir.MountTmpfs(64 * 1024); !refused.empty()) GTEST_SKIP() << refused;
    }
    dir.Enter();
    ConsoleHost host;
    machine::Machine m(machine::Settings{}, &host);
    machine::UseMachine use(m);
    display::language = 1;
    OldListOnDiskNewEntryInMemory();
    const std::vector<std::uint8_t> old = Bytes(scores::kHighscoreFile);
    ASSERT_EQ(soak::WholeListFault(old), "");
    scores::SetName(scores::highscores[5].name, "OLDLIST");
    scores::SaveHighscores();  // on disk now: NEWCOMER first, OLDLIST fifth
    const std::vector<std::uint8_t> onDisk = Bytes(scores::kHighscoreFile);
    if (root) {
        if (const std::string refused = dir.RemountReadOnly(); !refused.empty()) GTEST_SKIP() << refused;
    } else {
        fs::permissions(scores::kHighscoreFile, fs::perms::owner_read);
        fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    }

    // A file that cannot be opened for writing is not used: the built-in list, silently.
    scores::LoadHighscores();
    EXPECT_EQ(scores::NameText(scores::highscores[1].name), "QUIRNBAK1");
    EXPECT_EQ(host.console, "");

    scores::SetName(scores::highscores[1].name, "LATECOMER");
    scores::SaveHighscores();
    EXPECT_EQ(Count(host.console, display::TextSaveFailed[1]), 1u) << host.console;
    EXPECT_EQ(Bytes(scores::kHighscoreFile), onDisk) << "the list on disk changed";
    EXPECT_FALSE(fs::exists(scores::kHighscoreTempFile));
    EXPECT_EQ(scores::NameText(scores::highscores[1].name), "LATECOMER");
    EXPECT_EQ(m.Files().OpenCount(), 0);
}

}  // namespace
