// Decimal numbers as replays, state lines and verdicts write them.
#pragma once

#include <string>

namespace format {

// The fewest significant digits that read back as `value`, laid out as
// printf's %g lays them out ("1", "0.5", "1e-05", "1.2e+05").
std::string ShortestDecimal(double value);

}  // namespace format
