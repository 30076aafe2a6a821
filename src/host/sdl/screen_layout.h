// Where the 640 x 480 picture goes in a window: scaled by a whole number, with
// square pixels, centred, black around it.
#pragma once

namespace host {

struct ScreenLayout {
    int scale = 1;
    int left = 0, top = 0;  // the picture's top-left corner in the window

    // The largest whole scale that fits `width` x `height` (at least 1), centred.
    static ScreenLayout Fit(int width, int height);

    // The screen pixel under window point (x, y), kept on the screen.
    void ScreenPixelAt(int x, int y, int& screenX, int& screenY) const;
    // The window point at the middle of screen pixel (x, y).
    void WindowPointOf(int screenX, int screenY, int& x, int& y) const;
};

// The window scale that fits a desktop's usable area, leaving room for a title bar.
int DefaultScale(int usableWidth, int usableHeight);

}  // namespace host
