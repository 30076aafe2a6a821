#include "board/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "pictures/picture_files.h"

namespace board {
namespace {

namespace fs = std::filesystem;

// A verdict tells each game of the run press by press: never more than a few
// times the replay it plays.
constexpr std::size_t kMaxOutput = 8 << 20;
constexpr const char* kReplayName = "submitted.zifron-replay";

// A directory of the verifier's own, gone when this is.
class PrivateDirectory {
public:
    explicit PrivateDirectory(const std::string& under) {
        std::string pattern = (fs::path(under) / "zifron-board-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PrivateDirectory() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    [[nodiscard]] const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Only async-signal-safe calls between fork and exec: the server has threads.
[[noreturn]] void RunChild(const char* directory, int out, rlim_t cpuSeconds, rlim_t memoryBytes, char* const argv[],
                           char* const envp[]) {
    if (::chdir(directory) != 0) ::_exit(126);
    const int input = ::open("/dev/null", O_RDWR);
    if (input < 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(out, 1);
    ::dup2(input, 2);
    // The server's sockets and files stay with the server.
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    const rlimit cpu{cpuSeconds, cpuSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (memoryBytes) {
        const rlimit memory{memoryBytes, memoryBytes};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit files{16 << 20, 16 << 20};
    ::setrlimit(RLIMIT_FSIZE, &files);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

}  // namespace

bool HoldsPictures(const std::string& directory) {
    std::error_code ec;
    for (const std::string_view name : pictures::kFiles) {
        if (!fs::is_regular_file(fs::path(directory) / name, ec)) return false;
    }
    return true;
}

Verdict ProcessVerifier::Verify(const std::string& replay, machine::Nanoseconds machineTime) {
    Verdict verdict;
    const auto started = std::chrono::steady_clock::now();
    const auto finish = [&](std::string failure) {
        verdict.failure = std::move(failure);
        verdict.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return verdict;
    };
    PrivateDirectory directory(settings_.workDir);
    if (directory.Path().empty()) return finish("the verifier has no directory to play in");
    std::error_code ec;
    for (const std::string_view name : pictures::kFiles) {
        const fs::path from = fs::path(settings_.pictures) / name, to = directory.Path() / name;
        fs::create_hard_link(from, to, ec);
        if (ec) fs::copy_file(from, to, ec);
        if (ec) return finish("the verifier cannot have the pictures: " + ec.message());
    }
    {
        std::ofstream file(directory.Path() / kReplayName, std::ios::binary);
        file.write(replay.data(), static_cast<std::streamsize>(replay.size()));
        if (!file) return finish("the verifier cannot write the replay");
    }

    const double machineSeconds = static_cast<double>(std::max<machine::Nanoseconds>(machineTime, 0)) / 1e9;
    const auto cpuSeconds = static_cast<rlim_t>(std::ceil(machineSeconds * settings_.cpuPerMachineSecond)) + 1;
    const rlim_t memoryBytes = static_cast<rlim_t>(settings_.memoryMiB) << 20;
    std::string program = settings_.zifron, json = "--json", verify = "--verify", file = kReplayName;
    std::string tmp = "TMPDIR=" + directory.Path().string();
    char* argv[] = {program.data(), json.data(), verify.data(), file.data(), nullptr};
    char* envp[] = {tmp.data(), nullptr};
    const std::string where = directory.Path().string();

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return finish("the verifier cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return finish("the verifier cannot start a process");
    }
    if (child == 0) RunChild(where.c_str(), pipeEnds[1], cpuSeconds, memoryBytes, argv, envp);
    ::close(pipeEnds[1]);

    // A child that waits on nothing but does not end is stopped by the clock too.
    const auto deadline = started + std::chrono::seconds(static_cast<long>(cpuSeconds) * 2 + 2);
    std::string output;
    bool overflow = false, late = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
        if (output.size() > kMaxOutput) {
            overflow = true;
            break;
        }
    }
    ::close(pipeEnds[0]);
    if (late || overflow) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (late) return finish("the verifier took too long");
    if (overflow) return finish("the verifier said too much");
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return finish(signal == SIGXCPU || signal == SIGKILL
                          ? "the verifier ran out of time"
                          : "the verifier stopped on signal " + std::to_string(signal));
    }
    verdict.exitCode = WEXITSTATUS(status);
    if (verdict.exitCode == 126 || verdict.exitCode == 127) return finish("the verifier could not be started");
    // One line, one object: nothing else of what it prints is taken.
    const std::size_t end = output.find('\n');
    if (end == std::string::npos || end + 1 != output.size()) return finish("the verifier gave no verdict");
    verdict.json = nlohmann::json::parse(output.substr(0, end), nullptr, /*allow_exceptions=*/false);
    if (!verdict.json.is_object()) return finish("the verifier gave no verdict");
    verdict.ran = true;
    return finish("");
}

}  // namespace board
