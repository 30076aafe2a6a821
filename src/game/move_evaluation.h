// Judging a selection of three cells against the five targets.
#pragma once

namespace game {

// Needs three picks that are exactly the picked cells in pick order. Leaves
// the selection empty, or the game ended.
void CheckSelection();

}  // namespace game
