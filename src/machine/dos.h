// DOS file services on files of the current directory, by plain file name.
// Results follow DOS: a handle or a count on success, a negative DOS error
// code on failure (2 file not found, 3 path not found, 5 access denied,
// 6 invalid handle, 29 write fault, 30 read fault).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/cost.h"

namespace machine {

enum DosError : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kWriteFault = 29,
    kReadFault = 30,
};

class Dos {
public:
    enum class Access { Read, ReadWrite };

    // Every call costs `costPerCall` of machine time through `spend`.
    Dos() = default;
    Dos(void (*spend)(void* machine, Nanoseconds cost), void* machine, Nanoseconds costPerCall)
        : spend_(spend), machine_(machine), costPerCall_(costPerCall) {}
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;
    ~Dos();  // open files are closed when the program ends

    int Open(const std::string& name, Access access);
    // Creates the file, or truncates an existing one. `permissions` are the
    // POSIX mode bits for a new file (the umask still applies).
    int Create(const std::string& name, unsigned permissions = 0666);
    int Read(int handle, std::span<std::uint8_t> into);
    int Write(int handle, std::span<const std::uint8_t> from);
    int Commit(int handle);  // everything written reaches the disk
    int Close(int handle);
    int Rename(const std::string& from, const std::string& to);
    int Delete(const std::string& name);
    // The POSIX mode bits of an existing file.
    std::optional<unsigned> Permissions(const std::string& name) const;
    int SetPermissions(const std::string& name, unsigned permissions);

    [[nodiscard]] int OpenCount() const { return static_cast<int>(files_.size()); }
    // With a log, every call is noted in it as it is made, by its name and the
    // file or handle it names ("Create LIST.TMP", "Commit 5"), so that a tool
    // or a test can see the order of a program's file work; nullptr stops it.
    void LogCallsInto(std::vector<std::string>* log) { log_ = log; }
    // Counts finished changes to the directory: a written file closed, a
    // rename, a delete, new permissions. A host that keeps the files elsewhere
    // copies them out when this moves and no file is open.
    [[nodiscard]] std::uint64_t Changes() const { return changes_; }

private:
    // Every call takes its time, and is noted when a log is kept.
    void Call(const char* what, std::string_view subject, std::string_view more = {}) {
        if (log_) [[unlikely]]
            Note(what, subject, more);
        if (spend_) spend_(machine_, costPerCall_);
    }
    void Call(const char* what, int handle) {
        if (log_) [[unlikely]]
            Note(what, std::to_string(handle), {});
        if (spend_) spend_(machine_, costPerCall_);
    }
    void Note(const char* what, std::string_view subject, std::string_view more);

    void (*spend_)(void* machine, Nanoseconds cost) = nullptr;
    void* machine_ = nullptr;
    Nanoseconds costPerCall_ = 0;
    // What was read ahead of a handle opened for reading only: the program
    // reads its pictures a byte at a time, as DOS serves them from its
    // buffers, and one system call for each would cost more than the rest of
    // the start-up.
    struct ReadAhead {
        std::vector<std::uint8_t> bytes;
        std::size_t next = 0;
    };
    int ReadBuffered(int fd, ReadAhead& ahead, std::span<std::uint8_t> into);

    std::map<int, int> files_;  // handle -> descriptor
    std::map<int, ReadAhead> readAhead_;
    std::set<int> written_;  // handles written to since they were opened
    std::uint64_t changes_ = 0;
    std::vector<std::string>* log_ = nullptr;
    int nextHandle_ = 5;  // 0..4 are the standard devices
};

}  // namespace machine
