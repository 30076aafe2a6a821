// The language runtime's end of a program: the chain of exit routines, the
// exit code and the address of a run-time fault. Every subsystem may end the
// run from here; the program frame installs the exit handler into the chain.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/machine.h"

namespace runtime {

using ExitRoutine = void (*)();

// The installed routine runs at the end of the program; a routine that
// installs another makes that one run next.
extern ExitRoutine installedExitRoutine;
extern std::int16_t exitCode;
extern std::optional<machine::FaultAddress> faultAddress;

[[noreturn]] void EndProgram(std::int16_t code);
// A fault the program does not handle itself: ends the run with the fault's
// number, and the closing lines name where it happened.
[[noreturn]] void RunTimeError(std::int16_t code, machine::FaultAddress at);

// Runs the installed exit routines after the program ended with `end`, and
// gives the exit code to return to the operating system.
int FinishProgram(const machine::ProgramEnd& end);

}  // namespace runtime
