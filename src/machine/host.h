// The one seam between the emulated PC and the real world. A host moves
// frames, input, sound and time; it knows nothing of the program.
#pragma once

#include <string_view>

#include "machine/cost.h"

namespace machine {

class Machine;

class Host {
public:
    virtual ~Host() = default;

    // Machine time has reached the moment the host asked for last: deliver the
    // input that is due, present the screen if it changed, wait for real time
    // to catch up. Returns the machine time at which to be called again.
    virtual Nanoseconds Sync(Machine& machine) = 0;

    // Every byte the text console writes, in code page 437.
    virtual void ConsoleOutput(std::string_view bytes) = 0;

    // The speaker went on (hz > 0) or off (hz == 0) at machine time `at`.
    virtual void Speaker(Nanoseconds at, int hz) {
        (void)at;
        (void)hz;
    }
};

}  // namespace machine
