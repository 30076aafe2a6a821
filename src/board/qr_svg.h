// A QR code drawn as SVG, for a link printed on paper.
#pragma once

#include <string>

namespace board {

// An SVG of `size` pixels square (dark modules on white, with the quiet zone
// scanners need); empty when the text is too long for a QR code.
std::string QrSvg(const std::string& text, int size);

}  // namespace board
