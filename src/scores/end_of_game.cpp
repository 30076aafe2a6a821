#include "scores/end_of_game.h"

#include "game/play_loop.h"

namespace scores {

// Interim: ends the game without ranking it until the ranking screen exists.
void EnterHighscore() { game::gameOver = true; }

}  // namespace scores
