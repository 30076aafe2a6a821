/*
 * Both functions load libX11 at run time, look up each needed call by name, open a connection of
 * their own to the given display and close everything again before they return. CloseWindow builds
 * one client message and sends it to the window; GrabWindow asks for the window's size, fetches an
 * image of that size and copies it pixel by pixel. They share no state, so they can be called in
 * any order. On failure `error` gets a reason and the result is false or empty; on success `error`
 * is left untouched. Without the X headers both fail at once.
 */
#include "x_close.h"

// The X library is loaded when needed, so the test program needs no link to
// it; its header is only for the types.
#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#define HAVE_XLIB_HEADER 1
#endif

namespace sdl_test {

bool CloseWindow(const std::string& display, unsigned long window, std::string& error) {
#ifdef HAVE_XLIB_HEADER
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = "no libX11.so.6";
        return false;
    }
    const auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(library, "XOpenDisplay"));
    const auto atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(library, "XInternAtom"));
    const auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(library, "XSendEvent"));
    const auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(library, "XFlush"));
    const auto close = reinterpret_cast<int (*)(Display*)>(dlsym(library, "XCloseDisplay"));
    bool sent = false;
    // dlsym gives null for a name it does not find, so the display is opened only when every call
    // is there; otherwise `sent` stays false.
    if (open && atom && send && flush && close) {
        if (Display* x = open(display.c_str())) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = atom(x, "WM_PROTOCOLS", False);
            // Format 32 makes the X library read the payload from data.l, one long for each 32-bit
            // item.
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(atom(x, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the X server delivers the event to the client that created
            // the window, whatever events that client has selected.
            sent = send(x, window, False, NoEventMask, &event) != 0;
            flush(x);
            close(x);
        }
    }
    dlclose(library);
    if (!sent) error = "could not send WM_DELETE_WINDOW on " + display;
    return sent;
#else
    (void)display;
    (void)window;
    error = "no X11 headers at build time";
    return false;
#endif
}

std::optional<WindowImage> GrabWindow(const std::string& display, unsigned long window, std::string& error) {
#ifdef HAVE_XLIB_HEADER
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = "no libX11.so.6";
        return std::nullopt;
    }
    const auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(library, "XOpenDisplay"));
    const auto attributes =
        reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(dlsym(library, "XGetWindowAttributes"));
    const auto get =
        reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
            dlsym(library, "XGetImage"));
    const auto close = reinterpret_cast<int (*)(Display*)>(dlsym(library, "XCloseDisplay"));
    std::optional<WindowImage> result;
    if (open && attributes && get && close) {
        if (Display* x = open(display.c_str())) {
            XWindowAttributes a{};
            if (attributes(x, window, &a) != 0) {
                if (XImage* image = get(x, window, 0, 0, static_cast<unsigned>(a.width),
                                        static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
                    WindowImage w;
                    w.width = a.width;
                    w.height = a.height;
                    w.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
                    for (int py = 0; py < a.height; ++py) {
                        for (int px = 0; px < a.width; ++px) {
                            // Row by row: at width 640 the pixel at x 3, y 2 goes to index 2 * 640
                            // + 3 = 1283. The mask keeps the low 24 bits.
                            w.pixels[static_cast<std::size_t>(py * a.width + px)] =
                                static_cast<std::uint32_t>(image->f.get_pixel(image, px, py) & 0xFFFFFFul);
                        }
                    }
                    // The image carries its own destroy function, so no further symbol has to be
                    // looked up.
                    image->f.destroy_image(image);
                    result = std::move(w);
                }
            }
            close(x);
        }
    }
    // Only after the display is closed: the function pointers above lead into this library.
    dlclose(library);
    if (!result) error = "could not read window " + std::to_string(window) + " on " + display;
    return result;
#else
    (void)display;
    (void)window;
    error = "no X11 headers at build time";
    return std::nullopt;
#endif
}

}  // namespace sdl_test
