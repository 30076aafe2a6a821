// The operator's calls, with the operator's token: every board listed, and
// one closed, opened, renamed, deleted, or given a new admin token.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/service.h"
#include "board/store.h"

namespace board {

// The answer to `request` when its path (as `segments`) is one of the
// operator's; nothing when it is not.
std::optional<Response> OperatorCall(Store& store, const std::optional<std::string>& operatorTokenHash,
                                     const std::vector<std::string>& segments, const Request& request);

}  // namespace board
