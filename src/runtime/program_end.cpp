/*
 * Ends a run by way of the machine's Terminate; FinishProgram then sets the exit code and fault
 * address before the exit routines run, and returns the code as they leave it.
 */
#include "runtime/program_end.h"

namespace runtime {

ExitRoutine installedExitRoutine = nullptr;
std::int16_t exitCode = 0;
std::optional<machine::FaultAddress> faultAddress;

void EndProgram(std::int16_t code) { machine::pc().Terminate(code); }

void RunTimeError(std::int16_t code, machine::FaultAddress at) { machine::pc().Terminate(code, at); }

int FinishProgram(const machine::ProgramEnd& end) {
    auto& pc = machine::pc();
    pc.BeginExit();
    exitCode = static_cast<std::int16_t>(end.code);
    faultAddress = end.fault;
    while (installedExitRoutine) {
        const ExitRoutine routine = installedExitRoutine;
        // Cleared first, or the loop would never end.
        installedExitRoutine = nullptr;
        routine();
    }
    return exitCode;
}

}  // namespace runtime
