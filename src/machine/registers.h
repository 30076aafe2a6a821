// The CPU registers a software interrupt takes and returns.
#pragma once

#include <cstdint>

namespace machine {

// Stores four 16-bit registers and computes their byte halves on demand, so a write through either
// view shows in the other at once. A byte setter replaces one half and keeps its neighbour: with
// ax = 0x1234, SetAl(0x56) leaves 0x1256 and SetAh(0x56) leaves 0x5634.
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    bool zeroFlag = false;

    [[nodiscard]] std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    [[nodiscard]] std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    [[nodiscard]] std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
    [[nodiscard]] std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    [[nodiscard]] std::uint8_t cl() const { return static_cast<std::uint8_t>(cx & 0xFF); }
    [[nodiscard]] std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    [[nodiscard]] std::uint8_t dl() const { return static_cast<std::uint8_t>(dx & 0xFF); }
    [[nodiscard]] std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }

    void SetAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    // The shift is done in int, so the high byte survives until the cast to 16 bits.
    void SetAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void SetBl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    void SetBh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
};

}  // namespace machine
