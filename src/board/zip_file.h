// A zip archive made in memory, for a board's whole download.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace board {

// The archive of `files` (name, bytes), deflated; throws when libzip fails.
std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace board
