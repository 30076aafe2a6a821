// Makes the desktop icon from the game's own emblem (copyd.ico): drawn by the
// program in its palette, doubled, centred on a transparent square. Run where
// the pictures are:
//
//   make_icon OUT.png
#include <png.h>

#include <cstdio>
#include <vector>

#include "display/vga_driver.h"
#include "images/image_drawing.h"
#include "images/image_loader.h"
#include "machine/machine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUT.png (run where the .ico files are)\n");
        return 2;
    }
    machine::Machine m;
    machine::UseMachine use(m);
    try {
        images::LoadImages();
        display::SetGraphicsMode();
        display::InitPalette();
        images::DrawImage(images::copyd, 0, 0);  // covers (1, 1) onwards
    } catch (const machine::ProgramEnd& end) {
        std::fprintf(stderr, "make_icon: the pictures did not load (exit code %d)\n", end.code);
        return 1;
    }
    std::vector<std::uint32_t> screen(machine::Vga::kWidth * machine::Vga::kHeight);
    m.Card().RenderRgba(screen);

    constexpr int kSide = 192, kScale = 2;
    const int w = images::copyd.width, h = images::copyd.height;
    const int left = (kSide - w * kScale) / 2, top = (kSide - h * kScale) / 2;
    std::vector<std::uint8_t> icon(kSide * kSide * 4, 0);
    for (int y = 0; y < h * kScale; ++y) {
        for (int x = 0; x < w * kScale; ++x) {
            const std::uint32_t rgba = screen[(1 + y / kScale) * machine::Vga::kWidth + 1 + x / kScale];
            std::uint8_t* out = &icon[((top + y) * kSide + left + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(rgba >> (8 * c));
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[1], 0, icon.data(), 0, nullptr)) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[1], image.message);
        return 1;
    }
    return 0;
}
