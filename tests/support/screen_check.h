// Comparing a rectangle of the emulated screen with the colours a test expects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "machine/machine.h"

namespace testing_support {

// Pixels of the rectangle whose colour index differs from `expected`; the
// first few are reported as failures.
inline int ScreenDifferences(const machine::Machine& m, int x0, int y0, int x1, int y1,
                             const std::function<int(int, int)>& expected) {
    int wrong = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const int want = expected(x, y), got = m.Card().PixelIndex(x, y);
            if (want != got && ++wrong <= 5) {
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << got << ", expected " << want;
            }
        }
    }
    return wrong;
}

// What a host can see of the machine at a host call, in one line: the time,
// the timer, the card's counts and stamp, its planes and row versions (as one
// checksum), its graphics registers and the mouse.
inline std::string SeenByHost(const machine::Machine& m) {
    std::uint64_t picture = 1469598103934665603u;
    for (const std::uint32_t word : m.Card().FramePlanes()) picture = (picture ^ word) * 1099511628211u;
    for (int row = 0; row < machine::Vga::kHeight; ++row) {
        picture = (picture ^ m.Card().RowVersion(row)) * 1099511628211u;
    }
    std::string s = std::to_string(m.Now()) + " t" + std::to_string(m.TickCount()) + " v" +
                    std::to_string(m.Card().Version()) + " c" + std::to_string(m.Card().ChangedAt()) + " p" +
                    std::to_string(picture) + " g";
    for (int r = 0; r < 9; ++r) s += std::to_string(m.Card().GraphicsRegister(r)) + ",";
    return s + " m" + std::to_string(m.Rodent().X()) + "," + std::to_string(m.Rodent().Y()) + "," +
           std::to_string(m.Rodent().Buttons());
}

}  // namespace testing_support
