// `zifron-board boards ACTION [CODE]`: the operator's calls on the store
// itself, for an operator without HTTP access.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace board {

// `arguments` is the action and the board's code; the exit code for main,
// 2 for arguments that make no call.
int BoardsCommand(const std::string& database, const std::vector<std::string>& arguments,
                  const std::optional<std::string>& title);

}  // namespace board
