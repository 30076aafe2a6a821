// The desktop host: the program in a window, with its picture, keyboard,
// mouse and PC speaker, machine time kept in step with real time. The text
// modes show in the window as a VGA shows them, and the console goes to
// standard output as well, as with the headless host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/options.h"
#include "machine/machine.h"

namespace replay {
class Watch;
}

namespace host {

using ProgramEntry = std::function<int(std::optional<std::uint32_t> seed)>;
// Called once the program has ended, with its exit code; gives the code to return.
using EndOfRun = std::function<int(const Options&, const machine::Machine&, int code)>;

// Opens the window, runs `program` on a machine made with `settings`, and
// returns the exit code. After a code other than 0 and 255 (a user break or a
// closed window) the window stays on the closing lines until a key, a click
// or its close button. With no display it says so in one line and returns 2.
//
// For measurements, environment variables:
//   ZIFRON_HOST_SPIN=1        wait for real time by polling instead of sleeping
//   ZIFRON_LATENCY_LOG=FILE   write, per mouse event, the microseconds until the
//                             first presented frame that the program changed after it
//   ZIFRON_HOST_STATS=1       at the end, one line of host figures on standard error
//
// `name` is what the window is called. With `watch`, the window shows a replay: its input instead of the player's,
// who can only pause (Space), stop (Esc) or close the window.
int RunWindowed(const Options& options, const machine::Settings& settings, const ProgramEntry& program,
                const EndOfRun& endOfRun, const std::string& name, replay::Watch* watch = nullptr);

}  // namespace host
