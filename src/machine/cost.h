// What each machine operation costs in machine time, calibrated against a period
// 486 with an ISA VGA card: a pixel written through the graphics controller (four
// port writes, one read and one write of video memory) takes about 1.56 us, so a
// full screen wipe takes about half a second and a digit tile about 4 ms.
#pragma once

#include <cstdint>

namespace machine {

using Nanoseconds = std::int64_t;

struct CostTable {
    Nanoseconds portWrite = 260;
    Nanoseconds portRead = 260;
    Nanoseconds videoRead = 260;
    Nanoseconds videoWrite = 260;
    Nanoseconds biosDataRead = 100;
    Nanoseconds videoBiosCall = 8'000;
    Nanoseconds readPixelCall = 20'000;  // the BIOS reads all four planes bit by bit
    Nanoseconds keyboardBiosCall = 4'000;
    Nanoseconds mouseDriverCall = 10'000;
    Nanoseconds consoleCharacter = 30'000;
    Nanoseconds dosCall = 20'000;  // a call served from the disk cache
    Nanoseconds modeSet = 30'000'000;
    Nanoseconds idlePoll = 50'000;  // one turn of a BIOS loop that waits for a key

    // A faster or slower machine: every cost divided by the factor.
    [[nodiscard]] CostTable ScaledBy(double speed) const;
};

}  // namespace machine
