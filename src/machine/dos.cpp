/*
 * Serves DOS file calls with POSIX calls in the current directory. Open and Create map a new
 * handle to a descriptor, and the other handle calls look it up there until Close removes it.
 * Handles opened for reading only are read through a buffer of their own. The calls that go
 * through Call are charged, and noted if a log is kept, before they touch a file, so even refused
 * ones take time.
 */
#include "machine/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace machine {
namespace {

// Only names in the current directory: anything that would reach elsewhere is
// refused the way DOS refuses a path that does not exist.
bool PlainName(const std::string& name) {
    // A name with a NUL inside would be cut short by c_str() and reach a different file from the
    // one checked here.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Must run straight after the failed call, before anything else can change errno. The fallback is
// given as a positive code and returned negated, like the others.
int FromErrno(int fallback) {
    switch (errno) {
    case ENOENT: return -kFileNotFound;
    case ENOTDIR: return -kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return -kAccessDenied;
    case EMFILE:
    case ENFILE: return -kTooManyOpenFiles;
    default: return -fallback;
    }
}

}  // namespace

// Uses log_ without a test, because Call tests it first. Renaming A to B is noted as "Rename A B".
void Dos::Note(const char* what, std::string_view subject, std::string_view more) {
    std::string line = std::string(what) + " " + std::string(subject);
    if (!more.empty()) line += " " + std::string(more);
    log_->push_back(std::move(line));
}

Dos::~Dos() {
    for (const auto& [handle, fd] : files_) ::close(fd);
}

int Dos::Open(const std::string& name, Access access) {
    Call("Open", name);
    if (!PlainName(name)) return -kPathNotFound;
    const int fd = ::open(name.c_str(), (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return FromErrno(kFileNotFound);
    struct stat info {};
    // POSIX lets a directory be opened for reading, so anything but a regular file is turned away
    // here.
    const bool found = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A file without its owner's write bit is read-only, as the DOS attribute
    // is, whoever runs the program (root included).
    const bool readOnly = (info.st_mode & S_IWUSR) == 0;
    if (!found || (access == Access::ReadWrite && readOnly)) {
        ::close(fd);
        return -kAccessDenied;
    }
    files_[nextHandle_] = fd;
    // Only a read-only handle may read ahead: the buffer moves the descriptor's position past what
    // the program has read, and a later write on it would land in the wrong place.
    if (access == Access::Read) readAhead_[nextHandle_] = {};
    // Handles count up and are not given out again, so a closed one is answered with
    // kInvalidHandle instead of reaching another file.
    return nextHandle_++;
}

int Dos::Create(const std::string& name, unsigned permissions) {
    Call("Create", name);
    if (!PlainName(name)) return -kPathNotFound;
    // Opened for writing only, so a Read on this handle gives a read fault.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions & 07777);
    if (fd < 0) return FromErrno(kAccessDenied);
    files_[nextHandle_] = fd;
    return nextHandle_++;
}

// Gives fewer bytes than asked for when the file ends first, and 0 at its end.
int Dos::Read(int handle, std::span<std::uint8_t> into) {
    Call("Read", handle);
    const auto file = files_.find(handle);
    if (file == files_.end()) return -kInvalidHandle;
    if (const auto ahead = readAhead_.find(handle); ahead != readAhead_.end()) {
        return ReadBuffered(file->second, ahead->second, into);
    }
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::read(file->second, into.data() + done, into.size() - done);
        // A signal interrupted the call before any byte came; try again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -kReadFault;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

// Copies out of the buffer and refills it when it is used up. A picture file of 85 x 60 pixels and
// two header bytes, 5102 bytes read one at a time, needs two system calls: 4096 bytes, then 1006.
int Dos::ReadBuffered(int fd, ReadAhead& ahead, std::span<std::uint8_t> into) {
    constexpr std::size_t kReadAheadSize = 4096;
    std::size_t done = 0;
    while (done < into.size()) {
        // Also true for a new handle, whose buffer is empty.
        if (ahead.next == ahead.bytes.size()) {
            ahead.bytes.resize(kReadAheadSize);
            ahead.next = 0;
            ssize_t n = 0;
            do {
                n = ::read(fd, ahead.bytes.data(), ahead.bytes.size());
            } while (n < 0 && errno == EINTR);
            // Left empty at the end of the file or after an error, so the next call asks the
            // system again and no old bytes are handed out.
            ahead.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            if (n < 0) return -kReadFault;
            if (n == 0) break;
        }
        // With 10 bytes wanted and 4 left, this copies 4, and the next turn refills and copies 6.
        const std::size_t count = std::min(into.size() - done, ahead.bytes.size() - ahead.next);
        std::copy_n(ahead.bytes.begin() + static_cast<std::ptrdiff_t>(ahead.next), count,
                    into.begin() + static_cast<std::ptrdiff_t>(done));
        ahead.next += count;
        done += count;
    }
    return static_cast<int>(done);
}

int Dos::Write(int handle, std::span<const std::uint8_t> from) {
    Call("Write", handle);
    const auto file = files_.find(handle);
    if (file == files_.end()) return -kInvalidHandle;
    std::size_t done = 0;
    while (done < from.size()) {
        const ssize_t n = ::write(file->second, from.data() + done, from.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return static_cast<int>(done);  // a full disk writes short, as under DOS
        done += static_cast<std::size_t>(n);
    }
    if (done > 0) written_.insert(handle);
    return static_cast<int>(done);
}

int Dos::Commit(int handle) {
    Call("Commit", handle);
    const auto file = files_.find(handle);
    if (file == files_.end()) return -kInvalidHandle;
    return ::fsync(file->second) == 0 ? 0 : -kWriteFault;
}

int Dos::Close(int handle) {
    Call("Close", handle);
    const auto file = files_.find(handle);
    if (file == files_.end()) return -kInvalidHandle;
    const int result = ::close(file->second);
    // The handle goes even if close reported an error, so a second Close gives kInvalidHandle.
    files_.erase(file);
    readAhead_.erase(handle);
    // However many writes the handle saw, closing it counts as one change.
    if (written_.erase(handle) > 0) ++changes_;
    return result == 0 ? 0 : -kWriteFault;
}

int Dos::Rename(const std::string& from, const std::string& to) {
    Call("Rename", from, to);
    if (!PlainName(from) || !PlainName(to)) return -kPathNotFound;
    // An existing target is replaced in one step, as POSIX rename does.
    if (std::rename(from.c_str(), to.c_str()) != 0) return FromErrno(kAccessDenied);
    ++changes_;
    // The directory entry itself must reach the disk too.
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, since the rename itself has already taken place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int Dos::Delete(const std::string& name) {
    Call("Delete", name);
    if (!PlainName(name)) return -kPathNotFound;
    if (::unlink(name.c_str()) != 0) return FromErrno(kAccessDenied);
    ++changes_;
    return 0;
}

// Unlike the other file calls, this one takes no machine time and is not logged.
std::optional<unsigned> Dos::Permissions(const std::string& name) const {
    struct stat info {};
    if (!PlainName(name) || ::stat(name.c_str(), &info) != 0) return std::nullopt;
    // Keeps the mode bits and drops the file type stored in the same field.
    return static_cast<unsigned>(info.st_mode & 07777);
}

int Dos::SetPermissions(const std::string& name, unsigned permissions) {
    Call("SetPermissions", name);
    if (!PlainName(name)) return -kPathNotFound;
    if (::chmod(name.c_str(), permissions & 07777) != 0) return FromErrno(kAccessDenied);
    ++changes_;
    return 0;
}

}  // namespace machine
