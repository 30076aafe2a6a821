/*
 * Turns the live globals of the display, title, game and score code into one comma-separated run
 * of JSON members, without enclosing braces, so a caller can place them inside an object. Each
 * member passes through add, which joins it to the output; list and grid turn the arrays counted
 * from 1 into JSON arrays, and true or false values go out as 1 or 0.
 */
#include "frame/state_report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/messages.h"
#include "display/pointer.h"
#include "game/board.h"
#include "game/play_loop.h"
#include "game/timing.h"
#include "scores/highscore_table.h"
#include "title/mouse_sensitivity.h"
#include "title/title_screen.h"

namespace frame {
namespace {

// The shortest decimal that reads back as the same double.
std::string ShortestDecimal(double value) {
    char text[32];
    // Seventeen significant digits are enough to bring back any finite double, so the last round
    // needs no fallback. 12.5 gives "1e+01", then "12", then "12.5", which reads back equal and
    // ends the loop.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// The value goes in as it stands, so it must already be finished JSON, with strings quoted and
// escaped by the caller.
std::string Field(const char* name, const std::string& value) { return std::string("\"") + name + "\":" + value; }
std::string Pair(int a, int b) { return "[" + std::to_string(a) + "," + std::to_string(b) + "]"; }

}  // namespace

std::string ProgramStateFields() {
    std::string out;
    auto add = [&out](const char* name, const std::string& value) {
        if (!out.empty()) out += ",";
        out += Field(name, value);
    };
    add("language", std::to_string(display::language));
    add("pointer", Pair(display::pointerX, display::pointerY));
    add("mouseSpeed", Pair(title::mouseSpeedX, title::mouseSpeedY));
    add("resetListRequested", std::to_string(title::resetListRequested ? 1 : 0));
    {
        // Both bounds are included. When to is below from the result is "[]", which is how a
        // selection with count 0 comes out.
        auto list = [](int from, int to, auto value) {
            std::string text = "[";
            for (int i = from; i <= to; ++i) text += (i > from ? "," : "") + value(i);
            return text + "]";
        };
        // The outer array runs over columns, so the first inner array holds the six rows of column
        // 1, not the first row of the board.
        auto grid = [&list](const game::CellGrid& cells) {
            return list(1, game::kColumns, [&](int c) {
                return list(1, game::kRows, [&](int r) { return std::to_string(cells[c][r]); });
            });
        };
        add("board", grid(game::Board));
        add("targets", list(1, game::kTargets, [](int k) { return std::to_string(game::targets[k]); }));
        add("solved", list(1, game::kNumbers, [](int n) { return std::to_string(game::solved[n]); }));
        add("picked", grid(game::picked));
        // Stops at count, because entries beyond it may still hold picks of an earlier selection.
        add("selection", list(1, game::Selection.count, [](int i) {
                return Pair(game::Selection.picks[i].column, game::Selection.picks[i].row);
            }));
        add("gameOver", std::to_string(game::gameOver ? 1 : 0));
        add("solvedCount", std::to_string(game::solvedCount));
        add("startTicks", std::to_string(game::startTicks));
        add("lastSolveTicks", std::to_string(game::lastSolveTicks));
        add("averageTicks", std::to_string(game::averageTicks));
        add("highscores", list(1, scores::kHighscoreCount, [](int k) {
                // Name bytes as typed; anything outside printable ASCII as \u00XX of its byte.
                std::string name = "\"";
                for (const char c : scores::NameText(scores::highscores[k].name)) {
                    const auto b = static_cast<unsigned char>(c);
                    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
                        constexpr const char* kHex = "0123456789abcdef";
                        name += std::string("\\u00") + kHex[b >> 4] + kHex[b & 15];
                    } else {
                        name += c;
                    }
                }
                return "[" + name + "\"," + ShortestDecimal(scores::FromReal48(scores::highscores[k].seconds)) + "]";
            }));
    }
    return out;
}

}  // namespace frame
