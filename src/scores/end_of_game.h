// The end-of-game screen: the average in seconds, the ranking, the name entry
// and the list.
#pragma once

namespace scores {

void EnterHighscore();

}  // namespace scores
