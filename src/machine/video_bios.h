// The video BIOS (interrupt 10h): video modes 3, 7 and 12h, the text screen
// and its cursor, read pixel and the display combination code.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/registers.h"
#include "machine/text_screen.h"
#include "machine/vga.h"

namespace machine {

class VideoBios {
public:
    VideoBios(Vga& vga, std::optional<int> displayCombinationCode, std::uint8_t startMode);

    // Handles AH = 00h, 01h, 02h, 03h, 0Dh, 0Fh and AX = 1A00h; other
    // functions return with the registers unchanged, as on a BIOS without them.
    void Call(Registers& r);

    void SetMode(std::uint8_t mode);
    [[nodiscard]] std::uint8_t Mode() const { return mode_; }
    [[nodiscard]] static bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }
    [[nodiscard]] bool InTextMode() const { return IsTextMode(mode_); }
    [[nodiscard]] bool InGraphicsMode() const { return mode_ == 0x12; }

    TextScreen& Text() { return text_; }
    [[nodiscard]] const TextScreen& Text() const { return text_; }
    [[nodiscard]] std::uint8_t CursorStart() const { return cursorStart_; }
    [[nodiscard]] std::uint8_t CursorEnd() const { return cursorEnd_; }
    [[nodiscard]] bool CursorHidden() const { return (cursorStart_ & 0x20) != 0; }

    // The cursor as the card draws it in the 16-line cells: the scan lines
    // from `first` to `last`. The BIOS scales the values a program gives in
    // the 8 lines of a CGA cell to the taller cell (cursor emulation); when
    // the start is past the end, or bit 5 of the start is set, there is none.
    struct CursorLines {
        bool shown = false;
        int first = 0, last = 0;
    };
    [[nodiscard]] CursorLines ShownCursor() const;

    // The graphics screen as it was last shown: the live card in mode 12h, or
    // what it held when the program left graphics for a text mode.
    [[nodiscard]] const Vga* LastGraphicsScreen() const;

private:
    Vga& vga_;
    std::optional<int> displayCombinationCode_;
    std::uint8_t mode_;
    TextScreen text_;
    std::uint8_t cursorStart_ = 6, cursorEnd_ = 7;
    bool graphicsShown_ = false;
    std::optional<Vga> lastGraphics_;
};

}  // namespace machine
