// The window's pixels in memory that an X server on this machine reads
// itself, handed over without waiting for it. SDL's own window surface waits
// for the server's answer after every hand-over, and the events read meanwhile
// then need a fetch of their own: two wake-ups and a dozen system calls a frame
// where this takes one of each. The hand-overs go over a connection of their
// own, so that the server's word that it has read a frame does not wake the
// host either; it is read before the next frame is drawn.
#pragma once

#include <SDL.h>

#include <memory>
#include <span>

namespace host {

class SharedSurface {
public:
    // Null unless `window` is on an X server that shares memory with this
    // process, in a visual of four-byte pixels.
    static std::unique_ptr<SharedSurface> Open(SDL_Window* window);
    ~SharedSurface();
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;

    // The surface to draw the next frame into, width x height pixels, once
    // the server has read the last frame out of it. A new size makes a new
    // surface, and `fresh` says so: its pixels are undefined. Null if no
    // memory could be shared for that size.
    SDL_Surface* Surface(int width, int height, bool& fresh);
    // Shows these rectangles of the surface in the window. Nothing is drawn
    // into the surface until the next Surface call.
    void Put(std::span<const SDL_Rect> rects);

private:
    struct State;
    explicit SharedSurface(std::unique_ptr<State> state);
    void WaitForServer();
    void Release();

    std::unique_ptr<State> state_;
};

}  // namespace host
