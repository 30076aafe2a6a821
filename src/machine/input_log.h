// Everything a host hands to the machine, stamped with the machine time of the
// hand-over. The machine is deterministic, so the start of a run and its input
// log are the whole run: enough to play it again to the same end.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/cost.h"

namespace machine {

struct Input {
    enum class Kind : std::uint8_t {
        MouseTo,  // a: x, b: y, in pixels
        MouseBy,  // a: dx, b: dy, in mickeys
        Button,   // a: the button's bit, b: 1 down, 0 up
        Key,      // a: scan code, b: character
        Break,    // Ctrl-Break
        End,      // a: exit code (window closed, script over or wrong)
    };
    Nanoseconds at = 0;
    Kind kind = Kind::MouseTo;
    std::int32_t a = 0;
    std::int32_t b = 0;

    friend bool operator==(const Input&, const Input&) = default;
};

using InputLog = std::vector<Input>;

}  // namespace machine
