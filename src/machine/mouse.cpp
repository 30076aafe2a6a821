/*
 * Keeps a pixel position inside the current ranges: placements and range changes end in Clamp,
 * while Move scales mickeys through Step and clamps the 64-bit sum before narrowing it.
 */
#include "machine/mouse.h"

#include <algorithm>
#include <utility>

namespace machine {

void Mouse::Clamp() {
    x_ = std::clamp(x_, minX_, maxX_);
    y_ = std::clamp(y_, minY_, maxY_);
}

void Mouse::MoveTo(int x, int y) {
    x_ = x;
    y_ = y;
    Clamp();
}

void Mouse::SetXRange(int min, int max) {
    // std::clamp needs its low bound no greater than its high one.
    if (min > max) std::swap(min, max);
    minX_ = min;
    maxX_ = max;
    Clamp();
}

void Mouse::SetYRange(int min, int max) {
    if (min > max) std::swap(min, max);
    minY_ = min;
    maxY_ = max;
    Clamp();
}

void Mouse::SetRatio(int horizontal, int vertical) {
    ratioX_ = std::max(1, horizontal);
    ratioY_ = std::max(1, vertical);
}

// Division truncates toward zero, so a leftover keeps its sign. At ratio 16, 3 mickeys make 24: 1
// pixel, with 8 left for the next call.
std::int64_t Mouse::Step(int mickeys, int ratio, std::int64_t& remainder) {
    remainder += std::int64_t{mickeys} * 8;
    const std::int64_t pixels = remainder / ratio;
    remainder -= pixels * ratio;
    return pixels;
}

void Mouse::Move(int dxMickeys, int dyMickeys) {
    // However far the hardware reports, the position stays within the ranges.
    x_ = static_cast<int>(std::clamp<std::int64_t>(x_ + Step(dxMickeys, ratioX_, remainderX_), minX_, maxX_));
    y_ = static_cast<int>(std::clamp<std::int64_t>(y_ + Step(dyMickeys, ratioY_, remainderY_), minY_, maxY_));
}

void Mouse::SetButton(int button, bool down) {
    if (down) {
        buttons_ |= button;
    } else {
        buttons_ &= ~button;
    }
}

}  // namespace machine
