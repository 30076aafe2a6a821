#include "board/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "format/decimal.h"
#include "pictures/picture_files.h"

namespace board {
namespace {

namespace fs = std::filesystem;

// A verdict tells each game of the run press by press: never more than a few
// times the replay it plays.
constexpr std::size_t kMaxOutput = 8 << 20;
constexpr const char* kReplayName = "submitted.zifron-replay";
constexpr const char* kLockName = ".lock";

int LockFile(const fs::path& path, int how) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, how) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Staging: a directory of the verification's own with the pictures and the
// replay, gone when this is.
class StagedGame {
public:
    StagedGame(const std::string& root, const std::string& picturesDir, const std::string& replay) {
        std::string pattern = (fs::path(root) / "game-XXXXXX").string();
        if (root.empty() || !::mkdtemp(pattern.data())) {
            error_ = "the verifier has no directory to play in";
            return;
        }
        path_ = pattern;
        std::error_code ec;
        for (const std::string_view name : pictures::kFiles) {
            const fs::path from = fs::path(picturesDir) / name, to = path_ / name;
            fs::create_hard_link(from, to, ec);
            if (ec) fs::copy_file(from, to, ec);
            if (ec) {
                error_ = "the verifier cannot have the pictures: " + ec.message();
                return;
            }
        }
        std::ofstream file(path_ / kReplayName, std::ios::binary);
        file.write(replay.data(), static_cast<std::streamsize>(replay.size()));
        if (!file) error_ = "the verifier cannot write the replay";
    }
    ~StagedGame() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    StagedGame(const StagedGame&) = delete;
    StagedGame& operator=(const StagedGame&) = delete;
    [[nodiscard]] const fs::path& Path() const { return path_; }
    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    fs::path path_;
    std::string error_;
};

// Reading: the child's standard output up to its end, a deadline or too much.
struct Output {
    std::string text;
    bool late = false;
    bool overflow = false;
};

Output ReadOutput(int fd, std::chrono::steady_clock::time_point deadline) {
    Output out;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            out.late = true;
            return out;
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return out;
        out.text.append(buffer, static_cast<std::size_t>(got));
        if (out.text.size() > kMaxOutput) {
            out.overflow = true;
            return out;
        }
    }
}

// Judging: what the child's end and words come to. Empty when it gave a verdict.
std::string Judge(const Output& out, int status, Verdict& verdict) {
    if (out.late) return "the verifier took too long";
    if (out.overflow) return "the verifier said too much";
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU || signal == SIGKILL) return "the verifier ran out of time";
        if (signal == SIGSYS) return "the verifier made a call its sandbox forbids";
        return "the verifier stopped on signal " + std::to_string(signal);
    }
    verdict.exitCode = WEXITSTATUS(status);
    if (verdict.exitCode >= 125 && verdict.exitCode <= 127) return "the verifier could not be started";
    // One line, one object: nothing else of what it prints is taken.
    const std::size_t end = out.text.find('\n');
    if (end == std::string::npos || end + 1 != out.text.size()) return "the verifier gave no verdict";
    verdict.json = nlohmann::json::parse(out.text.substr(0, end), nullptr, /*allow_exceptions=*/false);
    if (!verdict.json.is_object()) return "the verifier gave no verdict";
    verdict.ran = true;
    return {};
}

}  // namespace

rlim_t VerificationCpuSeconds(const VerifierSettings& settings) {
    return static_cast<rlim_t>(std::ceil(settings.longestGameMinutes * 60 * settings.cpuPerMachineSecond)) + 1;
}

WorkRoot::WorkRoot(const std::string& under) {
    std::error_code ec;
    const fs::path root = fs::path(under) / "zifron-board-work";
    fs::create_directory(root, ec);
    ::chmod(root.c_str(), 0700);
    // Held while the start looks round, so that no two starts clean at once.
    const int rootLock = LockFile(root / kLockName, LOCK_EX);
    if (rootLock < 0) return;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (!entry.is_directory(ec) || !entry.path().filename().string().starts_with("server-")) continue;
        const int owner = LockFile(entry.path() / kLockName, LOCK_EX | LOCK_NB);
        if (owner < 0 && errno == EWOULDBLOCK) continue;  // a running server's
        fs::remove_all(entry.path(), ec);
        if (owner >= 0) ::close(owner);
        ++removed_;
    }
    std::string pattern = (root / "server-XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
        lock_ = LockFile(fs::path(pattern) / kLockName, LOCK_EX);
        if (lock_ >= 0) {
            path_ = pattern;
        } else {
            fs::remove_all(pattern, ec);
        }
    }
    ::close(rootLock);
}

WorkRoot::~WorkRoot() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);
}

bool HoldsPictures(const std::string& directory) {
    std::error_code ec;
    for (const std::string_view name : pictures::kFiles) {
        if (!fs::is_regular_file(fs::path(directory) / name, ec)) return false;
    }
    return true;
}

ProcessVerifier::ProcessVerifier(VerifierSettings settings)
    : settings_(std::move(settings)), root_(settings_.workDir), sandbox_(settings_.zifron, settings_.sandbox) {}

Verdict ProcessVerifier::Verify(const std::string& replay, machine::Nanoseconds machineTime) {
    Verdict verdict;
    const auto started = std::chrono::steady_clock::now();
    const auto finish = [&](std::string failure) {
        verdict.failure = std::move(failure);
        verdict.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return verdict;
    };
    // A claim can only spare the work (the board plays at speed 1 alone), never buy more.
    if (static_cast<double>(machineTime) > settings_.longestGameMinutes * 60e9) {
        return finish("longer than the board's longest game, " + format::ShortestDecimal(settings_.longestGameMinutes) +
                      " minutes of play");
    }
    const StagedGame game(root_.Path(), settings_.pictures, replay);
    if (!game.Error().empty()) return finish(game.Error());

    // Launching: the board's bound sets both the play and the CPU it may take.
    SandboxRun run;
    run.arguments = {"--json", "--verify", kReplayName, "--longest",
                     format::ShortestDecimal(settings_.longestGameMinutes)};
    run.environment = {"TMPDIR=" + game.Path().string()};
    run.directory = game.Path().string();
    run.limits.cpuSeconds = VerificationCpuSeconds(settings_);
    run.limits.memoryBytes = static_cast<rlim_t>(settings_.memoryMiB) << 20;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return finish("the verifier cannot make a pipe");
    std::string error;
    const pid_t child = sandbox_.Launch(run, pipeEnds[1], error);
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return finish("the verifier cannot start: " + error);
    }

    // A child that waits on nothing but does not end is stopped by the clock too.
    const Output out =
        ReadOutput(pipeEnds[0], started + std::chrono::seconds(static_cast<long>(run.limits.cpuSeconds) * 2 + 2));
    ::close(pipeEnds[0]);
    if (out.late || out.overflow) Sandbox::KillGroup(child);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return finish(Judge(out, status, verdict));
}

}  // namespace board
