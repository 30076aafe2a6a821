// The text-mode side of the program frame: the adapter check, the hidden text
// cursor, and the exit handler that runs at every end of the program.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/machine.h"

namespace frame {

struct CursorShape {
    std::uint8_t startLine = 0;
    std::uint8_t endLine = 0;
};

using ExitRoutine = void (*)();

// The runtime's chain of exit routines: the installed one runs at the end of
// the program; a routine that installs another makes that one run next.
extern ExitRoutine installedExitRoutine;
extern ExitRoutine previousExitHandler;
extern std::optional<CursorShape> savedCursorShape;
extern std::int16_t exitCode;
extern std::optional<machine::FaultAddress> faultAddress;

void InstallExitHandler();
void CheckVgaAdapter();
void SaveAndHideCursor();
void RestoreCursor();
void ExitHandler();
[[noreturn]] void EndProgram(std::int16_t code);
// A fault the program does not handle itself: ends the run with the fault's
// number, and the closing lines name where it happened.
[[noreturn]] void RunTimeError(std::int16_t code, machine::FaultAddress at);

// Runs the installed exit routines after the program ended with `end`, and
// gives the exit code to return to the operating system.
int FinishProgram(const machine::ProgramEnd& end);

}  // namespace frame
