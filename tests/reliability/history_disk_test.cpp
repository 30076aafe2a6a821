// A game's replay and history line onto a full disk: nothing half-written is
// left, the history keeps every whole line it had, and the next game, with
// room again, adds its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reliability/scratch_disk.h"
#include "replay/history.h"
#include "replay/keeper.h"

namespace {

namespace fs = std::filesystem;
using reliability::Scratch;

using testing_support::ReadWholeFile;

replay::Replay Game(int solved) {
    replay::Replay r;
    r.program = "1.0.0";
    r.pictures = "0000000000000000";
    r.inputs.assign(500, {1, machine::Input::Kind::MouseBy, 1, -1});  // some kilobytes of replay
    r.end = {1, 1, "solved " + std::to_string(solved), std::nullopt};
    return r;
}

replay::HistoryRow Row(int solved) { return {"", "en", solved, "12.34", 0, ""}; }

TEST(HistoryDisk, AFullDiskLosesTheGameNotTheHistory) {
    Scratch dir;
    const std::string refused = dir.MountTmpfs(64 * 1024);
    dir.Enter();
    std::string error;
    ASSERT_NE(replay::KeepGame(".", Game(1), 1'800'000'000, Row(1), {}, error), "") << error;
    ASSERT_NE(replay::KeepGame(".", Game(2), 1'800'000'100, Row(2), {}, error), "") << error;
    const std::string before = ReadWholeFile("history.csv");
    ASSERT_EQ(replay::ReadHistory(before).size(), 2u);

    // Temporary files have names of their own and never follow a link: only a full disk of our own shows it.
    if (!refused.empty()) GTEST_SKIP() << refused;
    reliability::FillDisk();
    error.clear();
    EXPECT_EQ(replay::KeepGame(".", Game(3), 1'800'000'200, Row(3), {}, error), "");
    EXPECT_NE(error, "");
    // The history line alone, should a replay still fit: appended into the
    // room its last block has left, or not at all, never in part.
    const replay::HistoryRow alone{"2026-12-24 10:00:00", "en", 3, "1.00", 0, "x"};
    const bool added = replay::AddHistoryRow("history.csv", alone, error);
    EXPECT_EQ(ReadWholeFile("history.csv"), added ? before + replay::HistoryLine(alone) : before);
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        EXPECT_FALSE(entry.path().string().ends_with(".tmp") && !entry.is_symlink()) << entry.path() << " was left";
    }

    std::error_code ignored;
    fs::remove("filler", ignored);
    error.clear();
    ASSERT_NE(replay::KeepGame(".", Game(4), 1'800'000'300, Row(4), {}, error), "") << error;
    EXPECT_EQ(error, "");
    const auto rows = replay::ReadHistory(ReadWholeFile("history.csv"));
    ASSERT_EQ(rows.size(), added ? 4u : 3u);
    EXPECT_EQ(rows.back().solved, 4);
}

}  // namespace
