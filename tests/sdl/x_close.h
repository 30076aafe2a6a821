// Closing a window the way a window manager does when its close button is
// pressed: a WM_DELETE_WINDOW message. Reading what a window shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sdl_test {

// False with a reason when there is no X library or display.
bool CloseWindow(const std::string& display, unsigned long window, std::string& error);

// The window's pixels as the X server holds them, 0xRRGGBB, row by row.
struct WindowImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    [[nodiscard]] std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};
std::optional<WindowImage> GrabWindow(const std::string& display, unsigned long window, std::string& error);

}  // namespace sdl_test
