// What a bot on a TurnHost does with the mouse and the keys, each move held
// until the program is seen to have taken it, and what it reads off the
// program to know where it stands.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "game/board.h"
#include "game/pause_prompt.h"
#include "game/play_loop.h"
#include "host/keys.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "scores/highscore_table.h"
#include "support/turn_host.h"

namespace testing_support {

inline bool SameEntry(const scores::HighscoreEntry& a, const scores::HighscoreEntry& b) {
    return scores::NameText(a.name) == scores::NameText(b.name) && a.seconds.bytes == b.seconds.bytes;
}
inline bool SameTable(const scores::HighscoreTable& a, const scores::HighscoreTable& b) {
    for (int k = 1; k <= scores::kHighscoreCount; ++k) {
        if (!SameEntry(a[k], b[k])) return false;
    }
    return true;
}

class BotMoves {
public:
    explicit BotMoves(TurnHost& host) : host_(host) {}

protected:
    machine::Machine& M() { return host_.M(); }

    // Lets the program run until `done`; a timeout in machine time ends the player.
    void WaitUntil(const char* what, double timeoutMs, const std::function<bool()>& done) {
        const machine::Nanoseconds until = M().Now() + static_cast<machine::Nanoseconds>(timeoutMs * 1e6);
        while (!done()) {
            if (M().Now() > until) throw std::runtime_error(std::string("timed out waiting for ") + what);
            host_.Yield();
        }
    }

    int ToneCount() { return static_cast<int>(M().Beeper().Finished().size()); }
    void SetLeft(bool down) { M().MouseButton(machine::Mouse::kLeft, down); }

    // The title screen is up once the pointer is held to its buttons' width.
    void WaitForTitle() {
        WaitUntil("the title screen", 60'000, [&] { return M().Rodent().MinX() == 5 && M().Rodent().MaxX() == 635; });
    }

    // The title acts while the button is held: one press, until its fanfare.
    void ClickTitleButton(int x, int y) {
        M().MouseTo(x, y);
        const int tones = ToneCount();
        SetLeft(true);
        WaitUntil("the button's fanfare", 5'000, [&] { return ToneCount() >= tones + 3; });
        SetLeft(false);
        host_.Yield();
    }

    bool ExitButtonShown() {
        for (int i = 1; i <= 60; i += 3) {
            for (int j = 1; j <= 40; j += 3) {
                if (M().Card().PixelIndex(560 + i, 434 + j) != (images::exit.At(i, j) & 15)) return false;
            }
        }
        return true;
    }

    // The start prompt ends at the first left button seen: held until the
    // play screen's pause button is drawn. From the title, the start button
    // is pressed first; after a game, the prompt is already up.
    void HoldIntoGame(bool fromTitle) {
        if (fromTitle) {
            const int tones = ToneCount();
            M().MouseTo(320, 105);
            SetLeft(true);
            WaitUntil("the start fanfare", 5'000, [&] { return ToneCount() >= tones + 3; });
        } else {
            SetLeft(true);
        }
        M().MouseTo(600, 300);
        WaitUntil("the game to start", 20'000, [&] { return ExitButtonShown(); });
        SetLeft(false);
        WaitUntil("the button to be seen up", 2'000, [&] { return game::buttonHeld == 0; });
    }

    // Press on a cell; the play loop handles it once, and is seen to let go.
    void PressAndRelease(int x, int y) {
        M().MouseTo(x, y);
        SetLeft(true);
        WaitUntil("the press to be seen", 2'000, [&] { return game::buttonHeld == 1; });
        SetLeft(false);
    }

    // The pause button held until the pause prompt is up.
    void PressPause() {
        const std::int32_t pausedAt = game::pauseStartTicks;
        M().MouseTo(590, 454);
        SetLeft(true);
        WaitUntil("the pause prompt", 5'000,
                  [&] { return game::buttonHeld == 1 && game::pauseStartTicks != pausedAt; });
    }

    // Typed as fast as the keyboard buffer takes it.
    void TypeKeys(const std::string& keys) {
        for (const char c : keys) {
            WaitUntil("room in the keyboard buffer", 5'000,
                      [&] { return M().Keys().Count() < machine::Keyboard::kBufferSize; });
            M().KeyPress(host::KeyForCharacter(static_cast<std::uint8_t>(c)));
        }
    }

    TurnHost& host_;
};

}  // namespace testing_support
