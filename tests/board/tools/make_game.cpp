// A whole game as the desktop keeps it, played by the board tests' bot: for
// the package test, which sends it to the installed board.
//   board_make_game FILE [SEED]
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "board/game_maker.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: board_make_game FILE [SEED]\n", stderr);
        return 2;
    }
    board_test::GamePlan plan;
    plan.seed = argc == 3 ? static_cast<std::uint32_t>(std::stoul(argv[2])) : 1;
    // A deal that leaves the bot stuck is followed by the next one.
    std::optional<std::string> replay;
    for (int tries = 0; !replay && tries < 20; ++tries, ++plan.seed) replay = board_test::MakeGame(plan);
    if (!replay) {
        std::fputs("board_make_game: the bot finished no game\n", stderr);
        return 1;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << *replay;
    return file ? 0 : 1;
}
