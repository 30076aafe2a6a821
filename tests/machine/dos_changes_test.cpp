/*
 * Runs machine::Dos against real files in temporary directories: which calls count as a change,
 * how a read-only file opens, and whether buffered reads return the file's exact bytes. File names
 * are given without a directory, so each test first makes its own directory the current one and
 * returns to the old one before deleting it. Failed calls return a negative number, the negated
 * DOS error code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/dos.h"

namespace {

namespace fs = std::filesystem;

class DosChanges : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy of
        // the pattern.
        std::string pattern = (fs::temp_directory_path() / "zifron-dos-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name.data();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leaves the directory before removing it, so that the process does not stay in one that
        // no longer exists.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    fs::path previous_, dir_;
    machine::Dos dos_;
};

// Only what leaves the directory changed counts: reads, an open without a
// write and a failed rename do not; a written file counts once, when closed.
TEST_F(DosChanges, CountWrittenClosesRenamesDeletesAndPermissions) {
    const std::uint8_t bytes[] = {1, 2, 3};
    const int out = dos_.Create("a.new");
    ASSERT_GE(out, 0);
    ASSERT_EQ(dos_.Write(out, bytes), 3);
    // A second write through the same handle; both together count as one change at Close.
    ASSERT_EQ(dos_.Write(out, bytes), 3);
    EXPECT_EQ(dos_.Changes(), 0u) << "nothing is finished while the file is open";
    ASSERT_EQ(dos_.Close(out), 0);
    EXPECT_EQ(dos_.Changes(), 1u);

    // Opened for writing too, but nothing is written, so closing it must not count.
    const int in = dos_.Open("a.new", machine::Dos::Access::ReadWrite);
    std::uint8_t into[6] = {};
    // Six bytes, because the two writes of three followed one another.
    ASSERT_EQ(dos_.Read(in, into), 6);
    ASSERT_EQ(dos_.Close(in), 0);
    EXPECT_EQ(dos_.Changes(), 1u) << "reading changes nothing";

    EXPECT_LT(dos_.Rename("missing", "b.dat"), 0);
    EXPECT_EQ(dos_.Changes(), 1u);
    // The same call as the failed one above, now with a file that exists: only success moves the
    // counter.
    ASSERT_EQ(dos_.Rename("a.new", "b.dat"), 0);
    EXPECT_EQ(dos_.Changes(), 2u);
    ASSERT_EQ(dos_.SetPermissions("b.dat", 0600), 0);
    EXPECT_EQ(dos_.Changes(), 3u);
    ASSERT_EQ(dos_.Delete("b.dat"), 0);
    EXPECT_EQ(dos_.Changes(), 4u);
    // The file is already gone, so this fails and leaves the count at 4.
    EXPECT_LT(dos_.Delete("b.dat"), 0);
    EXPECT_EQ(dos_.Changes(), 4u);
}

}  // namespace

namespace {

TEST(DosFiles, AReadOnlyFileOpensForReadingOnlyWhoeverRunsTheProgram) {
    const auto dir = std::filesystem::temp_directory_path() / "zifron-dos-readonly";
    std::filesystem::create_directories(dir);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    { std::ofstream("list.dat") << "x"; }
    // Replaces all permission bits, leaving no write bit for anyone. A superuser could still open
    // the file for writing, so the refusal below has to come from the bits and not from the
    // system's own open.
    std::filesystem::permissions("list.dat", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    machine::Dos dos;
    EXPECT_EQ(dos.Open("list.dat", machine::Dos::Access::ReadWrite), -machine::kAccessDenied);
    const int handle = dos.Open("list.dat", machine::Dos::Access::Read);
    EXPECT_GE(handle, 0);
    dos.Close(handle);
    // A name that leads out of the current directory is answered as a path error, not as a missing
    // file.
    EXPECT_EQ(dos.Open("../list.dat", machine::Dos::Access::Read), -machine::kPathNotFound);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

// Reads of a file opened for reading come from a buffer read ahead: byte by
// byte, in pieces across its edge and whole, two handles on one file apart,
// they give the file's bytes and then its end.
TEST_F(DosChanges, ReadsAheadGiveTheFileAsItIs) {
    std::vector<std::uint8_t> bytes(9000);
    // i * 7 alone repeats every 256 bytes; the i / 256 term shifts each block, so data taken from
    // the wrong block shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before it is opened.
    std::ofstream("pic.ico", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 9000);
    const int a = dos_.Open("pic.ico", machine::Dos::Access::Read);
    // A second handle on the same file, which must still start at byte 0 after the first has been
    // read to its end.
    const int b = dos_.Open("pic.ico", machine::Dos::Access::Read);
    std::vector<std::uint8_t> viaA, viaB(9000);
    // One byte at a time until Read returns something other than 1, as it does at the end of the
    // file.
    for (std::uint8_t one = 0; dos_.Read(a, std::span(&one, 1)) == 1;) viaA.push_back(one);
    EXPECT_EQ(viaA, bytes);
    // Three pieces of 4000, 200 and 4800 bytes make up the 9000, each continuing where the last
    // one stopped.
    ASSERT_EQ(dos_.Read(b, std::span(viaB).first(4000)), 4000);
    ASSERT_EQ(dos_.Read(b, std::span(viaB).subspan(4000, 200)), 200);
    ASSERT_EQ(dos_.Read(b, std::span(viaB).subspan(4200)), 4800);
    EXPECT_EQ(viaB, bytes);
    std::uint8_t more[4];
    // Reading at the end gives 0 bytes and is no error.
    EXPECT_EQ(dos_.Read(b, more), 0);
    EXPECT_EQ(dos_.Close(a), 0);
    // This handle was at the end of the file too, but once closed it gives an error instead of 0.
    EXPECT_EQ(dos_.Read(a, more), -machine::kInvalidHandle);
    EXPECT_EQ(dos_.Close(b), 0);
}

}  // namespace
