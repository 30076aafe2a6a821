// A state line: the machine at this moment as one JSON object, for tests and
// tools, the same for every host. The hosts add their own fields and the
// program's (opaque to them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

enum class ToneTimes {
    WholeMilliseconds,  // start and length rounded to milliseconds
    Exact,              // in milliseconds with their fraction
};

// t, mode, ticks, mouse and ratio of the machine, then `fields` (each
// members written with format::JsonWriter; empty ones are left out), then the finished tones
// from index `firstTone` on.
std::string StateJson(const machine::Machine& m, const std::vector<std::string>& fields, std::size_t firstTone,
                      ToneTimes times);

}  // namespace host
