/*
 * Writes nineteen invented picture files into a scratch directory, runs images::LoadImages on a
 * simulated machine and checks the pictures, the console text and the way the run ends. A file is
 * a width byte, a height byte and then the pixels column by column. The table from Files() ties
 * everything together: a file's position in it seeds its pixel bytes and fixes its place in the
 * expected loading lines. The files must be in place and their directory entered before Load is
 * called.
 */
#include "images/image_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/messages.h"
#include "support/recording_host.h"
#include "support/run_zifron.h"

namespace {

namespace fs = std::filesystem;

// What a file should hold and the global picture that the loader fills from it; the pointer owns
// nothing.
struct File {
    const char* name;
    int width, height;
    images::Image* picture;
};

// The order is the loading order, and the tests use positions in it: digits at 0 to 9, then
// copyd.ico at 10, new.ico at 16, exit.ico at 17 and mouse5.ico at 18.
std::vector<File> Files() {
    std::vector<File> files;
    static const char* digits[] = {"no0d.ico", "no1d.ico", "no2d.ico", "no3d.ico", "no4d.ico",
                                   "no5d.ico", "no6d.ico", "no7d.ico", "no8d.ico", "no9d.ico"};
    for (int k = 0; k < 10; ++k) files.push_back({digits[k], 43, 60, &images::DigitTiles[k]});
    files.insert(files.end(), {{"copyd.ico", 85, 60, &images::copyd},
                               {"slug4d.ico", 64, 35, &images::slug4d},
                               {"auto42d.ico", 75, 22, &images::auto42d},
                               {"dflag2.ico", 60, 40, &images::dflag2},
                               {"gbflag4.ico", 60, 40, &images::gbflag4},
                               {"startd.ico", 60, 40, &images::startd},
                               {"new.ico", 60, 40, &images::newList},
                               {"exit.ico", 60, 40, &images::exit},
                               {"mouse5.ico", 60, 40, &images::mouse5}});
    return files;
}

// Pixel byte n of file number f: differs between files and along each file.
std::uint8_t PixelByte(int f, int n) { return static_cast<std::uint8_t>(n * 7 + f * 13 + n / 251); }

// A negative width or height leaves that header byte out, which makes files of one byte or none.
// extra appends bytes after the picture that continue the same pattern.
void Write(const std::string& name, int width, int height, int pixels, int f, int extra = 0) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (width >= 0) out.put(static_cast<char>(width));
    if (height >= 0) out.put(static_cast<char>(height));
    for (int n = 0; n < pixels + extra; ++n) out.put(static_cast<char>(PixelByte(f, n)));
}

// The console text after the first count files have been announced, in the wording for language 2.
std::string LoadingLines(int count) {
    std::string lines;
    const auto files = Files();
    for (int f = 0; f < count; ++f) lines += std::string(files[f].name) + " :loading\r\n";
    return lines;
}

// The nineteen files in a directory of their own, which the test runs in.
class Directory {
public:
    Directory() {
        // Must come first, because Write uses bare file names and so writes to the current
        // directory.
        directory_.Enter();
        const auto files = Files();
        for (int f = 0; f < static_cast<int>(files.size()); ++f) {
            Write(files[f].name, files[f].width, files[f].height, files[f].width * files[f].height, f);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

private:
    testing_support::ScratchDirectory directory_;
};

struct Loader {
    // Declared before the machine, which keeps a pointer to it.
    testing_support::RecordingHost host;
    machine::Machine m{machine::Settings{}, &host};
    machine::UseMachine use{m};

    // language is a global that one test sets to 1, so each Loader puts it back to 2.
    Loader() { display::language = 2; }

    // The end the loader came to, if any.
    std::optional<machine::ProgramEnd> Load() {
        // Only ProgramEnd is turned into a result; another exception goes on to the test framework
        // and fails the test.
        try {
            images::LoadImages();
        } catch (const machine::ProgramEnd& end) {
            return end;
        }
        return std::nullopt;
    }
};

// The Loader base is built before dir_, which does no harm: files are read only when the test body
// calls Load.
class ImageFiles : public ::testing::Test, public Loader {
    Directory dir_;
};

TEST_F(ImageFiles, LoadsAllNineteenInOrderColumnByColumn) {
    // Bytes beyond 2 + W x H are never part of a picture.
    Write("slug4d.ico", 64, 35, 64 * 35, 11, 300);
    // An empty result means LoadImages returned normally.
    ASSERT_FALSE(Load());
    EXPECT_EQ(host.console, LoadingLines(19));
    EXPECT_EQ(m.Files().OpenCount(), 0);

    const auto files = Files();
    for (int f = 0; f < static_cast<int>(files.size()); ++f) {
        const File& file = files[f];
        SCOPED_TRACE(file.name);
        // ASSERT, because the loops below index the picture by the expected size.
        ASSERT_EQ(file.picture->width, file.width);
        ASSERT_EQ(file.picture->height, file.height);
        int wrong = 0;
        for (int i = 1; i <= file.width; ++i) {
            for (int j = 1; j <= file.height; ++j) {
                // The position counts from the first pixel and leaves out the two header bytes: in
                // a picture 60 high, (2,1) is byte 60.
                if (file.picture->At(i, j) != PixelByte(f, (i - 1) * file.height + (j - 1))) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ImageFiles, LoadingLinesFollowTheLanguage) {
    display::language = 1;
    ASSERT_FALSE(Load());
    // 32 characters are the whole first line, 23 with its line end, and "no1d.ico " with its
    // space.
    EXPECT_EQ(host.console.substr(0, 32), "no0d.ico wird geladen\r\nno1d.ico ");
}

TEST(ImageLoader, AFaultyFileEndsTheRunAfterItsLoadingLine) {
    struct Case {
        const char* what;
        int file;  // position in the loading order
        int width, height, pixels;
        int code;
        bool fault;
        std::string tail;  // the lines after the file's loading line
    };
    // A missing file or a wrong size ends the run with code 1 and a message in German and English,
    // whatever the language; a file that is too short ends it with code 100, a fault and no
    // message. The swapped 40 x 60 file has the right number of pixels, so only its header gives
    // it away. The literals are split after \x99 and \xE1 because the f or e that follows would be
    // read as another hex digit.
    const Case cases[] = {
        {"missing", 10, -1, -1, -1, 1, false,
         "Fehler beim \x99"
         "ffnen von copyd.ico\r\nERROR ! Cannot open copyd.ico\r\n"},
        {"width and height swapped", 16, 40, 60, 2400, 1, false,
         "new.ico: Gr\x94\xE1"
         "e inkorrekt\r\nnew.ico: size misfits !\r\n"},
        {"height wrong", 17, 60, 41, 60 * 41, 1, false,
         "exit.ico: Gr\x94\xE1"
         "e inkorrekt\r\nexit.ico: size misfits !\r\n"},
        {"pixels cut short", 5, 43, 60, 43 * 60 - 1, 100, true, ""},
        {"header cut short", 0, 43, -1, 0, 100, true, ""},
        {"empty", 12, -1, -1, 0, 100, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a complete set of good files and then spoils one.
        Directory dir;
        const File file = Files()[c.file];
        // Only "missing" has a negative pixel count. "empty" has 0, so its file exists with no
        // bytes.
        if (c.pixels < 0) {
            fs::remove(file.name);
        } else {
            Write(file.name, c.width, c.height, c.pixels, c.file);
        }
        Loader run;
        const auto end = run.Load();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->code, c.code);
        EXPECT_EQ(end->fault.has_value(), c.fault);
        // The faulty file is itself announced, hence the + 1, and no later file is. For copyd.ico
        // at position 10 that is eleven lines and then the tail.
        EXPECT_EQ(run.host.console, LoadingLines(c.file + 1) + c.tail);
    }
}

}  // namespace
