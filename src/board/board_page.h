// A board's own page, /b/CODE: its list as HTML for anyone with the link.
#pragma once

#include <string>

#include "board/service.h"
#include "board/store.h"

namespace board {

Response BoardPage(Store& store, const std::string& code);

}  // namespace board
