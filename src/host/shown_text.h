// Bytes that came from a file, made fit to print: a line stays one line and
// no byte reaches the terminal as a control.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Code page 437 bytes as UTF-8, with control bytes (00h-1Fh, 7Fh) as \xHH.
std::string ShownText(std::string_view cp437);
// UTF-8 text (a path as given) as it is, but with control bytes as \xHH.
std::string ShownUtf8(std::string_view utf8);

}  // namespace host
