// The highscore file survives a process killed at any moment of a save: a
// child process saves one list after another with the program's own
// SaveHighscores, and is killed (SIGKILL) after a random time; the file is then
// always one whole list, the one saved before or one of those the child saved.
//
// A child that does nothing but save, rather than the game binary playing
// scripted games, puts nearly every kill inside a save: a game spends far less
// than a thousandth of its time writing the list.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "machine/machine.h"
#include "scores/highscore_table.h"
#include "soak/list_file.h"
#include "support/run_zifron.h"

namespace {

namespace fs = std::filesystem;

// List number k: rank r holds the name KILL<k>R<r> and the time r + k/10000.
void FillList(int k) {
    for (int r = 1; r <= scores::kHighscoreCount; ++r) {
        scores::SetName(scores::highscores[r].name, "KILL" + std::to_string(k) + "R" + std::to_string(r));
        scores::highscores[r].seconds = scores::ToReal48(r + k / 10000.0);
    }
}

// Which list the file holds, if it is wholly one of them.
std::optional<int> ListNumber(const std::vector<std::uint8_t>& bytes) {
    if (!soak::WholeListFault(bytes).empty()) return std::nullopt;
    const std::string first(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
    if (first.rfind("KILL", 0) != 0) return std::nullopt;
    const int k = std::atoi(first.c_str() + 4);
    FillList(k);
    if (!soak::FileHoldsTable(bytes, scores::highscores)) return std::nullopt;
    return k;
}

// Saves until killed; says on `ready` when the first save is done, so that
// the kill falls among the saves however slowly the process started.
[[noreturn]] void SaveForever(int firstList, int ready) {
    machine::Machine m;
    machine::UseMachine use(m);
    for (int k = firstList;; ++k) {
        FillList(k);
        scores::SaveHighscores();
        const char go = 1;
        if (k == firstList && write(ready, &go, 1) != 1) _exit(3);
    }
}

// A file of the save written after `since`: a save was under way at the kill.
bool WrittenSince(const fs::path& path, const timespec& since) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    return info.st_mtim.tv_sec > since.tv_sec ||
           (info.st_mtim.tv_sec == since.tv_sec && info.st_mtim.tv_nsec >= since.tv_nsec);
}

int KillRounds() {
    const char* text = std::getenv("KILL_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 200;
}

TEST(KillDuringSave, TheFileIsAlwaysOneWholeList) {
    testing_support::PlayDirectory directory;
    const fs::path file = directory.Path() / scores::kHighscoreFile;
    const fs::path temp = directory.Path() / scores::kHighscoreTempFile;
    std::mt19937 random(7);
    std::optional<int> before;  // the list on disk before the round
    int nextList = 1;           // the first list number of the next round
    int midSave = 0;
    long saves = 0;  // whole saves that reached the disk
    const int rounds = KillRounds();
    const auto started = std::chrono::steady_clock::now();

    for (int round = 0; round < rounds; ++round) {
        // Every round saves lists of its own numbers.
        const int firstList = nextList;
        nextList += 100'000;
        timespec forked{};
        clock_gettime(CLOCK_REALTIME_COARSE, &forked);  // the clock file times come from
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(directory.Path().c_str()) != 0) _exit(2);
            SaveForever(firstList, ready[1]);
        }
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1) << "the saver did not start";
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended by itself: " << status;

        // A stale one from an earlier kill stays there, as it would after a crash.
        midSave += WrittenSince(temp, forked);
        const auto bytes = soak::ReadListFile(file);
        if (!bytes) {
            ASSERT_FALSE(before.has_value()) << "round " << round << ": the list file vanished";
            continue;
        }
        const std::optional<int> now = ListNumber(*bytes);
        ASSERT_TRUE(now.has_value()) << "round " << round << ": not one whole list: " << soak::WholeListFault(*bytes);
        ASSERT_TRUE(now == before || (*now >= firstList && *now < nextList))
            << "round " << round << ": list " << *now << " is neither the old one nor one just saved";
        saves += *now - firstList + 1;
        before = now;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("kill: %d kills in %.1f s, %d of them with a save under way, %ld saves completed\n", rounds, seconds,
                midSave, saves);

    // The program itself reads the last list back whole.
    machine::Machine m;
    machine::UseMachine use(m);
    const auto previous = fs::current_path();
    fs::current_path(directory.Path());
    scores::LoadHighscores();
    fs::current_path(previous);
    ASSERT_TRUE(before.has_value());
    const scores::HighscoreTable loaded = scores::highscores;
    FillList(*before);
    for (int r = 1; r <= scores::kHighscoreCount; ++r) {
        EXPECT_EQ(scores::NameText(loaded[r].name), scores::NameText(scores::highscores[r].name));
        EXPECT_EQ(loaded[r].seconds.bytes, scores::highscores[r].seconds.bytes);
    }
    EXPECT_GT(midSave, 0) << "no kill fell inside a save";
}

}  // namespace
