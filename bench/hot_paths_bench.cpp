// The drawing hot paths in host time per pixel, each beside a plain store of
// as many bytes into an array (Store/N, the limit the host machine allows),
// and the conversion of a frame for the hosts beside a memcpy of one frame.
// machine_ms is the time the same work takes on the emulated 486.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "display/fonts.h"
#include "display/vga_driver.h"
#include "fake_pictures.h"
#include "game/board.h"
#include "game/game_screen.h"
#include "images/image_drawing.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "runtime/random.h"

namespace {

using benchmark::Counter;

constexpr int kScreenPixels = 640 * 480;
constexpr const char* kLine21 = "PLEASE TYPE IN YOUR S";  // 21 glyphs

struct Screen {
    machine::Machine m;
    machine::UseMachine use{m};
    Screen() {
        display::SetGraphicsMode();
        display::InitPalette();
    }
};

// Host time per pixel (per_px, shown as "38.1ns"), and machine time of one
// iteration.
void Report(benchmark::State& state, double pixels, machine::Nanoseconds machineTime) {
    state.counters["pixels"] = pixels;
    state.counters["per_px"] = Counter(pixels, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["machine_ms"] = static_cast<double>(machineTime) / 1e6;
}

// Machine time of one PutPixel: what every drawn pixel costs on the 486.
machine::Nanoseconds MachinePerPixel() {
    Screen s;
    const machine::Nanoseconds before = s.m.Now();
    display::PutPixel(10, 10, 3);
    return s.m.Now() - before;
}

// Pixels written by a drawing routine, from the machine time it took.
double PixelsDrawn(machine::Nanoseconds machineTime) {
    return static_cast<double>(machineTime) / static_cast<double>(MachinePerPixel());
}

void BM_PutPixel(benchmark::State& state) {
    Screen s;
    machine::Nanoseconds spent = 0;
    for (auto _ : state) {
        const machine::Nanoseconds before = s.m.Now();
        for (std::int16_t y = 0; y < 480; ++y) {
            for (std::int16_t x = 0; x < 640; ++x) display::PutPixel(x, y, static_cast<std::uint8_t>(x ^ y));
        }
        spent = s.m.Now() - before;
    }
    Report(state, kScreenPixels, spent);
}
BENCHMARK(BM_PutPixel)->Unit(benchmark::kMillisecond);

void BM_HLine(benchmark::State& state) {
    Screen s;
    machine::Nanoseconds spent = 0;
    std::int16_t y = 0;
    for (auto _ : state) {
        const machine::Nanoseconds before = s.m.Now();
        display::HLine(1, 639, y, 3);
        spent = s.m.Now() - before;
        y = static_cast<std::int16_t>((y + 1) % 480);
    }
    Report(state, 639, spent);
}
BENCHMARK(BM_HLine)->Unit(benchmark::kMicrosecond);

void BM_WipeScreenPerPixel(benchmark::State& state) {
    Screen s;
    machine::Nanoseconds spent = 0;
    for (auto _ : state) {
        const machine::Nanoseconds before = s.m.Now();
        display::WipeScreen();
        spent = s.m.Now() - before;
    }
    Report(state, PixelsDrawn(spent), spent);
}
BENCHMARK(BM_WipeScreenPerPixel)->Unit(benchmark::kMillisecond);

void BM_DrawDigitTile(benchmark::State& state) {
    Screen s;
    FillPictures();
    const auto style = static_cast<std::uint8_t>(state.range(0));
    machine::Nanoseconds spent = 0;
    for (auto _ : state) {
        const machine::Nanoseconds before = s.m.Now();
        images::DrawDigitTile(5, 100, 200, style);
        spent = s.m.Now() - before;
    }
    Report(state, 43 * 60, spent);
}
BENCHMARK(BM_DrawDigitTile)
    ->Arg(images::TilePlain)
    ->Arg(images::TileTarget)
    ->Arg(images::TilePicked)
    ->Unit(benchmark::kMicrosecond);

void BM_DrawLargeText21(benchmark::State& state) {
    Screen s;
    machine::Nanoseconds spent = 0;
    for (auto _ : state) {
        const machine::Nanoseconds before = s.m.Now();
        display::DrawLargeText(10, 445, 3, kLine21);
        spent = s.m.Now() - before;
    }
    Report(state, 21 * 18 * 18, spent);
}
BENCHMARK(BM_DrawLargeText21)->Unit(benchmark::kMicrosecond);

void BM_DrawGameScreen(benchmark::State& state) {
    Screen s;
    FillPictures();
    runtime::Randomize(1);
    game::NewBoard();
    machine::Nanoseconds spent = 0;
    for (auto _ : state) {
        const machine::Nanoseconds before = s.m.Now();
        game::DrawGameScreen();
        spent = s.m.Now() - before;
    }
    Report(state, PixelsDrawn(spent), spent);
}
BENCHMARK(BM_DrawGameScreen)->Unit(benchmark::kMillisecond);

// The limit: N bytes stored one after another into an array of a screen's size.
void BM_Store(benchmark::State& state) {
    static std::array<std::uint8_t, kScreenPixels> frame;
    const auto n = static_cast<std::size_t>(state.range(0));
    std::uint8_t colour = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) frame[i] = colour;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        colour = static_cast<std::uint8_t>((colour + 1) & 15);
    }
    state.counters["per_px"] = Counter(static_cast<double>(n), Counter::kIsIterationInvariantRate | Counter::kInvert);
}
// A screen, a line, a tile, a 21-glyph line, about a play screen's pixels.
BENCHMARK(BM_Store)->Arg(kScreenPixels)->Arg(639)->Arg(43 * 60)->Arg(21 * 18 * 18)->Arg(160000);

void BM_RenderRgba(benchmark::State& state) {
    Screen s;
    FillPictures();
    runtime::Randomize(1);
    game::NewBoard();
    game::DrawGameScreen();
    std::vector<std::uint32_t> out(kScreenPixels);
    for (auto _ : state) {
        s.m.Card().RenderRgba(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenPixels * 4);
    state.counters["per_px"] = Counter(kScreenPixels, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
BENCHMARK(BM_RenderRgba)->Unit(benchmark::kMicrosecond);

// The limit for the frame conversion: one RGBA frame copied.
void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<std::uint32_t> from(kScreenPixels, 0xFF102030u), to(kScreenPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenPixels * 4);
    state.counters["per_px"] = Counter(kScreenPixels, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
