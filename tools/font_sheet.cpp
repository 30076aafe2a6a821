// For whoever draws glyphs: renders both fonts and some screen texts on the
// program's palette and writes them as PNG for a look.
//
//   font_sheet [OUTDIR]
//
// writes OUTDIR/zifron_fonts.png (the screen), zifron_fonts_zoom.png (its
// upper part, twice as large) and zifron_fonts_letters.png (the alphabet,
// eight times as large); OUTDIR is /tmp unless given.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/fonts.h"
#include "display/vga_driver.h"
#include "host/png_writer.h"
#include "machine/machine.h"

namespace {

// The part of the screen from (left, top), width by height, enlarged.
bool WriteZoom(const machine::Vga& card, int left, int top, int width, int height, int scale, const std::string& path) {
    constexpr int kW = machine::Vga::kWidth;
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(kW * machine::Vga::kHeight));
    card.RenderRgba(screen);
    const int w = width * scale, h = height * scale;
    std::vector<std::uint32_t> zoom(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            zoom[static_cast<std::size_t>(y * w + x)] =
                screen[static_cast<std::size_t>((top + y / scale) * kW + left + x / scale)];
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;  // little-endian words hold R first
    return png_image_write_to_file(&image, path.c_str(), 0, zoom.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    machine::Machine m;
    machine::UseMachine use(m);
    display::SetGraphicsMode();
    display::InitPalette();

    display::DrawLargeText(-10, 4, 12, "ABCDEFGHIJKLM");
    display::DrawLargeText(-10, 28, 12, "NOPQRSTUVWXYZ");
    display::DrawLargeText(270, 4, 12, "OQD MNW ILJ");
    display::DrawLargeText(270, 28, 12, "EF BSR CG UV");
    display::DrawLargeText(-10, 56, 12, "PRESS LEFT MOUSE KEY TO START");
    display::DrawLargeText(-10, 80, 12, "YOU HAVE SOLVED EVERYTHING");
    display::DrawLargeText(-10, 104, 12, "PLEASE TYPE IN YOUR SYNONYM");
    display::DrawLargeText(-10, 128, 12, "BITTE SPRACHE WAEHLEN");
    display::DrawLargeText(-10, 152, 3, "QUORVANDO   ZIFRON I");

    display::DrawLargeText(-10, 190, 6, "ALLE AUFGABEN GELOEST");
    display::DrawLargeText(-10, 214, 10, "ELAPSED   AVERAGE  TIME");
    display::DrawLargeText(-10, 238, 13, "CONTINUE YN  NOCH EINMAL JN");
    display::DrawLargeText(-10, 262, 5, "JACKDAWS LOVE MY BIG SPHINX");
    display::DrawLargeText(-10, 286, 14, "OF QUARTZ ZIFRON WKXQ");

    display::DrawDoubleText(-2, 320, 6, "THE AVERAGE YOU NEED FOR A TASK WAS 12.5");
    display::DrawDoubleText(-2, 336, 13, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 !.");
    display::DrawSmallText(4, 360, 6, "ZIFRON I  A NUMBER PUZZLE  SLOWER THAN AVERAGE !  FASTER ...");
    display::DrawSmallText(4, 370, 12, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 !.");

    display::DrawLargeText(-10, 390, 12, "ABCDEFG");
    display::DrawLargeText(-10, 412, 12, "HIJKLMN");
    display::DrawLargeText(-10, 434, 12, "OPQRSTU");
    display::DrawLargeText(-10, 456, 12, "VWXYZ");

    std::string error;
    if (!host::WritePng(m.Card(), dir + "/zifron_fonts.png", error)) {
        std::fprintf(stderr, "font_sheet: %s\n", error.c_str());
        return 1;
    }
    if (!WriteZoom(m.Card(), 0, 0, 640, 310, 2, dir + "/zifron_fonts_zoom.png") ||
        !WriteZoom(m.Card(), 8, 388, 142, 88, 8, dir + "/zifron_fonts_letters.png")) {
        std::fprintf(stderr, "font_sheet: cannot write the enlarged sheets in %s\n", dir.c_str());
        return 1;
    }
    std::printf("font_sheet: wrote zifron_fonts.png, zifron_fonts_zoom.png and zifron_fonts_letters.png in %s\n",
                dir.c_str());
    return 0;
}
