/*
 * Converts between window points and screen pixels through a whole scale and a centred corner.
 */
#include "host/sdl/screen_layout.h"

#include <algorithm>

#include "machine/vga.h"

namespace host {
namespace {

constexpr int kW = machine::Vga::kWidth, kH = machine::Vga::kHeight;
constexpr int kTitleBar = 40;

// Rounds down below zero too: -1 over 2 gives -1, where plain division gives 0. b must be
// positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

ScreenLayout ScreenLayout::Fit(int width, int height) {
    ScreenLayout layout;
    layout.scale = std::max(1, std::min(width / kW, height / kH));
    // Negative when the window is smaller than the picture: width 600 gives -20.
    layout.left = (width - kW * layout.scale) / 2;
    layout.top = (height - kH * layout.scale) / 2;
    return layout;
}

void ScreenLayout::ScreenPixelAt(int x, int y, int& screenX, int& screenY) const {
    screenX = std::clamp(FloorDiv(x - left, scale), 0, kW - 1);
    screenY = std::clamp(FloorDiv(y - top, scale), 0, kH - 1);
}

void ScreenLayout::WindowPointOf(int screenX, int screenY, int& x, int& y) const {
    // At scale 3 this adds 1, and ScreenPixelAt maps the point back to the same pixel.
    x = left + screenX * scale + scale / 2;
    y = top + screenY * scale + scale / 2;
}

int DefaultScale(int usableWidth, int usableHeight) {
    return std::max(1, std::min(usableWidth / kW, (usableHeight - kTitleBar) / kH));
}

}  // namespace host
