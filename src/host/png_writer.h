// Screenshots: the graphics screen as PNG, the text screen as UTF-8 lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// Writes `width` x `height` pixels, row by row, red in the lowest byte and
// alpha in the highest. Returns false with a reason.
bool WriteRgbaPng(const std::vector<std::uint32_t>& rgba, int width, int height, const std::string& path,
                  std::string& error);
// Writes the 640 x 480 screen the card shows. Returns false with a reason.
bool WritePng(const machine::Vga& card, const std::string& path, std::string& error);
// Writes the picture the monitor shows: 640 x 480, or 720 x 400 in a text mode.
bool WritePng(const machine::Monitor& monitor, const std::string& path, std::string& error);
bool WriteTextScreen(const machine::TextScreen& screen, const std::string& path, std::string& error);
// The screen now: PNG in graphics mode, text in a text mode.
bool WriteScreenshot(const machine::Machine& machine, const std::string& path, std::string& error);

}  // namespace host
