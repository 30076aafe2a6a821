// Tokens and join codes from the system's generator, and the hashes tokens
// are kept as.
#pragma once

#include <string>
#include <string_view>

namespace board {

// 256 random bits, as 64 hex digits.
std::string NewToken();
// 6 characters from an alphabet without look-alikes (no 0/O, 1/I/L, 2/Z, 5/S, 8/B).
std::string NewJoinCode();
std::string Sha256Hex(std::string_view bytes);
// As a Content-Security-Policy source names a style or a script: 'sha256-BASE64'.
std::string Sha256Base64(std::string_view bytes);
// Whether `token` hashes to `hash`, in time that does not depend on where they differ.
bool TokenMatches(std::string_view token, std::string_view hash);

}  // namespace board
