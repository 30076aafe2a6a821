// The picture store, filled once at start-up from the raw image files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace images {

// One picture: width x height colour values, kept column by column.
struct Image {
    static constexpr int kMaxPixels = 85 * 60;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::array<std::uint8_t, kMaxPixels> pixels{};

    // pixel[column][row], both counted from 1.
    [[nodiscard]] std::uint8_t At(int column, int row) const { return pixels[(column - 1) * height + (row - 1)]; }
};

extern std::array<Image, 10> DigitTiles;                                              // 43 x 60, digits 0..9
extern Image copyd, slug4d, auto42d, dflag2, gbflag4, startd, newList, exit, mouse5;  // newList: "new.ico"

// Every picture, one file after the other; a file missing, of another size
// or cut short ends the program.
void LoadImages();
// One of them: `name` of `width` x `height` into `picture`.
void LoadPicture(const std::string& name, std::uint8_t width, std::uint8_t height, Image& picture);
void OpenImageFile(const std::string& name, std::uint8_t width, std::uint8_t height);
std::uint8_t ReadImageByte();
void CloseImageFile();

}  // namespace images
