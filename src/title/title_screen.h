// The first graphics screen: title picture, language choice, list reset,
// mouse sensitivity, exit and start.
#pragma once

namespace title {

extern bool resetListRequested;  // the player asked for the built-in highscore list

// Returns when the start button is clicked; the exit button ends the program.
void TitleScreen();
// Three rising tones, played by every button.
void FanfareBeep();

}  // namespace title
