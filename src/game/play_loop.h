// The game itself: deal, start prompt, the polling loop that picks cells, and
// the question whether to play once again.
#pragma once

#include <cstdint>

namespace game {

extern std::uint8_t buttonHeld;  // 1: the press in hand has been handled, the button not yet seen up
extern bool gameOver;            // ends the play loop
extern int gamesEnded;           // games of this run that have come to their end

void PlayGame();

// The status line over the start prompt, padded so that it covers it cell by cell.
void DrawStatusLine();
// Waits for J, N, Y or Z in either case, ignoring every other key; gives it in capitals.
char ReadYesNo();

}  // namespace game
