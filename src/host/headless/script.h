// The script language of the headless host: one command a line.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "machine/keyboard.h"

namespace host {

struct Wait {
    int milliseconds;
};
struct MoveTo {
    int x, y;
};
struct Move {
    int dx, dy;
};
struct Button {
    int mask;
    bool down;
};
struct Key {
    machine::KeyStroke stroke;
};
struct Break {};
struct Quit {};
struct State {};
struct Screenshot {
    std::string path;
};

using Action = std::variant<Wait, MoveTo, Move, Button, Key, Break, Quit, State, Screenshot>;

struct ParsedLine {
    std::vector<Action> actions;  // empty for blank lines and comments
    std::string error;            // set when the line does not parse
};

// One line of script, expanded into the actions it stands for (click and
// text stand for several).
ParsedLine ParseScriptLine(const std::string& line);

}  // namespace host
