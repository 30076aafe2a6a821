// What the window, a watched replay and the page's title call the program.
#pragma once

namespace app {

inline constexpr const char* kProgramName = "ZIFRON I";

}  // namespace app
