// The one-line keyboard editor with which a player types a name.
#pragma once

#include <string>

namespace input {

// Blocks until Enter and gives the line typed, without the Enter; echoes it
// after every key in the doubled font at (20, 150).
void ReadNameLine(std::string& line);

}  // namespace input
