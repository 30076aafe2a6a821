#include "scores/end_of_game.h"

#include <string>

#include "display/fonts.h"
#include "display/messages.h"
#include "game/play_loop.h"
#include "game/timing.h"
#include "input/mouse_keyboard.h"
#include "input/text_entry.h"
#include "machine/machine.h"
#include "scores/highscore_table.h"
#include "scores/real48.h"

namespace scores {
namespace {

// 18.2 timer ticks per second, as the Real48 the list's times were always divided by.
constexpr Real48 kTicksPerSecond{{0x85, 0x9A, 0x99, 0x99, 0x99, 0x11}};
constexpr int kNoRank = kHighscoreCount + 1;

std::int16_t Row(int rank) { return static_cast<std::int16_t>(170 + 30 * rank); }

}  // namespace

int rankedGame = 0;
int rankReached = 0;

void EnterHighscore() {
    const std::uint8_t lang = display::language;
    const Real48 t = Real48Divide(ToReal48(game::averageTicks), kTicksPerSecond);

    display::DrawLargeText(10, 10, 6, display::TextAllSolved[lang]);
    display::DrawDoubleText(20, 40, 6, display::TextAverageWas[lang]);
    display::DrawDoubleText(10, 60, 6, FormatTime(t) + std::string(display::TextSeconds[lang]));

    // From the bottom up, every entry slower than t moves down one place; an
    // equal time stays ahead of the new one.
    int k = kHighscoreCount;
    while (k >= 1 && Real48Less(t, highscores[k].seconds)) {
        if (k > 1) highscores[k] = highscores[k - 1];
        --k;
    }
    const int rank = k + 1;
    rankedGame = game::gamesEnded + 1;
    rankReached = rank == kNoRank ? 0 : rank;

    if (rank != kNoRank) {
        display::DrawDoubleText(10, 90, 13, std::string(display::TextReachedRank[lang]) + std::to_string(rank) + ".");
        display::DrawLargeText(10, 110, 12, display::TextTypeName[lang]);
        std::string line;
        do {
            input::ReadNameLine(line);
            SetName(highscores[rank].name, line);
        } while (highscores[rank].name.length < 2);
        highscores[rank].seconds = t;
        SaveHighscores();
    }

    for (int r = 1; r <= kHighscoreCount; ++r) {
        const auto colour = static_cast<std::uint16_t>(5 + r);
        display::DrawDoubleText(50, Row(r), colour, std::string(display::TextRankLabel[lang]) + std::to_string(r));
        display::DrawDoubleText(190, Row(r), colour, NameText(highscores[r].name));
        display::DrawDoubleText(550, Row(r), colour, FormatTime(highscores[r].seconds));
    }

    game::gameOver = true;

    // The key that ends the wait stays in the buffer for the next question.
    machine::pc().Delay(1000);
    while (!machine::pc().TextConsole().KeyPressed() && !input::MouseLeft() && !input::MouseRight() &&
           !input::MouseMiddle()) {
    }
}

}  // namespace scores
