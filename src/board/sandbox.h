// Starts a program the way a judge starts a contestant's: its own process
// group, dead with the server, no new privileges, low limits, the files it
// may touch fenced with Landlock where the kernel has it, and a seccomp
// allowlist of the calls a verification makes: no sockets, no ptrace, no new
// processes, and no exec but the launch itself.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace board {

struct SandboxLimits {
    rlim_t cpuSeconds = 1;
    rlim_t memoryBytes = 0;  // 0: none (sanitizer builds reserve terabytes)
    rlim_t fileBytes = 16 << 20;
    rlim_t openFiles = 32;
};

enum class SandboxMode {
    Strict,
    // For sanitizer builds only: their runtime reads /proc and its leak
    // check clones and traces the process at exit, which Strict forbids.
    Sanitizer,
};

struct SandboxRun {
    std::vector<std::string> arguments;    // after the program's name
    std::vector<std::string> environment;  // NAME=value, the whole of it
    std::string directory;                 // its own, read-write, and where it starts
    std::vector<std::string> readable;     // more read-only places
    SandboxLimits limits;
};

class Sandbox {
public:
    // `program` is the one program it starts (an absolute path).
    Sandbox(std::string program, SandboxMode mode);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The child's pid, its standard output on `out` (input and errors go to
    // /dev/null); -1 and `error` when it could not be started. The child
    // leads a process group of its own: end it with KillGroup.
    pid_t Launch(const SandboxRun& run, int out, std::string& error) const;
    static void KillGroup(pid_t child);

    [[nodiscard]] const std::string& Program() const { return program_; }

private:
    struct Filter;
    std::string program_;
    SandboxMode mode_;
    std::vector<std::string> executables_;  // the program and the interpreters it needs
    std::unique_ptr<Filter> filter_;
};

// What fences the verifiers on this kernel, for the server's start line.
std::string SandboxDescription();

// The Landlock ABI version of this kernel; 0 where it has none.
int LandlockVersion();

}  // namespace board
