// The text-mode side of the program frame: the adapter check, the hidden text
// cursor, and the exit handler that runs at every end of the program.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/program_end.h"

namespace frame {

struct CursorShape {
    std::uint8_t startLine = 0;
    std::uint8_t endLine = 0;
};

extern runtime::ExitRoutine previousExitHandler;
extern std::optional<CursorShape> savedCursorShape;

void InstallExitHandler();
void CheckVgaAdapter();
void SaveAndHideCursor();
void RestoreCursor();
void ExitHandler();

}  // namespace frame
