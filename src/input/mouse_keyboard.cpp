/*
 * Wraps the mouse driver (interrupt 33h) and the keyboard BIOS (interrupt 16h) of the current
 * machine: registers are loaded, the interrupt is raised and the answer is unpacked. Nothing is
 * remembered between calls. MouseX followed by MouseY is therefore two driver calls, and the mouse
 * may move between them.
 */
#include "input/mouse_keyboard.h"

#include "machine/machine.h"

namespace input {
namespace {

// Inline: a waiting loop asks for the mouse's state every few microseconds.
[[gnu::always_inline]] inline machine::Registers MouseCall(std::uint16_t function, std::int16_t cx = 0,
                                                           std::int16_t dx = 0) {
    machine::Registers r;
    r.ax = function;
    // Signed values travel as their 16-bit pattern, -1 as 0xFFFF.
    r.cx = static_cast<std::uint16_t>(cx);
    r.dx = static_cast<std::uint16_t>(dx);
    machine::pc().Interrupt(0x33, r);
    return r;
}

}  // namespace

void MouseSetRatio(std::int16_t horizontal, std::int16_t vertical) { MouseCall(0x0F, horizontal, vertical); }
std::int16_t MouseX() { return static_cast<std::int16_t>(MouseCall(0x03).cx); }
std::int16_t MouseY() { return static_cast<std::int16_t>(MouseCall(0x03).dx); }
// Function 3 gives the buttons in BX: bit 0 left, bit 1 right, bit 2 middle.
bool MouseLeft() { return (MouseCall(0x03).bx & 1) != 0; }
bool MouseRight() { return (MouseCall(0x03).bx & 2) != 0; }
bool MouseMiddle() { return (MouseCall(0x03).bx & 4) != 0; }
void MouseMoveTo(std::int16_t x, std::int16_t y) { MouseCall(0x04, x, y); }
void MouseSetXRange(std::int16_t min, std::int16_t max) { MouseCall(0x07, min, max); }
void MouseSetYRange(std::int16_t min, std::int16_t max) { MouseCall(0x08, min, max); }

std::int16_t ReadKeyCode() {
    machine::Registers r;
    r.ax = 0x0000;
    machine::pc().Interrupt(0x16, r);
    if (r.al() != 0) return r.al();
    // Scan code 59 comes back as 1059, clear of the character codes.
    return static_cast<std::int16_t>(r.ah() + 1000);
}

}  // namespace input
