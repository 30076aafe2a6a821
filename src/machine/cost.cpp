/*
 * Scales a cost table to another machine speed by dividing each cost and rounding to the nearest
 * nanosecond, so a speed of 2 turns 260 into 130.
 */
#include "machine/cost.h"

#include <algorithm>
#include <cmath>

namespace machine {

CostTable CostTable::ScaledBy(double speed) const {
    auto scale = [speed](Nanoseconds cost) {
        // Never below 1, so that each operation still moves the clock.
        return std::max<Nanoseconds>(1, std::llround(static_cast<double>(cost) / speed));
    };
    CostTable t = *this;
    for (Nanoseconds* cost :
         {&t.portWrite, &t.portRead, &t.videoRead, &t.videoWrite, &t.biosDataRead, &t.videoBiosCall, &t.readPixelCall,
          &t.keyboardBiosCall, &t.mouseDriverCall, &t.consoleCharacter, &t.dosCall, &t.modeSet, &t.idlePoll}) {
        *cost = scale(*cost);
    }
    return t;
}

}  // namespace machine
