#include "frame/state_report.h"

#include <string>

#include "display/messages.h"
#include "display/pointer.h"
#include "format/json.h"
#include "game/board.h"
#include "game/play_loop.h"
#include "game/timing.h"
#include "scores/highscore_table.h"
#include "title/mouse_sensitivity.h"
#include "title/title_screen.h"

namespace frame {
namespace {

void Pair(format::JsonWriter& json, int a, int b) { json.Array().Int(a).Int(b).EndArray(); }

void Grid(format::JsonWriter& json, const game::CellGrid& cells) {
    json.Array();
    for (int c = 1; c <= game::kColumns; ++c) {
        json.Array();
        for (int r = 1; r <= game::kRows; ++r) json.Int(cells[c][r]);
        json.EndArray();
    }
    json.EndArray();
}

template <typename Value>
void List(format::JsonWriter& json, int from, int to, Value value) {
    json.Array();
    for (int i = from; i <= to; ++i) value(i);
    json.EndArray();
}

}  // namespace

std::string ProgramStateFields() {
    format::JsonWriter json;
    json.Key("language").Int(display::language);
    Pair(json.Key("pointer"), display::pointerX, display::pointerY);
    Pair(json.Key("mouseSpeed"), title::mouseSpeedX, title::mouseSpeedY);
    json.Key("resetListRequested").Int(title::resetListRequested ? 1 : 0);
    Grid(json.Key("board"), game::Board);
    List(json.Key("targets"), 1, game::kTargets, [&json](int k) { json.Int(game::targets[k]); });
    List(json.Key("solved"), 1, game::kNumbers, [&json](int n) { json.Int(game::solved[n]); });
    Grid(json.Key("picked"), game::picked);
    List(json.Key("selection"), 1, game::Selection.count,
         [&json](int i) { Pair(json, game::Selection.picks[i].column, game::Selection.picks[i].row); });
    json.Key("gameOver").Int(game::gameOver ? 1 : 0);
    json.Key("solvedCount").Int(game::solvedCount);
    json.Key("startTicks").Int(game::startTicks);
    json.Key("lastSolveTicks").Int(game::lastSolveTicks);
    json.Key("averageTicks").Int(game::averageTicks);
    // Name bytes as typed, of the game's code page.
    List(json.Key("highscores"), 1, scores::kHighscoreCount, [&json](int k) {
        json.Array()
            .Bytes(scores::NameText(scores::highscores[k].name))
            .Decimal(scores::FromReal48(scores::highscores[k].seconds))
            .EndArray();
    });
    return json.Text();
}

}  // namespace frame
