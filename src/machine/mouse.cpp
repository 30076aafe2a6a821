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

int Mouse::Step(int mickeys, int ratio, int& remainder) {
    remainder += mickeys * 8;
    const int pixels = remainder / ratio;
    remainder -= pixels * ratio;
    return pixels;
}

void Mouse::Move(int dxMickeys, int dyMickeys) {
    x_ += Step(dxMickeys, ratioX_, remainderX_);
    y_ += Step(dyMickeys, ratioY_, remainderY_);
    Clamp();
}

void Mouse::SetButton(int button, bool down) {
    if (down) {
        buttons_ |= button;
    } else {
        buttons_ &= ~button;
    }
}

}  // namespace machine
