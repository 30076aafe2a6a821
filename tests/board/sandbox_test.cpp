// What a verifier may do: read and write its own directory, and nothing a
// fault in the emulator could turn against the server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "board/cpus.h"
#include "board/games.h"
#include "board/harness.h"
#include "board/sandbox.h"

namespace board_test {
namespace {

namespace fs = std::filesystem;

#ifdef ZIFRON_SANITIZED
// The probe is built with the sanitizers too; their runtime needs the relaxed filter.
constexpr board::SandboxMode kMode = board::SandboxMode::Sanitizer;
#else
constexpr board::SandboxMode kMode = board::SandboxMode::Strict;
#endif

struct Probed {
    std::string out;
    int status = 0;
};

Probed Probe(const board::Sandbox& sandbox, const fs::path& directory, const std::vector<std::string>& arguments) {
    board::SandboxRun run;
    run.arguments = arguments;
    run.directory = directory.string();
    run.limits.cpuSeconds = 10;
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::string error;
    const pid_t child = sandbox.Launch(run, ends[1], error);
    ::close(ends[1]);
    Probed probed;
    EXPECT_GT(child, 0) << error;
    char buffer[512];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) probed.out.append(buffer, got);
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, &probed.status, 0);
    return probed;
}

TEST(BoardSandbox, AVerifierReachesOnlyItsOwnDirectory) {
    Scratch scratch;
    const fs::path own = scratch.Path() / "own";
    fs::create_directory(own);
    std::ofstream(own / "mine") << "x";
    std::ofstream(scratch.Path() / "theirs") << "x";
    const board::Sandbox sandbox(BOARD_SANDBOX_PROBE, kMode);
    const bool landlock = board::LandlockVersion() > 0;
    struct Case {
        std::vector<std::string> arguments;
        bool allowed;
        bool fencedByFiles;  // only where the kernel has Landlock
    };
    const Case cases[] = {
        {{"read", (own / "mine").string()}, true, false},
        {{"write", (own / "new").string()}, true, false},
        {{"write", (scratch.Path() / "outside").string()}, false, true},
        {{"read", (scratch.Path() / "theirs").string()}, false, true},
        {{"read", "/etc/hostname"}, false, true},
        {{"socket"}, false, false},
        {{"fork"}, kMode == board::SandboxMode::Sanitizer, false},
        {{"signal", std::to_string(::getpid())}, false, false},
    };
    for (const Case& c : cases) {
        if (c.fencedByFiles && !landlock) continue;
        const Probed probed = Probe(sandbox, own, c.arguments);
        const std::string what = c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : "");
        ASSERT_TRUE(WIFEXITED(probed.status)) << what << ": " << probed.status;
        EXPECT_EQ(probed.out.starts_with("ok"), c.allowed) << what << ": " << probed.out;
        EXPECT_EQ(probed.out.starts_with("refused"), !c.allowed) << what << ": " << probed.out;
    }
    EXPECT_FALSE(fs::exists(scratch.Path() / "outside"));

    // An exec of anything, the program itself included, ends it there.
    for (const std::string& program : {std::string("/bin/sh"), std::string(BOARD_SANDBOX_PROBE)}) {
        const Probed probed = Probe(sandbox, own, {"exec", program});
        EXPECT_TRUE(WIFSIGNALED(probed.status) && WTERMSIG(probed.status) == SIGSYS) << program << ": " << probed.out;
        EXPECT_EQ(probed.out, "") << program;
    }

    const Probed limits = Probe(sandbox, own, {"limits"});
    EXPECT_TRUE(limits.out.starts_with("files 32 ")) << limits.out;
    EXPECT_NE(limits.out.find(" size 16777216 nonewprivs 1 group 1"), std::string::npos) << limits.out;
}

bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') children.push_back(std::stoi(name));
    }
    return children;
}

std::size_t GameDirectories(const fs::path& under) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(under, ec); it != fs::recursive_directory_iterator(); ++it) {
        n += it->path().filename().string().starts_with("game-");
    }
    return n;
}

TEST(BoardSandbox, AKilledServerLeavesNoVerifierAndNoDirectoryAfterItsRestart) {
    Scratch scratch;
    const auto program = scratch.Path() / "spinning-zifron";
    std::ofstream(program) << "#!/bin/sh\nwhile :; do :; done\n";
    ::chmod(program.c_str(), 0755);
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--zifron", program.string(), "--rate", "0", "--verifiers", "2"});
    const NewBoard board = MakeBoard(database, "Killed");
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i) {
        // From two clients: one client has one verification at a time.
        senders.emplace_back([&server, &board, i] {
            server.ClientFrom("127.0.7." + std::to_string(i + 1))
                ->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(), TheGames().free[0], "text/plain");
        });
    }
    std::vector<pid_t> verifiers;
    for (int tries = 0; tries < 500 && verifiers.size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        verifiers = ChildrenOf(server.Pid());
    }
    ASSERT_EQ(verifiers.size(), 2u);
    EXPECT_EQ(GameDirectories(server.WorkDir()), 2u);
    server.Kill();
    for (std::thread& t : senders) t.join();
    for (const pid_t pid : verifiers) {
        for (int tries = 0; tries < 500 && Running(pid); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(Running(pid)) << "verifier " << pid << " outlived its server";
    }
    server.Restart();
    EXPECT_EQ(GameDirectories(server.WorkDir()), 0u);
}

TEST(BoardSandbox, VerifiersDefaultToTheCpusTheQuotaGives) {
    EXPECT_EQ(board::CpusOfQuota("max 100000"), std::nullopt);
    EXPECT_EQ(board::CpusOfQuota("200000 100000"), 2u);
    EXPECT_EQ(board::CpusOfQuota("150000 100000"), 2u);
    EXPECT_EQ(board::CpusOfQuota("50000 100000"), 1u);
    EXPECT_EQ(board::CpusOfQuota("garbage"), std::nullopt);

    // The quota files come from the cgroup2 mount, whatever cgroup v1 mounts and lines come first, from the
    // process's own group up to the one below the root (which has none).
    const std::string mountinfo =
        "25 30 0:22 / /sys/fs/cgroup/cpu rw,nosuid - cgroup cgroup rw,cpu\n"
        "26 30 0:23 / /sys/fs/cgroup/unified rw,nosuid - cgroup2 cgroup2 rw\n";
    const auto files = [&](const std::string& cgroups) {
        std::istringstream mounts(mountinfo), groups(cgroups);
        return board::QuotaFiles(mounts, groups);
    };
    EXPECT_EQ(files("1:cpu:/elsewhere\n0::/system.slice/zifron-board.service\n"),
              (std::vector<std::string>{"/sys/fs/cgroup/unified/system.slice/zifron-board.service/cpu.max",
                                        "/sys/fs/cgroup/unified/system.slice/cpu.max"}));
    EXPECT_EQ(files("0::/\n"), std::vector<std::string>{});
    EXPECT_EQ(files("1:cpu:/elsewhere\n"), std::vector<std::string>{});

    // One CPU allowed by affinity: one verifier, whatever the machine has.
    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(board::UsableCpus(), 1u);
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    std::optional<BoardServer> server;
    server.emplace(database);  // started with the one CPU, which it keeps
    ::sched_setaffinity(0, sizeof all, &all);
    const auto metrics = server->Client()->Get("/api/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("zifron_board_verifiers 1\n"), std::string::npos) << metrics->body;
}

}  // namespace
}  // namespace board_test
