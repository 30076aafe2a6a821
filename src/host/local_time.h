// The player's wall clock, for a machine whose clock starts at the time of day.
#pragma once

#include "machine/cost.h"

namespace host {

// The local time of day now, in nanoseconds since midnight.
machine::Nanoseconds LocalTimeOfDay();

}  // namespace host
