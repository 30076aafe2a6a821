// The fixed parts of the play screen, and the targets with the chart of the
// numbers 1 to 60, redrawn after every solve.
#pragma once

namespace game {

void DrawGameScreen();
void DrawTargets();
void DrawNumberChart();

}  // namespace game
