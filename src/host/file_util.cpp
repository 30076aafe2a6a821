#include "host/file_util.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

namespace host {
namespace {

// write may take only part of the bytes: if 4096 of 10000 are taken, the next call starts at byte
// 4096 and asks for 5904. Empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A result of 0 leaves errno unset, and the message needs a reason.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Failed(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

FileRead ReadFile(const std::filesystem::path& path, std::size_t limit) {
    FileRead read;
    std::ifstream file(path, std::ios::binary);
    if (!file) return read;
    std::string bytes;
    // Room for the whole file at once (a replay may be megabytes), so that
    // it is not copied again and again as it grows.
    std::error_code size;
    const std::uintmax_t bytesInFile = std::filesystem::file_size(path, size);
    if (!size) bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(bytesInFile, limit)) + 1);
    char chunk[65536];
    while (file) {
        const std::size_t want = limit - bytes.size() < sizeof chunk ? limit - bytes.size() + 1 : sizeof chunk;
        file.read(chunk, static_cast<std::streamsize>(want));
        bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > limit) {
            read.tooLarge = true;
            return read;
        }
    }
    if (file.bad()) return read;
    read.bytes = std::move(bytes);
    return read;
}

std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& path, std::size_t limit) {
    const FileRead read = ReadFile(path, limit);
    if (!read.bytes) return std::nullopt;
    return std::vector<std::uint8_t>(read.bytes->begin(), read.bytes->end());
}

std::optional<std::string> ReadTail(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const auto size = static_cast<std::size_t>(file.tellg());
    const std::size_t from = size > limit ? size - limit : 0;
    file.seekg(static_cast<std::streamoff>(from));
    std::string bytes(size - from, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    // A line cut by the cap is not a line.
    if (from > 0) bytes.erase(0, bytes.find('\n') == std::string::npos ? bytes.size() : bytes.find('\n') + 1);
    return bytes;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error) {
    // O_EXCL on a name nobody has: an existing file or link of that name is never opened.
    static const std::uint64_t seed = std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32);
    static std::atomic<std::uint64_t> made{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[24];
        // The counter sets names apart within a process; the process id does so after a fork, when
        // both sides hold the same seed and counter.
        const std::uint64_t name = seed ^ (++made * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(::getpid());
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(name));
        temp = path + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Failed("write", temp);
        return false;
    }
    // The bytes must reach the disk before the rename, or a crash could leave `path` naming an
    // incomplete file.
    const bool written = WriteAll(fd, contents) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        if (!written) errno = writeErrno;
        error = Failed("write", temp);
        ::unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool AppendLine(const std::string& path, std::string_view line, std::string_view firstLine, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = Failed("write", path);
        return false;
    }
    // Writers at once take turns; the lock goes with the descriptor.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Measured only after the wait for the lock, since a writer ahead in turn may have changed the
    // size.
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    off_t size = ok ? info.st_size : 0;
    // A last line cut off on its way to the disk is dropped, so that this one starts a line.
    off_t whole = size;
    char tail[4096];
    // Looks backwards block by block for the last newline. In "ab\ncd" it is at 2, so `whole`
    // becomes 3 and "cd" is cut off; with no newline at all `whole` reaches 0.
    while (ok && whole > 0) {
        const off_t from = whole > static_cast<off_t>(sizeof tail) ? whole - static_cast<off_t>(sizeof tail) : 0;
        const ssize_t n = ::pread(fd, tail, static_cast<std::size_t>(whole - from), from);
        if (n != whole - from) {
            ok = false;
            break;
        }
        const void* newline = ::memrchr(tail, '\n', static_cast<std::size_t>(n));
        if (newline) {
            whole = from + (static_cast<const char*>(newline) - tail) + 1;
            break;
        }
        whole = from;
    }
    if (ok && whole != size) {
        ok = ::ftruncate(fd, whole) == 0;
        size = whole;
    }
    // An empty file counts as new, also one that the cut above emptied.
    std::string text(size == 0 ? firstLine : std::string_view());
    text += line;
    if (ok && !WriteAll(fd, text)) {
        const int writeErrno = errno;
        const bool cut = ::ftruncate(fd, size) == 0;  // a part of a line is no line
        errno = cut ? writeErrno : errno;
        ok = false;
    }
    const int failure = errno;
    if (::close(fd) != 0 && ok) ok = false;
    if (!ok) {
        errno = failure;
        error = Failed("write", path);
    }
    return ok;
}

}  // namespace host
