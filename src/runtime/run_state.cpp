/*
 * Returns the runtime's globals to their values at load, ready for another run.
 */
#include "runtime/run_state.h"

#include "runtime/program_end.h"
#include "runtime/random.h"

namespace runtime {

void ResetRunState() {
    installedExitRoutine = nullptr;
    exitCode = 0;
    faultAddress.reset();
    ResetRandom();
}

}  // namespace runtime
