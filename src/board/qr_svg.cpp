#include "board/qr_svg.h"

#include <qrencode.h>

#include <memory>

namespace board {

std::string QrSvg(const std::string& text, int size) {
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                               &QRcode_free);
    if (!code) return {};
    constexpr int kQuiet = 4;
    const int width = code->width;
    const int all = width + 2 * kQuiet;
    std::string path;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((code->data[y * width + x] & 1) == 0) continue;
            // Runs along a row as one rectangle keep the file small.
            int run = 1;
            while (x + run < width && (code->data[y * width + x + run] & 1) != 0) ++run;
            path += "M" + std::to_string(x + kQuiet) + " " + std::to_string(y + kQuiet) + "h" + std::to_string(run) +
                    "v1h-" + std::to_string(run) + "z";
            x += run - 1;
        }
    }
    const std::string s = std::to_string(size), a = std::to_string(all);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s + "\" viewBox=\"0 0 " + a +
           " " + a + "\" shape-rendering=\"crispEdges\"><rect width=\"" + a + "\" height=\"" + a +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

}  // namespace board
