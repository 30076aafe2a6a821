#include "game/timing.h"

#include <array>
#include <string>

#include "display/fonts.h"
#include "display/vga_driver.h"
#include "machine/machine.h"

namespace game {

std::int32_t startTicks = 0;
std::uint8_t solvedCount = 0;
std::int32_t lastSolveTicks = 0;
std::int32_t averageTicks = 0;
std::uint32_t previousTickReading = 0;
std::int32_t midnightTicks = 0;
std::size_t elapsedWidth = 0;
std::size_t averageWidth = 0;

namespace {

// Trailing blanks wipe the digits a longer number drawn there before would
// leave; only as many as needed, since the elapsed field is redrawn often.
std::string Padded(std::int32_t value, std::size_t& width) {
    std::string text = std::to_string(value);
    const std::size_t digits = text.size();
    if (digits < width) text.append(width - digits, ' ');
    width = digits;
    return text;
}

}  // namespace

std::int32_t TickCount() {
    auto& pc = machine::pc();
    // The timer interrupt must not carry into the high word between the two reads.
    pc.DisableInterrupts();
    const std::uint16_t low = pc.ReadWord(0x40, 0x6C);
    const std::uint16_t high = pc.ReadWord(0x40, 0x6E);
    pc.EnableInterrupts();
    const std::uint32_t reading = static_cast<std::uint32_t>(high) << 16 | low;
    if (reading < previousTickReading) midnightTicks += kTicksPerDay;
    previousTickReading = reading;
    return static_cast<std::int32_t>(reading) + midnightTicks;
}

void StartClock() {
    // Every time is a difference within one game, so the midnights count from
    // its start; what an earlier run left in them must not add a day.
    previousTickReading = 0;
    midnightTicks = 0;
    startTicks = TickCount();
    solvedCount = 0;
}

void ShowElapsed() {
    const std::int32_t elapsed = TickCount() - startTicks;
    display::DrawDoubleText(560, 35, 8, Padded(elapsed, elapsedWidth));
    if (elapsed - lastSolveTicks > averageTicks) DrawPaceMarker(true);
}

void UpdateAverage() {
    lastSolveTicks = TickCount() - startTicks;
    averageTicks = lastSolveTicks / solvedCount;
    display::DrawDoubleText(550, 345, 10, Padded(averageTicks, averageWidth));
    DrawPaceMarker(false);
}

void DrawPaceMarker(bool slow) {
    const std::uint8_t a = slow ? 6 : 0;
    const std::uint8_t b = slow ? 0 : 6;
    std::array<display::Pixel, 40> strokes;
    for (std::size_t i = 0; i < strokes.size(); i += 4) {
        const auto k = static_cast<std::int16_t>(1 + i / 4);
        strokes[i] = {static_cast<std::int16_t>(563 + k), static_cast<std::int16_t>(360 + k), a};
        strokes[i + 1] = {static_cast<std::int16_t>(563 + k), static_cast<std::int16_t>(330 - k), b};
        strokes[i + 2] = {static_cast<std::int16_t>(573 + k), static_cast<std::int16_t>(370 - k), a};
        strokes[i + 3] = {static_cast<std::int16_t>(573 + k), static_cast<std::int16_t>(320 + k), b};
    }
    display::PutPixels(strokes);
}

}  // namespace game
