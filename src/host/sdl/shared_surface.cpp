#include "host/sdl/shared_surface.h"

#include <SDL_syswm.h>

#if defined(ZIFRON_HAVE_XSHM) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>
#endif

namespace host {

#if defined(ZIFRON_HAVE_XSHM) && defined(SDL_VIDEO_DRIVER_X11)

struct SharedSurface::State {
    Display* display = nullptr;  // the connection of our own
    ::Window window = 0;
    Visual* visual = nullptr;
    Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
    GC gc = nullptr;
    int completion = 0;  // the event type of a put the server has read
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    SDL_Surface* surface = nullptr;
    bool pending = false;  // a put the server may still be reading
    std::vector<SDL_Rect> clipped;
};

namespace {

// A server that has not read a frame in this long is not waited for: the
// next frame is drawn, at worst over a part of this one.
constexpr int kLongestWaitMs = 100;

// Errors arrive through one handler for the whole process; this one is in
// place only while a segment is attached.
bool attachFailed = false;
int NoteAttachFailure(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

// Memory is shared only with a server on this machine.
bool OnThisMachine(const char* name) { return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0); }

}  // namespace

std::unique_ptr<SharedSurface> SharedSurface::Open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* sdl = info.info.x11.display;
    XWindowAttributes attributes{};
    if (!OnThisMachine(DisplayString(sdl)) || !XGetWindowAttributes(sdl, info.info.x11.window, &attributes)) {
        return nullptr;
    }
    const Visual* visual = attributes.visual;
    const Uint32 format =
        SDL_MasksToPixelFormatEnum(32, static_cast<Uint32>(visual->red_mask), static_cast<Uint32>(visual->green_mask),
                                   static_cast<Uint32>(visual->blue_mask), 0);
    // Direct colour is true colour with ramps that may be set: the same pixels.
    const bool trueColour = visual->c_class == TrueColor || visual->c_class == DirectColor;
    if (attributes.depth != 24 || !trueColour || format == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
    Display* own = XOpenDisplay(DisplayString(sdl));
    if (!own) return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int found = 0;
    XVisualInfo* same = XGetVisualInfo(own, VisualIDMask, &wanted, &found);
    if (!same || found < 1 || !XShmQueryExtension(own)) {
        if (same) XFree(same);
        XCloseDisplay(own);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->display = own;
    state->window = info.info.x11.window;
    state->visual = same->visual;
    XFree(same);
    state->format = format;
    state->gc = XCreateGC(own, state->window, 0, nullptr);
    state->completion = XShmGetEventBase(own) + ShmCompletion;
    return std::unique_ptr<SharedSurface>(new SharedSurface(std::move(state)));
}

SharedSurface::SharedSurface(std::unique_ptr<State> state) : state_(std::move(state)) {}

SharedSurface::~SharedSurface() {
    WaitForServer();
    Release();
    XFreeGC(state_->display, state_->gc);
    XCloseDisplay(state_->display);
}

SDL_Surface* SharedSurface::Surface(int width, int height, bool& fresh) {
    State& s = *state_;
    WaitForServer();
    fresh = false;
    if (s.surface && s.surface->w == width && s.surface->h == height) return s.surface;
    Release();
    fresh = true;
    if (width <= 0 || height <= 0) return nullptr;
    XImage* image = XShmCreateImage(s.display, s.visual, 24, ZPixmap, nullptr, &s.segment, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (!image) return nullptr;
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return nullptr;
    }
    s.segment.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height),
               IPC_CREAT | 0600);
    void* memory = s.segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(s.segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        if (s.segment.shmid >= 0) shmctl(s.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    s.segment.shmaddr = image->data = static_cast<char*>(memory);
    s.segment.readOnly = False;
    XSync(s.display, False);
    attachFailed = false;
    const auto previous = XSetErrorHandler(NoteAttachFailure);
    XShmAttach(s.display, &s.segment);
    XSync(s.display, False);
    XSetErrorHandler(previous);
    // Marked for removal at once, the segment goes when both sides let go of
    // it, however this process ends.
    shmctl(s.segment.shmid, IPC_RMID, nullptr);
    if (!attachFailed) {
        s.surface = SDL_CreateRGBSurfaceWithFormatFrom(memory, width, height, 32, image->bytes_per_line, s.format);
    }
    if (!s.surface) {
        if (!attachFailed) XShmDetach(s.display, &s.segment);
        shmdt(memory);
        XDestroyImage(image);
        return nullptr;
    }
    s.image = image;
    return s.surface;
}

void SharedSurface::Put(std::span<const SDL_Rect> rects) {
    State& s = *state_;
    if (!s.surface) return;
    const SDL_Rect whole{0, 0, s.surface->w, s.surface->h};
    s.clipped.clear();
    for (const SDL_Rect& r : rects) {
        SDL_Rect part{};
        if (SDL_IntersectRect(&r, &whole, &part)) s.clipped.push_back(part);
    }
    for (std::size_t i = 0; i < s.clipped.size(); ++i) {
        const SDL_Rect& r = s.clipped[i];
        // The last one says when the server has read them all.
        XShmPutImage(s.display, s.window, s.gc, s.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                     static_cast<unsigned>(r.h), i + 1 == s.clipped.size() ? True : False);
    }
    XFlush(s.display);
    s.pending = !s.clipped.empty();
}

void SharedSurface::WaitForServer() {
    State& s = *state_;
    XEvent event;
    while (s.pending) {
        // Mostly the word came long ago and this is one read.
        if (XCheckTypedEvent(s.display, s.completion, &event)) {
            s.pending = false;
            break;
        }
        pollfd connection{ConnectionNumber(s.display), POLLIN, 0};
        if (poll(&connection, 1, kLongestWaitMs) <= 0) s.pending = false;
    }
}

void SharedSurface::Release() {
    State& s = *state_;
    if (!s.surface) return;
    SDL_FreeSurface(s.surface);
    s.surface = nullptr;
    XShmDetach(s.display, &s.segment);
    XSync(s.display, False);
    XDestroyImage(s.image);  // the image alone: its pixels are the segment's
    s.image = nullptr;
    shmdt(s.segment.shmaddr);
    s.segment = {};
}

#else

struct SharedSurface::State {};

std::unique_ptr<SharedSurface> SharedSurface::Open(SDL_Window*) { return nullptr; }
SharedSurface::SharedSurface(std::unique_ptr<State> state) : state_(std::move(state)) {}
SharedSurface::~SharedSurface() = default;
SDL_Surface* SharedSurface::Surface(int, int, bool& fresh) {
    fresh = true;
    return nullptr;
}
void SharedSurface::Put(std::span<const SDL_Rect>) {}
void SharedSurface::WaitForServer() {}
void SharedSurface::Release() {}

#endif

}  // namespace host
