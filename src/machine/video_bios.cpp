/*
 * Serves interrupt 10h calls from the registers: Call picks a function by AH, then changes the
 * mode, cursor or text screen kept here, or writes answers back. SetMode resets the card, so it
 * first copies a graphics picture that a text mode would replace. LastGraphicsScreen later gives
 * the live card or that copy. ShownCursor works out scan lines from the stored cursor values
 * without changing them.
 */
#include "machine/video_bios.h"

#include <algorithm>

namespace machine {

VideoBios::VideoBios(Vga& vga, std::optional<int> displayCombinationCode, std::uint8_t startMode)
    : vga_(vga), displayCombinationCode_(displayCombinationCode), mode_(startMode) {
    graphicsShown_ = !IsTextMode(startMode);
    if (mode_ == 7) {
        cursorStart_ = 11;
        cursorEnd_ = 12;
    }
}

void VideoBios::SetMode(std::uint8_t mode) {
    // Must run while mode_ still holds the old mode and before ResetForMode touches the card.
    if (!IsTextMode(mode_) && IsTextMode(mode) && graphicsShown_) lastGraphics_ = vga_;
    mode_ = mode & 0x7F;
    vga_.ResetForMode();
    text_.Clear();
    if (IsTextMode(mode_)) {
        cursorStart_ = mode_ == 7 ? 11 : 6;
        cursorEnd_ = mode_ == 7 ? 12 : 7;
    } else {
        graphicsShown_ = true;
        lastGraphics_.reset();
    }
}

const Vga* VideoBios::LastGraphicsScreen() const {
    if (!IsTextMode(mode_) && graphicsShown_) return &vga_;
    return lastGraphics_ ? &*lastGraphics_ : nullptr;
}

VideoBios::CursorLines VideoBios::ShownCursor() const {
    constexpr int kCellHeight = 16;
    if (CursorHidden()) return {};
    int first = cursorStart_ & 0x1F, last = cursorEnd_ & 0x1F;
    if (last < 8) {
        // In 16-line cells 6 to 7 becomes 14 to 15, and 0 to 7 becomes 1 to 15. The start is
        // scaled first because it needs the unscaled end. An end of 8 or more, as in mode 7's 11
        // to 12, is taken as given.
        first = last == first + 1 ? (last + 1) * kCellHeight / 8 - 2 : (first + 1) * kCellHeight / 8 - 1;
        last = (last + 1) * kCellHeight / 8 - 1;
    }
    if (first > last || first >= kCellHeight) return {};
    return {true, first, std::min(last, kCellHeight - 1)};
}

void VideoBios::Call(Registers& r) {
    switch (r.ah()) {
    case 0x00: SetMode(r.al()); return;
    case 0x01:
        cursorStart_ = r.ch();
        cursorEnd_ = r.cl();
        return;
    case 0x02: text_.SetCursor(r.dl(), r.dh()); return;
    case 0x03:
        r.cx = static_cast<std::uint16_t>((cursorStart_ << 8) | cursorEnd_);
        r.dx = static_cast<std::uint16_t>((text_.CursorRow() << 8) | text_.CursorColumn());
        return;
    case 0x0D: {
        const int x = r.cx;
        const int y = r.dx;
        r.SetAl(x < Vga::kWidth && y < Vga::kHeight ? vga_.PixelIndex(x, y) : 0);
        return;
    }
    case 0x0F:
        r.SetAl(mode_);
        r.SetAh(IsTextMode(mode_) && mode_ < 2 ? 40 : 80);
        r.SetBh(0);
        return;
    case 0x1A:
        if (r.al() == 0x00 && displayCombinationCode_) {
            r.SetAl(0x1A);
            r.bx = static_cast<std::uint16_t>(*displayCombinationCode_ & 0xFF);
        }
        return;
    default: return;
    }
}

}  // namespace machine
