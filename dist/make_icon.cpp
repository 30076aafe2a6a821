// Makes an icon from the game's own emblem (copyd.ico): drawn by the program
// in its palette, scaled by the largest whole number that fits (sharp pixels;
// a side below the emblem's shrinks it by sampling), centred on a transparent
// square. Run where the pictures are:
//
//   make_icon OUT.png [SIDE [EMBLEM]]   (SIDE 16..1024, default 192)
//
// With EMBLEM, the emblem fits a square of that side in the middle of an
// opaque black one: a maskable icon, which a launcher may crop to any shape.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/vga_driver.h"
#include "host/png_writer.h"
#include "images/image_drawing.h"
#include "images/image_loader.h"
#include "machine/machine.h"

int main(int argc, char** argv) {
    const int side = argc >= 3 ? std::atoi(argv[2]) : 192;
    const bool opaque = argc == 4;
    const int emblemSide = opaque ? std::atoi(argv[3]) : side;
    if (argc < 2 || argc > 4 || side < 16 || side > 1024 || emblemSide < 16 || emblemSide > side) {
        std::fprintf(stderr,
                     "usage: make_icon OUT.png [SIDE 16..1024 [EMBLEM 16..SIDE]] (run where the .ico files are)\n");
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

    const int w = images::copyd.width, h = images::copyd.height;
    // Drawn size: a whole multiple of the emblem, or the side itself when even one is too big.
    const int scale = emblemSide / std::max(w, h);
    const int drawnW = scale >= 1 ? w * scale : emblemSide * w / std::max(w, h);
    const int drawnH = scale >= 1 ? h * scale : emblemSide * h / std::max(w, h);
    const int left = (side - drawnW) / 2, top = (side - drawnH) / 2;
    std::vector<std::uint32_t> icon(static_cast<std::size_t>(side) * side, opaque ? 0xFF000000u : 0u);
    for (int y = 0; y < drawnH; ++y) {
        for (int x = 0; x < drawnW; ++x) {
            const int fromX = x * w / drawnW, fromY = y * h / drawnH;
            icon[static_cast<std::size_t>((top + y) * side + left + x)] =
                screen[(1 + fromY) * machine::Vga::kWidth + 1 + fromX];
        }
    }
    std::string error;
    if (!host::WriteRgbaPng(icon, side, side, argv[1], error)) {
        std::fprintf(stderr, "make_icon: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
