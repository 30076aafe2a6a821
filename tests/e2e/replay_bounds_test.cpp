// Replays a stranger may hand over, made here rather than stored: whatever
// their size or their time, --verify gives its one line soon and stays small.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/playback.h"
#include "frame/game_record.h"
#include "support/run_zifron.h"

namespace {

using testing_support::Lines;
using testing_support::PlayDirectory;
using testing_support::RunZifron;

namespace fs = std::filesystem;

// The header of a replay as this program writes it for the pictures of `dir`.
std::string Header(const PlayDirectory& dir) {
    EXPECT_EQ(RunZifron(dir.Path(), "wait 100\nquit\n", {"--record", "short.zifron-replay"}).exitCode, 255);
    const std::string recorded = dir.Read("short.zifron-replay");
    std::size_t headerEnd = 0;
    for (int line = 0; line < 9; ++line) headerEnd = recorded.find('\n', headerEnd) + 1;
    return recorded.substr(0, headerEnd);
}

// `zifron --verify FILE` in `dir` with TMPDIR as given (none: unset), its
// standard output into `out`; sent `signal` after `after` when one is given.
// With `signal`, the verifier gets it once its playback directory is in
// `tmpdir`: in the middle of the playback, however fast that goes.
int Verify(const PlayDirectory& dir, const char* tmpdir, int signal = 0) {
    const fs::path out = dir.Path() / "verdict.txt";
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.Path().c_str()) != 0) _exit(127);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        if (tmpdir) {
            setenv("TMPDIR", tmpdir, 1);
        } else {
            unsetenv("TMPDIR");
        }
        execl(ZIFRON_BINARY, ZIFRON_BINARY, "--verify", "stranger.zifron-replay", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (signal) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ended = false;
        while (fs::is_empty(tmpdir) && !(ended = waitpid(child, &status, WNOHANG) == child) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (ended) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the playback, past its setting up
        kill(child, signal);
    }
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The largest of the runs this test process has waited for.
void ExpectChildrenPeakUnder64MiB(const char* what) {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("peak memory of %s: %ld KiB\n", what, children.ru_maxrss);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(children.ru_maxrss, 64 * 1024) << what;
#endif
}

TEST(ReplayBounds, AnyReplayIsJudgedInBoundedTimeAndMemory) {
    PlayDirectory dir;
    const std::string header = Header(dir);
    ASSERT_NE(header.find("\nspeed 1\n"), std::string::npos) << header;
    std::string fast = header;
    fast.replace(fast.find("\nspeed 1\n"), 9, "\nspeed 1000\n");

    struct Case {
        const char* what;
        std::function<std::string()> text;  // made only when written: a fork of the test counts its size
        std::string says;                   // the start of the reason
    };
    const std::vector<Case> cases = {
        // At speed 1000 a day at the title screen is a thousand days of work at speed 1.
        {"the title screen for a day at speed 1000", [&] { return fast + "end 86400000000000 games 0\n"; },
         "too long: "},
        {"a text line of 30 MB",
         [&] { return header + "at 0\ntext " + std::string(30'000'000, 'a') + "\nend 1 games 0\n"; },
         "unreadable: larger than 4 MiB"},
        {"a moveto line of 4 MB",
         [&] { return header + "at 0\nmoveto" + Repeated(" 1", 1'900'000) + "\nend 1 games 0\n"; },
         "unreadable: line 11: a line longer than"},
        {"650 000 keys at one instant",
         [&] { return header + "at 0\n" + Repeated("key a\n", 650'000) + "end 1 games 0\n"; },
         "unreadable: line 500011: more than 500000 inputs"},
        {"490 000 button releases at one instant",
         [&] { return header + "at 0\n" + Repeated("up\n", 490'000) + "end 1 games 0\n"; },
         "ended differently than recorded"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir.Path() / "stranger.zifron-replay", std::ios::binary) << c.text();
        const auto started = std::chrono::steady_clock::now();
        const auto run = RunZifron(dir.Path(), "", {"--verify", "stranger.zifron-replay"});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf("%s: %.2f s\n", c.what, took.count());
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.err;
        ASSERT_EQ(Lines(run.out).size(), 1u) << c.what << ": " << run.out;
        EXPECT_NE(run.out.find(": inconsistent: " + c.says), std::string::npos) << c.what << ": " << run.out;
    }
    ExpectChildrenPeakUnder64MiB("the largest run");
}

// Stopped by a signal, the playback leaves no directory behind; without a
// TMPDIR, or with one that is not there, it plays in /tmp and still judges.
TEST(ReplayBounds, StoppedItCleansUpAndWithoutTmpdirItStillJudges) {
    PlayDirectory dir;
    std::string slow = Header(dir);
    slow.replace(slow.find("\nspeed 1\n"), 9, "\nspeed 1000\n");
    // The mouse moved every 100 us of machine time: the title's prompts never
    // come round alike between two moves, so every pass is drawn.
    for (int i = 0; i < 60'000; ++i) {
        slow += "at " + std::to_string(1'000'000 + 100'000LL * i) + "\nmoveto " + (i % 2 ? "101" : "100") + " 100\n";
    }
    std::ofstream(dir.Path() / "stranger.zifron-replay", std::ios::binary) << slow + "end 86400000000000 games 0\n";
    const fs::path tmp = dir.Path() / "tmp";
    fs::create_directory(tmp);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(Verify(dir, tmp.c_str(), signal), 128 + signal);
        EXPECT_TRUE(fs::is_empty(tmp)) << "left behind after signal " << signal;
    }
    Header(dir);
    std::ofstream(dir.Path() / "stranger.zifron-replay", std::ios::binary) << dir.Read("short.zifron-replay");
    for (const char* tmpdir : {static_cast<const char*>(nullptr), "/nonexistent/zifron"}) {
        EXPECT_EQ(Verify(dir, tmpdir), 0) << (tmpdir ? tmpdir : "no TMPDIR");
        EXPECT_EQ(dir.Read("verdict.txt"), "stranger.zifron-replay: no game ended: consistent\n")
            << (tmpdir ? tmpdir : "no TMPDIR");
    }
}

// The playback's directory of its own is made in TMPDIR, entered while it
// lives, holds the pictures and the recorded list, and is gone after it.
TEST(ReplayBounds, PlaybackPlaysInTmpdir) {
    PlayDirectory dir;
    const fs::path tmp = dir.Path() / "tmp";
    fs::create_directory(tmp);
    const char* was = std::getenv("TMPDIR");
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    setenv("TMPDIR", tmp.c_str(), 1);
    dir.Enter();
    {
        replay::Replay r;
        r.highscores = std::vector<std::uint8_t>{1, 2, 3};
        playback::PlaybackDirectory playing(r, false);
        EXPECT_EQ(playing.Error(), "");
        const fs::path here = fs::current_path();
        EXPECT_EQ(here.parent_path(), fs::canonical(tmp));
        EXPECT_EQ(testing_support::ReadWholeFile(here / frame::HighscoreFile()), "\x01\x02\x03");
        EXPECT_TRUE(fs::exists(here / frame::PictureFiles().front()));
    }
    EXPECT_EQ(fs::current_path(), fs::canonical(dir.Path()));
    EXPECT_TRUE(fs::is_empty(tmp));
    dir.Leave();
    if (before) {
        setenv("TMPDIR", before->c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// --history on a history.csv of 74 MB, with a row of the largest double in it.
TEST(ReplayBounds, AHistoryOfAnySizeIsSummedInBoundedMemory) {
    PlayDirectory dir;
    {
        std::ofstream csv(dir.Path() / "history.csv", std::ios::binary);
        csv << "date,language,solved,average,rank,replay\r\n";
        const std::string rows =
            Repeated("2026-12-24 10:00:00,en,60,12.34,3,2026-12-24_10-00-00.zifron-replay\r\n", 1000);
        for (int i = 0; i < 1075; ++i) csv << rows;
        csv << "2026-12-25 10:00:00,en,60,1.7e308,,huge\r\n2026-12-25 11:00:00,en,60,0,,last\r\n";
    }
    EXPECT_GT(fs::file_size(dir.Path() / "history.csv"), 70'000'000u);
    const auto run = RunZifron(dir.Path(), "", {"--history"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("last\n"), std::string::npos) << run.out;
    const std::string svg = dir.Read("history.svg");
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    ExpectChildrenPeakUnder64MiB("--history");
}

}  // namespace
