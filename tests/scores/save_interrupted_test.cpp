// A window closed at any moment of a save ends the run only after it: the
// file is then the new list, whole, and no temporary file is left.
#include <gtest/gtest.h>

#include "scores/highscore_table.h"
#include "scores/scores_support.h"
#include "support/recording_host.h"

namespace {

using scores_test::TempDirectory;

std::string ReadFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SaveInterrupted, AClosedWindowEndsTheRunOnlyAfterTheSave) {
    TempDirectory dir;
    machine::Nanoseconds saveTakes = 0;
    {
        machine::Machine m;
        machine::UseMachine use(m);
        scores::SetDefaultHighscores();
        scores::SaveHighscores();
        saveTakes = m.Now();
    }
    ASSERT_GT(saveTakes, 0);
    for (machine::Nanoseconds at = 0; at < saveTakes; at += 2'000) {
        machine::Machine m;
        machine::UseMachine use(m);
        scores::SetDefaultHighscores();
        scores::SaveHighscores();
        const std::string oldList = ReadFile(scores::kHighscoreFile);
        scores::SetName(scores::highscores[1].name, "NEWCOMER");
        testing_support::RecordingHost host;
        const machine::Nanoseconds start = m.Now();
        host.At(static_cast<double>(start + at) / 1e6, [](machine::Machine& mm) { mm.RequestEnd(255); });
        host.At(1e9, [](machine::Machine&) {});
        m.SetHost(&host);
        scores::SaveHighscores();
        EXPECT_THROW(m.Out(0x3CE, 0), machine::ProgramEnd) << at;  // the next step of the program ends it
        const std::string now = ReadFile(scores::kHighscoreFile);
        EXPECT_EQ(now.size(), scores::kFileSize);
        EXPECT_EQ(now.find("NEWCOMER"), 1u) << "closed " << at << " ns into the save";
        EXPECT_NE(now, oldList);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{scores::kHighscoreFile}) << at;
    }
}

}  // namespace
