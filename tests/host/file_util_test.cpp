// Whole-file writes and line appends seen from below: the calls they make on
// their way to the disk, and what is left when one of those calls fails. The
// test program is linked with --wrap for open, write, fsync, rename and close,
// so that the calls of the file code come here first.
#include "host/file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scratch_directory.h"

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* bytes, size_t size);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_close(int fd);
}

namespace {

namespace fs = std::filesystem;

// What the calls do while a test watches: each one noted, and a fault put in
// where one is asked for.
struct Watched {
    bool on = false;
    std::vector<std::string> calls;  // "open NAME", "write FD", "fsync FD", "rename FROM TO"
    std::vector<int> openFlags;
    std::vector<mode_t> openModes;
    std::vector<std::string> openPaths;
    int openFailures = 0;  // the next opens fail with `openErrno`
    int openErrno = EEXIST;
    std::optional<int> fsyncErrno;
    std::optional<int> renameErrno;
    std::optional<int> closeErrno;  // after the descriptor is closed
    // Writes: at most `writeMost` bytes each; after `writeBudget` bytes in all, `writeErrno`
    // (0: the write returns 0); `interruptions` writes fail with EINTR first.
    std::size_t writeMost = SIZE_MAX;
    std::optional<std::size_t> writeBudget;
    int writeErrno = ENOSPC;
    int interruptions = 0;
    // Called once, between the two halves of the next write.
    std::function<void()> midWrite;
};
Watched watched;
std::mutex watching;  // the record, for writers on two threads

class Watch {
public:
    Watch() {
        watched = {};
        watched.on = true;
    }
    ~Watch() { watched = {}; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (!watched.on) return __real_open(path, flags, mode);
    std::unique_lock lock(watching);
    watched.calls.push_back(std::string("open ") + path);
    watched.openPaths.emplace_back(path);
    watched.openFlags.push_back(flags);
    watched.openModes.push_back(mode);
    if (watched.openFailures > 0) {
        --watched.openFailures;
        errno = watched.openErrno;
        return -1;
    }
    lock.unlock();
    return __real_open(path, flags, mode);
}

ssize_t __wrap_write(int fd, const void* bytes, size_t size) {
    if (!watched.on) return __real_write(fd, bytes, size);
    std::unique_lock lock(watching);
    watched.calls.push_back("write " + std::to_string(fd));
    if (watched.midWrite && size > 1) {
        const std::function<void()> between = std::exchange(watched.midWrite, nullptr);
        lock.unlock();
        const ssize_t half = __real_write(fd, bytes, size / 2);
        between();
        return half;
    }
    if (watched.interruptions > 0) {
        --watched.interruptions;
        errno = EINTR;
        return -1;
    }
    size = std::min(size, watched.writeMost);
    if (watched.writeBudget) {
        if (*watched.writeBudget == 0) {
            if (watched.writeErrno == 0) return 0;
            errno = watched.writeErrno;
            return -1;
        }
        size = std::min(size, *watched.writeBudget);
        *watched.writeBudget -= size;
    }
    lock.unlock();
    return __real_write(fd, bytes, size);
}

int __wrap_fsync(int fd) {
    if (!watched.on) return __real_fsync(fd);
    watched.calls.push_back("fsync " + std::to_string(fd));
    if (watched.fsyncErrno) {
        errno = *watched.fsyncErrno;
        return -1;
    }
    return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to) {
    if (!watched.on) return __real_rename(from, to);
    watched.calls.push_back(std::string("rename ") + from + " " + to);
    if (watched.renameErrno) {
        errno = *watched.renameErrno;
        return -1;
    }
    return __real_rename(from, to);
}

int __wrap_close(int fd) {
    const int closed = __real_close(fd);
    if (!watched.on || closed != 0 || !watched.closeErrno) return closed;
    errno = *watched.closeErrno;
    return -1;
}

}  // extern "C"

namespace {

using Scratch = testing_support::ScratchDirectory;
using testing_support::ReadWholeFile;

std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A new file of a name nobody has, never a link followed, not left to a
// program started later; its bytes on the disk before it takes the name.
TEST(FileWrites, AWholeFileIsMadeAsItsOwnAndFlushedBeforeItTakesTheName) {
    Scratch dir;
    const std::string path = (dir.Path() / "list.txt").string();
    std::ofstream(path) << "old";
    std::string error;
    {
        Watch watch;
        ASSERT_TRUE(host::WriteFileAtomically(path, "new contents", error)) << error;
        ASSERT_EQ(watched.openPaths.size(), 1u);
        const std::string temp = watched.openPaths[0];
        ASSERT_EQ(temp.rfind(path + ".", 0), 0u) << temp;
        EXPECT_EQ(temp.size(), path.size() + 1 + 16 + 4) << temp;
        EXPECT_TRUE(temp.ends_with(".tmp")) << temp;
        constexpr int kAsked = O_ACCMODE | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_TRUNC | O_APPEND;
        EXPECT_EQ(watched.openFlags[0] & kAsked, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
        EXPECT_EQ(watched.openModes[0], 0644u);
        // The descriptor is the one the writes and the flush go to.
        const std::vector<std::string>& calls = watched.calls;
        ASSERT_GE(calls.size(), 4u) << ::testing::PrintToString(calls);
        const std::string fd = calls[1].substr(calls[1].find(' ') + 1);
        EXPECT_EQ(calls[1], "write " + fd);
        EXPECT_EQ(calls[calls.size() - 2], "fsync " + fd) << ::testing::PrintToString(calls);
        EXPECT_EQ(calls.back(), "rename " + temp + " " + path);
    }
    EXPECT_EQ(ReadWholeFile(path), "new contents");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"list.txt"});

    // A name taken is passed over for another.
    Watch watch;
    watched.openFailures = 1;
    ASSERT_TRUE(host::WriteFileAtomically(path, "again", error)) << error;
    ASSERT_EQ(watched.openPaths.size(), 2u);
    EXPECT_NE(watched.openPaths[0], watched.openPaths[1]);
    EXPECT_EQ(ReadWholeFile(path), "again");
}

// Every failure on the way leaves the old file as it was, no temporary file,
// and says what failed.
TEST(FileWrites, AFailedWholeWriteLeavesTheOldFile) {
    struct Case {
        const char* what;
        void (*fault)();
        const char* says;
        std::size_t opens;
    };
    const std::vector<Case> cases = {
        {"no room", [] { watched.writeBudget = 5; }, "No space left on device", 1},
        {"a write that writes nothing",
         [] {
             watched.writeBudget = 0;
             watched.writeErrno = 0;
         },
         "Input/output error", 1},
        {"a failed flush", [] { watched.fsyncErrno = EIO; }, "Input/output error", 1},
        {"a failed rename", [] { watched.renameErrno = EXDEV; }, "cannot rename", 1},
        {"a failed close", [] { watched.closeErrno = EIO; }, "Input/output error", 1},
        {"a directory it may not write",
         [] {
             watched.openFailures = 1;
             watched.openErrno = EACCES;
         },
         "Permission denied", 1},
    };
    for (const Case& c : cases) {
        Scratch dir;
        const std::string path = (dir.Path() / "list.txt").string();
        std::ofstream(path) << "old";
        std::string error;
        {
            Watch watch;
            c.fault();
            EXPECT_FALSE(host::WriteFileAtomically(path, "new contents", error)) << c.what;
            EXPECT_EQ(watched.openPaths.size(), c.opens) << c.what;
        }
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(ReadWholeFile(path), "old") << c.what;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"list.txt"}) << c.what;
    }
}

// Short and interrupted writes still give the whole text.
TEST(FileWrites, ShortAndInterruptedWritesAreCarriedOn) {
    Scratch dir;
    const std::string path = (dir.Path() / "history.csv").string();
    std::string error;
    Watch watch;
    watched.writeMost = 3;
    watched.interruptions = 2;
    ASSERT_TRUE(host::WriteFileAtomically(path, "0123456789\n", error)) << error;
    EXPECT_EQ(ReadWholeFile(path), "0123456789\n");
    watched.interruptions = 1;
    ASSERT_TRUE(host::AppendLine(path, "line\n", "first\n", error)) << error;
    EXPECT_EQ(ReadWholeFile(path), "0123456789\nline\n");
}

// A line the disk cuts off is taken back: the file keeps its old size, and
// the next line, with room again, follows the old ones.
TEST(FileWrites, ALineCutByAFailingDiskLeavesTheFileAtItsOldSize) {
    Scratch dir;
    const std::string path = (dir.Path() / "history.csv").string();
    std::string error;
    ASSERT_TRUE(host::AppendLine(path, "one\n", "head\n", error)) << error;
    const std::string before = ReadWholeFile(path);
    ASSERT_EQ(before, "head\none\n");
    for (const int fault : {ENOSPC, EIO, 0}) {
        {
            Watch watch;
            watched.writeBudget = 3;
            watched.writeErrno = fault;
            EXPECT_FALSE(host::AppendLine(path, "a longer line\n", "head\n", error)) << fault;
        }
        EXPECT_EQ(fs::file_size(path), before.size()) << fault;
        EXPECT_NE(error.find(fault == ENOSPC ? "No space left" : "Input/output error"), std::string::npos)
            << fault << ": " << error;
    }
    ASSERT_TRUE(host::AppendLine(path, "two\n", "head\n", error)) << error;
    EXPECT_EQ(ReadWholeFile(path), "head\none\ntwo\n");
    // A close that fails may have lost the line: it is not told as added.
    Watch watch;
    watched.closeErrno = EIO;
    EXPECT_FALSE(host::AppendLine(path, "three\n", "head\n", error));
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
}

// Two games ended at once on a slow disk: the second line waits for the
// first, never takes it for one cut off on its way to the disk.
TEST(FileWrites, ASecondLineWaitsForTheFirstOneToBeWhole) {
    Scratch dir;
    const std::string path = (dir.Path() / "history.csv").string();
    std::string error;
    ASSERT_TRUE(host::AppendLine(path, "one\n", "head\n", error)) << error;
    {
        Watch watch;
        std::thread second;
        watched.midWrite = [&second, &path] {
            second = std::thread([&path] {
                std::string failed;
                EXPECT_TRUE(host::AppendLine(path, "from the second\n", "head\n", failed)) << failed;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for the second to come in
        };
        EXPECT_TRUE(host::AppendLine(path, "from the first\n", "head\n", error)) << error;
        second.join();
    }
    EXPECT_EQ(ReadWholeFile(path), "head\none\nfrom the first\nfrom the second\n");
}

// Reads take a file of exactly the cap and refuse one byte more; a tail
// starts at a whole line.
TEST(FileReads, AFileOfExactlyTheCapIsTakenAndATailStartsALine) {
    Scratch dir;
    const fs::path path = dir.Path() / "replay";
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65'536}, std::size_t{200'001}}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'r');
        const host::FileRead exact = host::ReadFile(path, size);
        ASSERT_TRUE(exact.bytes) << size;
        EXPECT_EQ(exact.bytes->size(), size);
        EXPECT_FALSE(exact.tooLarge);
        if (size == 0) continue;
        const host::FileRead over = host::ReadFile(path, size - 1);
        EXPECT_FALSE(over.bytes) << size;
        EXPECT_TRUE(over.tooLarge) << size;
    }
    EXPECT_FALSE(host::ReadFile(dir.Path() / "none").bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "first line\nsecond\nthird\n";
    EXPECT_EQ(host::ReadTail(path, 10), "third\n");
    EXPECT_EQ(host::ReadTail(path, 13), "third\n");
    EXPECT_EQ(host::ReadTail(path, 14), "second\nthird\n");
    EXPECT_EQ(host::ReadTail(path, 1000), "first line\nsecond\nthird\n");
}

}  // namespace
