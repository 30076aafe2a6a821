// What the game tests share: fresh game records, a graphics screen, digit
// tiles whose drawing shows digit and style, and a scripted player.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "display/messages.h"
#include "display/pointer.h"
#include "display/run_state.h"
#include "display/vga_driver.h"
#include "game/board.h"
#include "game/pause_prompt.h"
#include "game/play_loop.h"
#include "game/run_state.h"
#include "game/timing.h"
#include "images/image_drawing.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "runtime/random.h"
#include "support/recording_host.h"

namespace game_test {

// Tile pixel (i, j) of digit d holds 3 in rows 1 .. d + 1 and 5 below, so the
// screen shows the digit as the height of a band, and the style as its colours.
inline void MakeTiles() {
    for (int d = 0; d <= 9; ++d) {
        images::Image& tile = images::DigitTiles[d];
        tile.width = 43;
        tile.height = 60;
        for (int i = 1; i <= 43; ++i) {
            for (int j = 1; j <= 60; ++j) tile.pixels[(i - 1) * 60 + (j - 1)] = j <= d + 1 ? 3 : 5;
        }
    }
}

// The colours of the band and of the rest in each style.
struct StyleColours {
    int band, rest;
};
constexpr StyleColours kPlain{3, 5}, kTarget{0, 4}, kPicked{14, 12};

// Reads back a tile drawn at (x, y): its digit, if it is drawn whole in `style`.
inline std::optional<int> TileDigit(machine::Machine& m, int x, int y, StyleColours style) {
    const int column = x + 35;  // clear of the pointer of a click, and of a units tile over a tens tile
    int band = 0;
    while (band < 60 && m.Card().PixelIndex(column, y + 1 + band) == style.band) ++band;
    for (int j = band; j < 60; ++j) {
        if (m.Card().PixelIndex(column, y + 1 + j) != style.rest) return std::nullopt;
    }
    if (band < 1 || band > 10) return std::nullopt;
    return band - 1;
}

// The beep of a solve: 500 Hz for 100 ms (and the few microseconds the
// speaker port writes take).
inline bool IsSolveTone(const machine::Tone& tone) {
    return tone.hz == 500 && tone.length >= 100 * machine::kMillisecond && tone.length < 101 * machine::kMillisecond;
}

// A game time so long that no list ranks it: the end-of-game screen then
// asks for no name and waits only for a key or a button.
constexpr std::int32_t kUnrankedTicks = 10'000'000;

inline int CellX(int column) { return (column - 1) * 53 + 10; }
inline int CellY(int row) { return (row - 1) * 70 + 10; }

inline void ResetGame(std::uint32_t seed = 1) {
    game::ResetRunState();
    display::ResetRunState();
    runtime::Randomize(seed);
    MakeTiles();
}

// A machine in graphics mode with fresh game records, and no host: waiting
// for input ends the run.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGame();
        display::SetGraphicsMode();
        display::InitPalette();
    }

    testing_support::RecordingHost host;
    machine::Machine m;
    machine::UseMachine use{m};
};

// A player acting at given machine times while PlayGame runs: its own
// machine in graphics mode, fresh game records. The player's host joins
// when the game starts.
class Player {
public:
    static constexpr double kStart = 400;  // the screen is drawn by then

    Player() {
        ResetGame();
        display::SetGraphicsMode();
        display::InitPalette();
    }

    // Presses the left button at (x, y) at `ms` and lets it go 60 ms later.
    void Click(double ms, int x, int y) {
        host.At(ms, [x, y](machine::Machine& pc) {
            pc.Rodent().MoveTo(x, y);
            pc.Rodent().SetButton(machine::Mouse::kLeft, true);
        });
        host.At(ms + 60, [](machine::Machine& pc) { pc.Rodent().SetButton(machine::Mouse::kLeft, false); });
    }
    void ClickCell(double ms, int column, int row) { Click(ms, CellX(column) + 20, CellY(row) + 30); }
    // The click that ends the start prompt, away from the board.
    void StartGame() { Click(kStart, 600, 300); }
    static void Type(machine::Machine& pc, const std::string& keys) {
        for (const char c : keys) pc.Keys().Press({0, static_cast<std::uint8_t>(c)});
    }
    void Keys(double ms, std::string keys) {
        host.At(ms, [keys](machine::Machine& pc) { Type(pc, keys); });
    }
    void Then(double ms, std::function<void()> action) {
        host.At(ms, [action = std::move(action)](machine::Machine&) { action(); });
    }

    // Runs the play loop until it returns (true) or the player leaves at `endMs`.
    bool Play(double endMs = 8000) {
        host.At(endMs, [](machine::Machine& pc) { pc.RequestEnd(255); });
        m.SetHost(&host);
        try {
            game::PlayGame();
            return true;
        } catch (const machine::ProgramEnd&) {
            return false;
        }
    }

    // The tones of solves: 500 Hz for 100 ms.
    int SolveTones() {
        int n = 0;
        for (const auto& tone : m.Beeper().Finished()) n += IsSolveTone(tone);
        return n;
    }

    testing_support::RecordingHost host;
    machine::Machine m;
    machine::UseMachine use{m};
};

class PlayTest : public ::testing::Test, public Player {};

}  // namespace game_test
