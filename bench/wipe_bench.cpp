// The screen wipe: host time per run, and the machine time it takes on the
// emulated 486 (reported as a counter, calibrated to about half a second).
#include <benchmark/benchmark.h>

#include "display/vga_driver.h"
#include "machine/machine.h"

namespace {

void BM_WipeScreen(benchmark::State& state) {
    machine::Machine m;
    machine::UseMachine use(m);
    display::SetGraphicsMode();
    display::InitPalette();
    machine::Nanoseconds machineTime = 0;
    for (auto _ : state) {
        const machine::Nanoseconds before = m.Now();
        display::WipeScreen();
        machineTime = m.Now() - before;
    }
    state.counters["machine_ms"] = static_cast<double>(machineTime) / 1e6;
}
BENCHMARK(BM_WipeScreen)->Unit(benchmark::kMillisecond);

}  // namespace
