/*
 * Puts the game's globals back to their starting values. buttonHeld starts at 1, so a button
 * already down picks nothing until released; foldRestingPasses keeps its setting.
 */
#include "game/run_state.h"

#include "game/board.h"
#include "game/pause_prompt.h"
#include "game/play_loop.h"
#include "game/timing.h"

namespace game {

void ResetRunState() {
    Board = picked = {};
    targets = {};
    solved = formable = {};
    Selection = {};
    startTicks = lastSolveTicks = averageTicks = midnightTicks = 0;
    solvedCount = 0;
    previousTickReading = 0;
    elapsedWidth = averageWidth = 0;
    pauseStartTicks = 0;
    buttonHeld = 1;
    gameOver = false;
    gamesEnded = 0;
}

}  // namespace game
