// A game's replay and history line onto a full disk: nothing half-written is
// left, the history keeps every whole line it had, and the next game, with
// room again, adds its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/replay/history.h"
#include "host/replay/keeper.h"
#include "reliability/scratch_disk.h"

namespace {

namespace fs = std::filesystem;
using reliability::Scratch;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

host::replay::Replay Game(int solved) {
    host::replay::Replay r;
    r.program = "1.0.0";
    r.pictures = "0000000000000000";
    r.inputs.assign(500, {1, machine::Input::Kind::MouseBy, 1, -1});  // some kilobytes of replay
    r.end = {1, 1, host::replay::GameResult{2, solved, "12.34", 0, ""}, std::nullopt};
    return r;
}

TEST(HistoryDisk, AFullDiskLosesTheGameNotTheHistory) {
    Scratch dir;
    const std::string refused = dir.MountTmpfs(64 * 1024);
    dir.Enter();
    std::string error;
    ASSERT_NE(host::replay::KeepGame(".", Game(1), 1'800'000'000, {}, error), "") << error;
    ASSERT_NE(host::replay::KeepGame(".", Game(2), 1'800'000'100, {}, error), "") << error;
    const std::string before = Read("history.csv");
    ASSERT_EQ(host::replay::ReadHistory(before).size(), 2u);

    if (refused.empty()) {
        reliability::FillDisk();
    } else {
        // No file system of our own: every new file of the game goes to a device that is always full.
        const std::string next = host::replay::ReplayFileName("replays", 1'800'000'200);
        fs::create_symlink("/dev/full", "replays/" + next + ".tmp");
        fs::create_symlink("/dev/full", "history.csv.tmp");
        std::printf("full disk: %s; the files go to /dev/full instead\n", refused.c_str());
    }
    error.clear();
    EXPECT_EQ(host::replay::KeepGame(".", Game(3), 1'800'000'200, {}, error), "");
    EXPECT_NE(error, "");
    // The history line alone, should a replay still fit.
    EXPECT_FALSE(host::replay::AddHistoryRow("history.csv", {"2026-12-24 10:00:00", "en", 3, "1.00", 0, "x"}, error));
    EXPECT_EQ(Read("history.csv"), before);
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        EXPECT_FALSE(entry.path().string().ends_with(".tmp") && !entry.is_symlink()) << entry.path() << " was left";
    }

    std::error_code ignored;
    fs::remove("filler", ignored);
    fs::remove("history.csv.tmp", ignored);
    for (const auto& entry : fs::directory_iterator("replays")) {
        if (entry.is_symlink()) fs::remove(entry.path());
    }
    error.clear();
    ASSERT_NE(host::replay::KeepGame(".", Game(4), 1'800'000'300, {}, error), "") << error;
    EXPECT_EQ(error, "");
    const auto rows = host::replay::ReadHistory(Read("history.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].solved, 4);
}

}  // namespace
