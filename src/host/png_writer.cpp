/*
 * Writes what the machine shows to a file, as a picture or as text. WriteScreenshot chooses by the
 * video mode; both WritePng overloads render into a vector of packed pixels and end in
 * WriteRgbaPng, which hands the bytes to libpng. On failure a function returns false with the
 * reason in `error`, which it leaves alone on success.
 */
#include "host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/cp437.h"

namespace host {

bool WriteRgbaPng(const std::vector<std::uint32_t>& rgba, int width, int height, const std::string& path,
                  std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes(rgba.size() * 4);
    // Shifting, unlike copying the words, gives the order R, G, B, A on any byte order of the
    // host: 0xff332211 becomes 11 22 33 ff.
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        bytes[i * 4 + 0] = static_cast<std::uint8_t>(rgba[i]);
        bytes[i * 4 + 1] = static_cast<std::uint8_t>(rgba[i] >> 8);
        bytes[i * 4 + 2] = static_cast<std::uint8_t>(rgba[i] >> 16);
        bytes[i * 4 + 3] = static_cast<std::uint8_t>(rgba[i] >> 24);
    }
    // A row stride of 0 tells libpng that the rows lie without gaps, so `rgba` must hold width *
    // height pixels.
    if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}

bool WritePng(const machine::Vga& card, const std::string& path, std::string& error) {
    constexpr int kW = machine::Vga::kWidth, kH = machine::Vga::kHeight;
    std::vector<std::uint32_t> rgba(kW * kH);
    card.RenderRgba(rgba);
    return WriteRgbaPng(rgba, kW, kH, path, error);
}

bool WritePng(const machine::Monitor& monitor, const std::string& path, std::string& error) {
    std::vector<std::uint32_t> rgba(static_cast<std::size_t>(monitor.Width() * monitor.Height()));
    monitor.RenderRgba(rgba);
    return WriteRgbaPng(rgba, monitor.Width(), monitor.Height(), path, error);
}

bool WriteTextScreen(const machine::TextScreen& screen, const std::string& path, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    for (int row = 0; row < machine::TextScreen::kRows; ++row) {
        const std::string line = Cp437ToUtf8(screen.Row(row)) + "\n";
        std::fwrite(line.data(), 1, line.size(), file.get());
    }
    // Text still buffered is written here, where a failure can be reported; the result of the
    // closing fclose is lost.
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteScreenshot(const machine::Machine& machine, const std::string& path, std::string& error) {
    if (machine.Video().InTextMode()) return WriteTextScreen(machine.Video().Text(), path, error);
    return WritePng(machine.Card(), path, error);
}

}  // namespace host
