// Started under the verifiers' sandbox by the board's tests: tries the one
// thing its argument names and prints one line, "ok" or "refused: why".
//   board_sandbox_probe read|write PATH | socket | exec PROGRAM | fork | signal PID | limits
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Said(bool ok) {
    if (ok) {
        std::printf("ok\n");
    } else {
        std::printf("refused: %s\n", std::strerror(errno));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const char* path = argc > 2 ? argv[2] : "";
    if (what == "read") {
        char byte = 0;
        const int fd = ::open(path, O_RDONLY);
        return Said(fd >= 0 && ::read(fd, &byte, 1) == 1);
    }
    if (what == "write") return Said(::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) >= 0);
    if (what == "socket") {
        const bool any = ::socket(AF_INET, SOCK_STREAM, 0) >= 0 || ::socket(AF_UNIX, SOCK_STREAM, 0) >= 0 ||
                         ::socket(AF_INET6, SOCK_DGRAM, 0) >= 0;
        return Said(any);
    }
    if (what == "exec") {
        char* const args[] = {const_cast<char*>(path), nullptr};
        ::execv(path, args);
        return Said(false);
    }
    if (what == "fork") {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        if (child > 0) ::waitpid(child, nullptr, 0);
        return Said(child > 0);
    }
    if (what == "signal") {
        const pid_t pid = static_cast<pid_t>(std::atoi(path));
        const bool traced = ::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0;
        return Said(traced || ::kill(pid, SIGCONT) == 0);
    }
    if (what == "limits") {
        rlimit files{}, processes{}, size{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NPROC, &processes);
        ::getrlimit(RLIMIT_FSIZE, &size);
        std::printf("files %llu processes %llu size %llu nonewprivs %d group %d\n",
                    static_cast<unsigned long long>(files.rlim_max),
                    static_cast<unsigned long long>(processes.rlim_max), static_cast<unsigned long long>(size.rlim_max),
                    ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0), ::getpgrp() == ::getpid());
        return 0;
    }
    std::printf("what?\n");
    return 2;
}
