// A board's own page, /b/CODE: its list as HTML for anyone with the link,
// links that play the board's deal and watch each entry in the game's page,
// and a small script that asks for the list again while it is open.
#pragma once

#include <optional>
#include <string>

#include "board/service.h"
#include "board/store.h"

namespace board {

constexpr const char* kBoardScriptPath = "/b/zifron-board.js";

// `pageUrl`: the game's page, for links that play and watch there; none, no such links.
// `boardUrl`: the board's own address as a page elsewhere reaches it.
Response BoardPage(Store& store, const std::string& code, const std::optional<std::string>& pageUrl,
                   const std::string& boardUrl);
Response BoardScript();
// The page of a private board for one who may not see it.
Response PrivateBoardPage(const std::string& why);

}  // namespace board
