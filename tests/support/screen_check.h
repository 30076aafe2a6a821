// Comparing a rectangle of the emulated screen with the colours a test expects.
#pragma once

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace testing_support
