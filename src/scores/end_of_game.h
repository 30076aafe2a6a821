// The end-of-game screen: the average in seconds, the ranking, the name entry
// and the list.
#pragma once

namespace scores {

// Shows the game's average time per task, puts it into the list with a name
// if it reaches it, saves and shows the list, ends the play loop, and returns
// at the first key (left in the buffer) or mouse button.
void EnterHighscore();

// The latest end-of-game screen: the game it ended (counted as
// game::gamesEnded counts them) and the rank reached there, 0 for none.
extern int rankedGame;
extern int rankReached;

}  // namespace scores
