#include "board/sandbox.h"

#include <elf.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace board {

namespace fs = std::filesystem;

namespace {

// Rights newer than the headers this may be built with.
constexpr std::uint64_t kRefer = 1ULL << 13, kTruncate = 1ULL << 14, kIoctlDev = 1ULL << 15;
constexpr std::uint64_t kNetBind = 1ULL << 0, kNetConnect = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0, kScopeSignal = 1ULL << 1;

// The ruleset's attributes as the newest kernels take them; older ones are
// given the part they know.
struct RulesetAttributes {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0;
    std::uint64_t scoped = 0;
};

constexpr std::uint64_t kFileRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | kTruncate | kIoctlDev;

std::uint64_t HandledFs(int abi) {
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // the first version's thirteen
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
    return rights;
}

std::atomic<int> describedMode{-1};

// Where a program starts: itself, the interpreter of a script, and the
// loader of an ELF file; each must be executable for exec to work.
void AddExecutables(const std::string& path, std::vector<std::string>& out, int depth = 0) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec || depth > 3) return;
    out.push_back(real.string());
    std::ifstream file(real, std::ios::binary);
    char head[2] = {};
    if (!file.read(head, 2)) return;
    if (head[0] == '#' && head[1] == '!') {
        std::string line;
        std::getline(file, line);
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) return;
        AddExecutables(line.substr(start, line.find_first_of(" \t\r", start) - start), out, depth + 1);
        return;
    }
    Elf64_Ehdr header{};
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        return;
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<std::uint64_t>(i) * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return;
        if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > 4096) continue;
        std::string loader(segment.p_filesz, '\0');
        file.seekg(static_cast<std::streamoff>(segment.p_offset));
        if (!file.read(loader.data(), static_cast<std::streamsize>(loader.size()))) return;
        loader.resize(std::strlen(loader.c_str()));
        AddExecutables(loader, out, depth + 1);
        return;
    }
}

bool AddPathRule(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;  // a place this system does not have needs no right
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rights &= kFileRights;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights & handled;
    rule.parent_fd = fd;
    const long done = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(fd);
    return done == 0;
}

}  // namespace

int LandlockVersion() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

struct Sandbox::Filter {
    std::vector<sock_filter> code;
    sock_fprog program{};
};

namespace {

// The calls a verification makes, and a shell that stands in for it in
// tests. Anything else is refused with EPERM.
constexpr const char* kAllowed[] = {
    "read",
    "write",
    "readv",
    "writev",
    "pread64",
    "pwrite64",
    "lseek",
    "close",
    "open",
    "openat",
    "creat",
    "stat",
    "fstat",
    "lstat",
    "newfstatat",
    "statx",
    "access",
    "faccessat",
    "faccessat2",
    "readlink",
    "readlinkat",
    "getdents",
    "getdents64",
    "getcwd",
    "chdir",
    "fchdir",
    "mkdir",
    "mkdirat",
    "rmdir",
    "unlink",
    "unlinkat",
    "rename",
    "renameat",
    "renameat2",
    "ftruncate",
    "fsync",
    "fdatasync",
    "fchmod",
    "chmod",
    "fchmodat",
    "fcntl",
    "dup",
    "dup2",
    "dup3",
    "ioctl",
    "sendfile",
    "copy_file_range",
    "umask",
    "fstatfs",
    "statfs",
    "brk",
    "mmap",
    "munmap",
    "mprotect",
    "mremap",
    "madvise",
    "rt_sigaction",
    "rt_sigprocmask",
    "rt_sigreturn",
    "sigaltstack",
    "exit",
    "exit_group",
    "getpid",
    "gettid",
    "getppid",
    "getuid",
    "geteuid",
    "getgid",
    "getegid",
    "getpgrp",
    "arch_prctl",
    "set_tid_address",
    "set_robust_list",
    "rseq",
    "prlimit64",
    "getrlimit",
    "getrusage",
    "getrandom",
    "futex",
    "clock_gettime",
    "clock_getres",
    "clock_nanosleep",
    "nanosleep",
    "gettimeofday",
    "time",
    "sched_yield",
    "uname",
    "prctl",
    "wait4",
    "pause",
    "alarm",
    "setitimer",
    "getitimer",
    "close_range",
    "membarrier",
};

// What the sanitizers' runtime needs beyond that: its leak check stops the
// world with a traced clone of the process at exit.
constexpr const char* kSanitizerAllowed[] = {
    "clone", "ptrace", "sched_getaffinity", "tgkill", "tkill", "setrlimit", "personality", "mincore", "msync",
    "pipe",  "pipe2",  "sched_setaffinity", "waitid",
};

void Add(scmp_filter_ctx ctx, const char* name, std::uint32_t action, std::vector<scmp_arg_cmp> conditions = {}) {
    const int number = ::seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) return;  // not a call of this architecture
    const int done = ::seccomp_rule_add_array(ctx, action, number, static_cast<unsigned>(conditions.size()),
                                              conditions.empty() ? nullptr : conditions.data());
    if (done != 0) throw std::runtime_error(std::string("seccomp: cannot add ") + name + ": " + std::strerror(-done));
}

}  // namespace

Sandbox::Sandbox(std::string program, SandboxMode mode)
    : program_(std::move(program)), mode_(mode), filter_(std::make_unique<Filter>()) {
    AddExecutables(program_, executables_);
    describedMode = static_cast<int>(mode);

    scmp_filter_ctx ctx = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!ctx) throw std::runtime_error("seccomp: cannot make a filter");
    struct Release {
        scmp_filter_ctx ctx;
        ~Release() { ::seccomp_release(ctx); }
    } release{ctx};
    for (const char* name : kAllowed) Add(ctx, name, SCMP_ACT_ALLOW);
    // Signals only to its own process group, which holds nothing but itself.
    Add(ctx, "kill", SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_EQ, 0)});
    // Its exec is the launch: the one call made with the address of the
    // program's name in this process, which the program it starts never sees.
    // Any other exec ends it, so that no guessing can go on.
    const auto name = static_cast<scmp_datum_t>(reinterpret_cast<std::uintptr_t>(program_.c_str()));
    Add(ctx, "execve", SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_EQ, name)});
    Add(ctx, "execve", SCMP_ACT_KILL_PROCESS, {SCMP_A0(SCMP_CMP_NE, name)});
    Add(ctx, "execveat", SCMP_ACT_KILL_PROCESS);
    // No clone otherwise: threads could not leave the filter, but a verification has none.
    if (mode == SandboxMode::Sanitizer) {
        for (const char* extra : kSanitizerAllowed) Add(ctx, extra, SCMP_ACT_ALLOW);
    }
    // clone3's flags are out of a filter's reach: refused as unknown, so
    // that a C library falls back to clone.
    Add(ctx, "clone3", SCMP_ACT_ERRNO(ENOSYS));

    const int memory = static_cast<int>(::syscall(SYS_memfd_create, "seccomp", MFD_CLOEXEC));
    if (memory < 0) throw std::runtime_error("seccomp: no memory file to export the filter to");
    const int exported = ::seccomp_export_bpf(ctx, memory);
    const off_t size = ::lseek(memory, 0, SEEK_END);
    if (exported != 0 || size <= 0 || size % sizeof(sock_filter) != 0) {
        ::close(memory);
        throw std::runtime_error("seccomp: cannot export the filter");
    }
    filter_->code.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
    const ssize_t got = ::pread(memory, filter_->code.data(), static_cast<std::size_t>(size), 0);
    ::close(memory);
    if (got != size) throw std::runtime_error("seccomp: cannot read the filter back");
    filter_->program.len = static_cast<unsigned short>(filter_->code.size());
    filter_->program.filter = filter_->code.data();
}

Sandbox::~Sandbox() = default;

void Sandbox::KillGroup(pid_t child) {
    if (child > 0 && ::kill(-child, SIGKILL) != 0) ::kill(child, SIGKILL);
}

namespace {

// Only async-signal-safe calls between fork and exec: the server has threads.
[[noreturn]] void RunChild(pid_t parent, const char* program, char* const argv[], char* const envp[],
                           const char* directory, int out, int ruleset, const sock_fprog* filter,
                           const SandboxLimits& limits, bool strict) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(125);  // the server ended before it could be told
    if (::chdir(directory) != 0) ::_exit(126);
    const int input = ::open("/dev/null", O_RDWR);
    if (input < 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(out, 1);
    ::dup2(input, 2);
    const auto limit = [](int resource, rlim_t value) {
        const rlimit r{value, value};
        return ::setrlimit(resource, &r) == 0;
    };
    const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
    bool limited = ::setrlimit(RLIMIT_CPU, &cpu) == 0;
    if (limits.memoryBytes) limited = limited && limit(RLIMIT_AS, limits.memoryBytes);
    limited = limited && limit(RLIMIT_CORE, 0) && limit(RLIMIT_FSIZE, limits.fileBytes) &&
              limit(RLIMIT_NOFILE, limits.openFiles) && limit(RLIMIT_MEMLOCK, 0) && limit(RLIMIT_MSGQUEUE, 0);
    // Counted per user, the server's own threads among them: none to spare.
    if (strict) limited = limited && limit(RLIMIT_NPROC, 1);
    if (!limited) ::_exit(126);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(126);
    if (ruleset >= 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) ::_exit(126);
    // The server's sockets and files stay with the server.
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, filter) != 0) ::_exit(126);
    ::execve(program, argv, envp);
    ::_exit(127);
}

}  // namespace

pid_t Sandbox::Launch(const SandboxRun& run, int out, std::string& error) const {
    int ruleset = -1;
    if (const int abi = LandlockVersion(); abi > 0) {
        RulesetAttributes attributes;
        attributes.handledFs = HandledFs(abi);
        std::size_t size = sizeof(std::uint64_t);
        if (abi >= 4) {
            attributes.handledNet = kNetBind | kNetConnect;
            size = 2 * sizeof(std::uint64_t);
        }
        if (abi >= 6) {
            attributes.scoped = kScopeAbstractUnix | kScopeSignal;
            size = sizeof attributes;
        }
        ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
        if (ruleset < 0) {
            error = std::string("cannot make a Landlock ruleset: ") + std::strerror(errno);
            return -1;
        }
        const std::uint64_t handled = attributes.handledFs;
        constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
        const std::uint64_t own = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                  LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                  LANDLOCK_ACCESS_FS_MAKE_REG | kRefer | kTruncate;
        bool added = AddPathRule(ruleset, run.directory, own, handled);
        // The libraries and the loader's cache; executing stays with the program's own files.
        for (const char* system : {"/usr", "/lib", "/lib64", "/lib32", "/etc/ld.so.cache"}) {
            added = added && AddPathRule(ruleset, system, kRead, handled);
        }
        if (mode_ == SandboxMode::Sanitizer) added = added && AddPathRule(ruleset, "/proc", kRead, handled);
        for (const std::string& place : run.readable) added = added && AddPathRule(ruleset, place, kRead, handled);
        for (const std::string& file : executables_) {
            added = added && AddPathRule(ruleset, file, kRead | LANDLOCK_ACCESS_FS_EXECUTE, handled);
        }
        if (!added) {
            error = std::string("cannot fence the verifier's files: ") + std::strerror(errno);
            ::close(ruleset);
            return -1;
        }
    }

    std::string name = program_;
    std::vector<std::string> arguments = run.arguments, environment = run.environment;
    std::vector<char*> argv{name.data()}, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string directory = run.directory;
    const SandboxLimits limits = run.limits;

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        RunChild(parent, program_.c_str(), argv.data(), envp.data(), directory.c_str(), out, ruleset, &filter_->program,
                 limits, mode_ == SandboxMode::Strict);
    }
    if (ruleset >= 0) ::close(ruleset);
    if (child < 0) {
        error = "cannot start a process";
        return -1;
    }
    // Both sides set the group, so that a kill of it right away finds it.
    ::setpgid(child, child);
    return child;
}

std::string SandboxDescription() {
    std::string text = "own process group, no new privileges, low limits, seccomp allowlist";
    if (describedMode == static_cast<int>(SandboxMode::Sanitizer)) {
        text += " (relaxed for the sanitizers: clone, ptrace and /proc allowed)";
    }
    const int abi = LandlockVersion();
    text += abi > 0 ? ", Landlock ABI " + std::to_string(abi)
                    : ", no Landlock in this kernel: the files they may read are not fenced";
    return text;
}

}  // namespace board
