/*
 * Zeroes the highscores and both ranking variables, without loading any list.
 */
#include "scores/run_state.h"

#include "scores/end_of_game.h"
#include "scores/highscore_table.h"

namespace scores {

void ResetRunState() {
    highscores = {};
    rankedGame = rankReached = 0;
}

}  // namespace scores
