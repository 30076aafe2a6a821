/*
 * Reads each picture from its own file into the global store: a width byte, a height byte, then
 * one colour byte per pixel, column by column. LoadPicture opens, reads and closes in that order,
 * and the three steps share one handle, so only one file can be in progress at a time. Failures
 * are not returned to the caller; they are reported here and end the program.
 */
#include "images/image_loader.h"

#include "display/messages.h"
#include "machine/machine.h"
#include "runtime/program_end.h"

namespace images {

std::array<Image, 10> DigitTiles;
Image copyd, slug4d, auto42d, dflag2, gbflag4, startd, newList, exit, mouse5;

namespace {

// The one image file open while loading, and the header just read.
int imageFile = -1;
std::uint8_t headerWidth = 0;
std::uint8_t headerHeight = 0;

// Where the read fault of a file that ends too early is reported.
constexpr machine::FaultAddress kReadFaultAt{0x02C4, 0x0001};
constexpr std::int16_t kReadFault = 100;

}  // namespace

void LoadPicture(const std::string& name, std::uint8_t width, std::uint8_t height, Image& picture) {
    OpenImageFile(name, width, height);
    picture.width = width;
    picture.height = height;
    for (int i = 1; i <= width; ++i) {
        // With height 60, column 2 row 1 goes to index 60, the place where Image::At looks for it.
        for (int j = 1; j <= height; ++j) picture.pixels[(i - 1) * height + (j - 1)] = ReadImageByte();
    }
    CloseImageFile();
}

void LoadImages() {
    std::string name;
    name.reserve(255);
    for (int k = 0; k <= 9; ++k) {
        name = "no";
        // For k = 7 the finished name is "no7d.ico".
        name += static_cast<char>('0' + k);
        name += "d.ico";
        LoadPicture(name, 43, 60, DigitTiles[k]);
    }
    LoadPicture("copyd.ico", 85, 60, copyd);
    LoadPicture("slug4d.ico", 64, 35, slug4d);
    LoadPicture("auto42d.ico", 75, 22, auto42d);
    LoadPicture("dflag2.ico", 60, 40, dflag2);
    LoadPicture("gbflag4.ico", 60, 40, gbflag4);
    LoadPicture("startd.ico", 60, 40, startd);
    LoadPicture("new.ico", 60, 40, newList);
    LoadPicture("exit.ico", 60, 40, exit);
    LoadPicture("mouse5.ico", 60, 40, mouse5);
}

void OpenImageFile(const std::string& name, std::uint8_t width, std::uint8_t height) {
    auto& console = machine::pc().TextConsole();
    console.WriteLine(name + std::string(display::TextLoading[display::language]));
    imageFile = machine::pc().Files().Open(name, machine::Dos::Access::Read);
    if (imageFile < 0) {
        console.WriteLine(std::string(display::TextOpenErrorGerman) + name);
        console.WriteLine(std::string(display::TextOpenErrorEnglish) + name);
        runtime::EndProgram(1);
    }
    // The header is compared with the size the caller expects because that size, not the header,
    // decides how many bytes are read.
    headerWidth = ReadImageByte();
    headerHeight = ReadImageByte();
    if (headerWidth == width && headerHeight == height) return;
    console.WriteLine(name + std::string(display::TextSizeErrorGerman));
    console.WriteLine(name + std::string(display::TextSizeErrorEnglish));
    runtime::EndProgram(1);
}

std::uint8_t ReadImageByte() {
    std::uint8_t value = 0;
    const int result = machine::pc().Files().Read(imageFile, std::span<std::uint8_t>(&value, 1));
    // Read gives 0 at the end of the file and a negative code on an error; both are reported as
    // the same fault.
    if (result != 1) runtime::RunTimeError(kReadFault, kReadFaultAt);
    return value;
}

void CloseImageFile() {
    const int result = machine::pc().Files().Close(imageFile);
    // The handle is forgotten before the result is looked at, so a failed close leaves no stale
    // handle behind.
    imageFile = -1;
    // Close gives negated DOS codes, so -6 is reported as 6.
    if (result < 0) runtime::RunTimeError(static_cast<std::int16_t>(-result), kReadFaultAt);
}

}  // namespace images
