/*
 * Drops both saved values without calling the handler or setting a cursor.
 */
#include "frame/run_state.h"

#include "frame/exit_handler.h"

namespace frame {

void ResetRunState() {
    previousExitHandler = nullptr;
    savedCursorShape.reset();
}

}  // namespace frame
