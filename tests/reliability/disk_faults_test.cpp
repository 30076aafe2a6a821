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
#include "scores/highscore_table.h"
#include "soak/list_file.h"

namespace {

namespace fs = std::filesystem;

// Collects what the text console prints; never brings input.
class ConsoleHost : public machine::Host {
public:
    std::string console;
    machine::Nanoseconds Sync(machine::Machine& m) override { return m.Now() + 1000 * machine::kSecond; }
    void ConsoleOutput(std::string_view bytes) override { console += bytes; }
};

// A fresh directory, entered for the length of the test, with a small file
// system of its own on it when mounting is allowed.
class Scratch {
public:
    Scratch() {
        std::string name = (fs::temp_directory_path() / "zifron-disk-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = name;
        previous_ = fs::current_path();
    }
    ~Scratch() {
        fs::current_path(previous_);
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A tmpfs of `bytes`; the reason when it cannot be had.
    std::string MountTmpfs(std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return std::string("mount of a tmpfs refused: ") + std::strerror(errno);
        }
        mounted_ = true;
        options_ = options;
        return {};
    }
    std::string RemountReadOnly() {
        if (mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) != 0) {
            return std::string("read-only remount refused: ") + std::strerror(errno);
        }
        return {};
    }
    void Enter() { fs::current_path(path_); }
    [[nodiscard]] const fs::path& Path() const { return path_; }

private:
    fs::path path_, previous_;
    bool mounted_ = false;
    std::string options_;
};

std::vector<std::uint8_t> Bytes(const char* name) { return soak::ReadListFile(name).value_or(std::vector<std::uint8_t>{}); }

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

// Fills the file system up to the last byte.
void FillDisk() {
    std::ofstream filler("filler", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    filler.clear();
    while (filler.put('x') && filler.flush()) {
    }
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
