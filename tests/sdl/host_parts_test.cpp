// The window host's parts that need no window: real-time pacing, the speaker
// as samples, where the picture goes, keys, and drawing into a surface.
#ifdef ZIFRON_HAVE_SDL

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/sdl/frame_gate.h"
#include "host/sdl/pacer.h"
#include "host/sdl/screen_layout.h"
#include "host/sdl/sdl_keyboard.h"
#include "host/sdl/speaker_synth.h"
#include "host/sdl/window_picture.h"
#include "machine/machine.h"

namespace {

using machine::kMillisecond;
using machine::Nanoseconds;

// A wall clock that moves only when slept on or told to.
class FakeClock : public host::WallClock {
public:
    Nanoseconds Now() override { return now; }
    void SleepUntil(Nanoseconds when) override {
        slept += when - now;
        now = when;
    }
    Nanoseconds now = 1'000 * kMillisecond;
    Nanoseconds slept = 0;
};

TEST(Pacer, SleepsWhileAheadAndMovesOnAfterAStallWithoutCatchingUp) {
    FakeClock clock;
    host::Pacer pacer(clock, 3 * kMillisecond);
    pacer.Wait(0);         // machine time 0 is now
    clock.now += 200'000;  // the machine ran 1 ms of its time in 0.2 ms
    pacer.Wait(kMillisecond);
    EXPECT_EQ(clock.slept, 800'000);

    clock.now += 2 * kMillisecond;  // a little behind: no sleep, no shift
    pacer.Wait(2 * kMillisecond);
    EXPECT_EQ(clock.slept, 800'000);
    EXPECT_EQ(pacer.Stalls(), 0);

    clock.now += 100 * kMillisecond;  // stalled
    pacer.Wait(3 * kMillisecond);
    EXPECT_EQ(pacer.Stalls(), 1);
    // The next machine millisecond takes a real one again: no race to make up.
    const Nanoseconds before = clock.slept;
    pacer.Wait(4 * kMillisecond);
    EXPECT_EQ(clock.slept - before, kMillisecond);
}

constexpr Nanoseconds kRefresh = machine::kSecond / 60;

TEST(FrameGate, ContinuousChangeIsShownAtTheDisplaysRateAndWithinARefresh) {
    host::FrameGate gate(kRefresh);
    int frames = 0;
    Nanoseconds oldestUnshown = -1, worstWait = 0;
    for (Nanoseconds t = 0; t < machine::kSecond; t += kMillisecond) {
        const auto picture = static_cast<std::uint64_t>(t / kMillisecond + 1);  // changes at every hand-over
        if (oldestUnshown < 0) oldestUnshown = t;
        if (gate.Due(t, picture)) {
            gate.Presented(t, picture);
            ++frames;
            worstWait = std::max(worstWait, t - oldestUnshown);
            oldestUnshown = -1;
        }
    }
    EXPECT_LE(frames, 61);  // the first frame comes at once
    EXPECT_GE(frames, 58);
    EXPECT_LE(worstWait, kRefresh + kMillisecond);
}

// A host that looks when the gate says a frame can be shown, else 4 ms on:
// every frame of a picture that never rests, at one look a frame; and a
// drawing that pauses is shown once a look finds it at rest.
TEST(FrameGate, NextLookComesWhenAFrameCanBeShown) {
    constexpr Nanoseconds kSettle = 4 * kMillisecond;
    host::FrameGate gate(kRefresh);
    int frames = 0, looks = 0;
    std::uint64_t lastPicture = 0;
    Nanoseconds oldestUnshown = -1, worstWait = 0;
    for (Nanoseconds t = 0; t < machine::kSecond;) {
        const auto picture = static_cast<std::uint64_t>(t / 100'000 + 1);  // changes every 0.1 ms
        lastPicture = picture;
        if (oldestUnshown < 0) oldestUnshown = t;
        ++looks;
        if (gate.Due(t, picture)) {
            gate.Presented(t, picture);
            ++frames;
            worstWait = std::max(worstWait, t - oldestUnshown);
            oldestUnshown = -1;
        }
        const Nanoseconds next = gate.Pending() || gate.Drawing() ? gate.NextLook(t, kSettle) : t + kSettle;
        ASSERT_GT(next, t);
        t = next;
    }
    EXPECT_GE(frames, 58);
    EXPECT_LE(frames, 61);
    EXPECT_LE(looks, frames + 2);
    EXPECT_LE(worstWait, kRefresh + kSettle);

    // Looks that find the picture at rest end the drawing: the next change
    // counts from when it is seen.
    ASSERT_TRUE(gate.Drawing());
    if (gate.Due(1500 * kMillisecond, lastPicture)) gate.Presented(1500 * kMillisecond, lastPicture);
    EXPECT_FALSE(gate.Due(1600 * kMillisecond, lastPicture));
    EXPECT_FALSE(gate.Drawing());

    // At rest, then drawn from 2000 ms to 2003 ms: the look at 2000 ms sees it
    // being drawn, the next, 4 ms on, the drawing done, and the one after
    // that finds it at rest and shows it.
    EXPECT_FALSE(gate.Due(2000 * kMillisecond, 1'000'000));
    Nanoseconds t = gate.NextLook(2000 * kMillisecond, kSettle);
    EXPECT_EQ(t, 2004 * kMillisecond);
    EXPECT_FALSE(gate.Due(t, 1'000'001));
    t = gate.NextLook(t, kSettle);
    EXPECT_EQ(t, 2008 * kMillisecond);
    EXPECT_TRUE(gate.Due(t, 1'000'001));
}

TEST(FrameGate, NothingNewNothingShownAndAChangeAfterARestShowsOnceDrawn) {
    host::FrameGate gate(kRefresh);
    ASSERT_TRUE(gate.Due(0, 7));
    gate.Presented(0, 7);
    for (Nanoseconds t = kMillisecond; t < 100 * kMillisecond; t += kMillisecond) ASSERT_FALSE(gate.Due(t, 7));
    // A clock tick drawn and shown, then the pointer moves 3 ms later: it is
    // drawn over two hand-overs and shown once it rests, not a refresh later.
    EXPECT_FALSE(gate.Due(100 * kMillisecond, 8));
    EXPECT_TRUE(gate.Due(101 * kMillisecond, 8));
    gate.Presented(101 * kMillisecond, 8);
    EXPECT_FALSE(gate.Due(104 * kMillisecond, 9));
    EXPECT_FALSE(gate.Due(105 * kMillisecond, 10));
    EXPECT_TRUE(gate.Due(106 * kMillisecond, 10));
    gate.Presented(106 * kMillisecond, 10);
    // With the credit spent, the next change waits for the rate.
    EXPECT_FALSE(gate.Due(108 * kMillisecond, 11));
    EXPECT_FALSE(gate.Due(109 * kMillisecond, 11));
    Nanoseconds t = 110 * kMillisecond;
    while (!gate.Due(t, 11)) t += kMillisecond;
    EXPECT_LE(t, 101 * kMillisecond + 2 * kRefresh);
}

TEST(FrameGate, AChangeKnownToBeDrawnIsShownAtTheFirstLookAndCountsAsAtRest) {
    host::FrameGate gate(kRefresh);
    ASSERT_TRUE(gate.Due(0, 7));
    gate.Presented(0, 7);
    // One look a clock tick: each finds the tick's change drawn and left alone.
    for (int tick = 1; tick <= 5; ++tick) {
        const Nanoseconds t = tick * 55 * kMillisecond;
        EXPECT_TRUE(gate.Due(t, 7 + static_cast<std::uint64_t>(tick), true)) << tick;
        gate.Presented(t, 7 + static_cast<std::uint64_t>(tick));
        EXPECT_FALSE(gate.Drawing()) << tick;
        EXPECT_FALSE(gate.Pending()) << tick;
    }
    // Without that knowledge the first look only sees it change.
    EXPECT_FALSE(gate.Due(330 * kMillisecond, 20));
}

// Renders [0, until) in chunks ending at the given machine times.
std::vector<float> Render(host::SpeakerSynth& synth, const std::vector<Nanoseconds>& ends) {
    std::vector<float> out;
    for (const Nanoseconds end : ends) synth.Render(end, out);
    return out;
}

TEST(SpeakerSynth, ToneHasItsExactFrequencyAndLengthWhereverTheChunksEnd) {
    constexpr int kRate = 48000;
    const Nanoseconds start = 10 * kMillisecond + 7'777;  // between two samples
    const Nanoseconds length = 100 * kMillisecond;
    std::vector<float> whole, chunked;
    {
        host::SpeakerSynth synth(kRate, 1.0f);
        synth.Switch(start, 1000);
        synth.Switch(start + length, 0);
        whole = Render(synth, {200 * kMillisecond});
    }
    {
        host::SpeakerSynth synth(kRate, 1.0f);
        synth.Switch(start, 1000);
        synth.Switch(start + length, 0);
        chunked = Render(synth, {3 * kMillisecond + 1, 10 * kMillisecond + 9'000, 47 * kMillisecond, 111 * kMillisecond,
                                 200 * kMillisecond});
    }
    ASSERT_EQ(whole.size(), 9600u);
    ASSERT_EQ(whole, chunked);

    // The tone starts 0.373 into sample 480 and ends 0.373 into sample 5280;
    // the samples it cuts hold the part of them that sounds.
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(whole[i], 0.0f) << i;
    EXPECT_NEAR(whole[480], 0.6267, 1e-3);
    EXPECT_NEAR(whole[5280], -0.3733, 1e-3);  // the end of a low half
    for (std::size_t i = 5281; i < whole.size(); ++i) ASSERT_EQ(whole[i], 0.0f) << i;
    // Half a period high, half low: the edge at 504.373 falls inside sample 504.
    for (std::size_t i = 481; i < 504; ++i) EXPECT_NEAR(whole[i], 1.0, 1e-6) << i;
    EXPECT_NEAR(whole[504], 0.3733 - 0.6267, 1e-3);
    int rising = 0;
    for (std::size_t i = 1; i < whole.size(); ++i) {
        ASSERT_LE(std::fabs(whole[i]), 1.0f + 1e-6f);
        if (whole[i - 1] <= 0 && whole[i] > 0) ++rising;
    }
    EXPECT_EQ(rising, 100);  // 1000 Hz for 100 ms
}

TEST(SpeakerSynth, TonesBackToBackLeaveNoGapAndSilenceIsZero) {
    host::SpeakerSynth synth(48000, 0.5f);
    synth.Switch(0, 500);
    synth.Switch(200 * kMillisecond, 0);
    synth.Switch(200 * kMillisecond, 700);  // NoSound then Sound at once, as the fanfare does
    synth.Switch(400 * kMillisecond, 0);
    const std::vector<float> out = Render(synth, {500 * kMillisecond});
    int longestQuiet = 0, quiet = 0;
    for (std::size_t i = 0; i < 19200; ++i) {  // the two tones
        quiet = out[i] == 0.0f ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_EQ(longestQuiet, 0);
    for (std::size_t i = 19200; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_TRUE(synth.QuietSince(400 * kMillisecond));
    EXPECT_FALSE(synth.QuietSince(399 * kMillisecond));
}

TEST(SpeakerSynth, AChangeThatArrivesLateSoundsFromTheNextSample) {
    host::SpeakerSynth synth(48000, 1.0f);
    std::vector<float> out;
    synth.Render(10 * kMillisecond, out);
    synth.Switch(5 * kMillisecond, 1000);  // already rendered: starts now, not in the past
    synth.Render(11 * kMillisecond, out);
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f);
    EXPECT_GT(out[480], 0.99f);
}

TEST(ScreenLayout, WholeScalesCentredAndMappedBothWays) {
    struct Case {
        int w, h, scale, left, top;
    };
    for (const Case c : {Case{640, 480, 1, 0, 0}, Case{1280, 960, 2, 0, 0}, Case{1920, 1080, 2, 320, 60},
                         Case{1279, 1000, 1, 319, 260}, Case{2560, 1440, 3, 320, 0}, Case{600, 400, 1, -20, -40}}) {
        const host::ScreenLayout layout = host::ScreenLayout::Fit(c.w, c.h);
        EXPECT_EQ(layout.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(layout.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(layout.top, c.top) << c.w << "x" << c.h;
    }
    const host::ScreenLayout layout = host::ScreenLayout::Fit(1920, 1080);
    int x = 0, y = 0, sx = 0, sy = 0;
    layout.WindowPointOf(100, 200, x, y);
    EXPECT_EQ(x, 320 + 201);
    EXPECT_EQ(y, 60 + 401);
    layout.ScreenPixelAt(x, y, sx, sy);
    EXPECT_EQ(sx, 100);
    EXPECT_EQ(sy, 200);
    layout.ScreenPixelAt(0, 1079, sx, sy);  // on the black border: the nearest edge pixel
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 479);
    EXPECT_EQ(host::DefaultScale(1920, 1040), 2);
    EXPECT_EQ(host::DefaultScale(1280, 1024), 2);
    EXPECT_EQ(host::DefaultScale(1366, 728), 1);
    EXPECT_EQ(host::DefaultScale(3840, 2160), 4);
}

SDL_Keysym Key(SDL_Scancode code, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Keysym key{};
    key.scancode = code;
    key.sym = sym;
    key.mod = mod;
    return key;
}

int Code(const machine::KeyStroke& k) { return k.scanCode << 8 | k.character; }

TEST(KeyTranslator, KeysAsTheBiosGivesThemAndTheWindowsOwnKeys) {
    using Kind = host::KeyAction::Kind;
    host::KeyTranslator keys;
    struct Case {
        SDL_Keysym key;
        Kind kind;
        int code;
    };
    const Case cases[] = {
        {Key(SDL_SCANCODE_RETURN, SDLK_RETURN), Kind::Key, 0x1C0D},
        {Key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), Kind::Key, 0x1C0D},
        {Key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), Kind::Key, 0x011B},
        {Key(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), Kind::Key, 0x0F00},
        {Key(SDL_SCANCODE_F1, SDLK_F1), Kind::Key, 0x3B00},
        {Key(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_RCTRL), Kind::Key, 0x7300},
        {Key(SDL_SCANCODE_KP_4, SDLK_KP_4), Kind::Key, 0x4B00},  // NumLock off: a cursor key
        {Key(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), Kind::Key, 0x1E01},
        {Key(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), Kind::Key, 0x2D00},
        {Key(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), Kind::Break, 0},
        {Key(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL), Kind::Break, 0},
        {Key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), Kind::ToggleFullscreen, 0},
        {Key(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), Kind::Screenshot, 0},
        {Key(SDL_SCANCODE_F10, SDLK_F10, KMOD_LCTRL), Kind::ReleaseMouse, 0},
        {Key(SDL_SCANCODE_A, SDLK_a), Kind::None, 0},  // the text event brings it
    };
    for (const Case& c : cases) {
        const host::KeyAction action = keys.KeyDown(c.key);
        EXPECT_EQ(action.kind, c.kind) << SDL_GetScancodeName(c.key.scancode);
        if (c.kind == Kind::Key) {
            EXPECT_EQ(Code(action.stroke), c.code) << SDL_GetScancodeName(c.key.scancode);
        }
    }
}

TEST(KeyTranslator, TypedTextBecomesUsKeysAndCodePage437) {
    host::KeyTranslator keys;
    const auto typed = [&](const char* text) {
        std::vector<int> codes;
        for (const machine::KeyStroke k : keys.Text(text)) codes.push_back(Code(k));
        return codes;
    };
    keys.KeyDown(Key(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT));
    EXPECT_EQ(typed("A"), std::vector<int>{0x1E41});
    EXPECT_EQ(typed("\xC3\xA4\xE2\x82\xAC "), (std::vector<int>{0x0084, 0x3920}));  // ä, € (none), space
    keys.KeyDown(Key(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM));
    EXPECT_EQ(typed("7"), std::vector<int>{0x4737});       // the keypad's own scan code
    keys.KeyDown(Key(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT));  // AltGr types, as on a German keyboard
    EXPECT_EQ(typed("@"), std::vector<int>{0x0340});
    keys.KeyDown(Key(SDL_SCANCODE_S, SDLK_s, KMOD_LALT));  // the key event gave Alt+S already
    EXPECT_TRUE(typed("s").empty());
    EXPECT_EQ(typed("s"), std::vector<int>{0x1F73});
}

// Fails for window pixels of `surface` that are not what mapping each of them
// to its pixel of `frame` (RenderRgba words, width x height) gives, black
// outside the picture's area.
void ExpectMapped(SDL_Surface* surface, const host::ScreenLayout& layout, const std::vector<std::uint32_t>& frame,
                  int width, int height) {
    const int bytes = surface->format->BytesPerPixel;
    const auto pixel = [&](int x, int y) {
        Uint32 v = 0;
        std::memcpy(&v, static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * bytes,
                    static_cast<std::size_t>(bytes));
        return v;
    };
    const int areaW = 640 * layout.scale, areaH = 480 * layout.scale;
    int wrong = 0;
    for (int y = 0; y < surface->h && wrong < 5; ++y) {
        for (int x = 0; x < surface->w && wrong < 5; ++x) {
            const int ax = x - layout.left, ay = y - layout.top;
            std::uint32_t rgba = 0;
            if (ax >= 0 && ax < areaW && ay >= 0 && ay < areaH) {
                rgba = frame[static_cast<std::size_t>(ay * height / areaH * width + ax * width / areaW)];
            }
            const Uint32 want = SDL_MapRGB(surface->format, static_cast<Uint8>(rgba), static_cast<Uint8>(rgba >> 8),
                                           static_cast<Uint8>(rgba >> 16));
            if (pixel(x, y) != want) {
                ADD_FAILURE() << "window pixel (" << x << ", " << y << ") is " << std::hex << pixel(x, y) << ", not "
                              << want;
                ++wrong;
            }
        }
    }
}

TEST(WindowPicture, DrawsScaledAndThenOnlyWhatChanged) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1400, 1000, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(surface, nullptr);
    const host::ScreenLayout layout = host::ScreenLayout::Fit(surface->w, surface->h);  // 2x at (60, 20)
    const auto pixel = [&](int x, int y) {
        return static_cast<const Uint32*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFFu;
    };
    host::WindowPicture picture;
    auto frame = picture.NextFrame();
    std::fill(frame.begin(), frame.end(), 0xFF0000FFu);  // red, as RenderRgba writes it
    const auto& first = picture.Draw(surface, layout, false);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].w, 1400);
    EXPECT_EQ(pixel(59, 20), 0x000000u);
    EXPECT_EQ(pixel(60, 20), 0xFF0000u);
    EXPECT_EQ(pixel(1339, 979), 0xFF0000u);
    EXPECT_EQ(pixel(1340, 979), 0x000000u);

    frame = picture.NextFrame();
    std::fill(frame.begin(), frame.end(), 0xFF0000FFu);
    frame[static_cast<std::size_t>(300 * 640 + 100)] = 0xFF00FF00u;  // one green pixel at (100, 300)
    frame[static_cast<std::size_t>(301 * 640 + 102)] = 0xFFFF0000u;  // one blue pixel at (102, 301)
    const auto& second = picture.Draw(surface, layout, false);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].x, 60 + 200);
    EXPECT_EQ(second[0].y, 20 + 600);
    EXPECT_EQ(second[0].w, 6);
    EXPECT_EQ(second[0].h, 4);
    EXPECT_EQ(pixel(261, 621), 0x00FF00u);
    EXPECT_EQ(pixel(264, 622), 0x0000FFu);
    EXPECT_EQ(pixel(262, 621), 0xFF0000u);

    frame = picture.NextFrame();
    std::fill(frame.begin(), frame.end(), 0xFF0000FFu);
    EXPECT_EQ(picture.Draw(surface, layout, false).size(), 1u);  // the red back at both places
    EXPECT_EQ(pixel(261, 621), 0xFF0000u);
    frame = picture.NextFrame();
    std::fill(frame.begin(), frame.end(), 0xFF0000FFu);
    EXPECT_TRUE(picture.Draw(surface, layout, false).empty());  // the same picture again: nothing to do

    // The text modes' 720 x 400 stretched over the same 1280 x 960, as a monitor does.
    frame = picture.NextFrame(720, 400);
    std::fill(frame.begin(), frame.end(), 0xFF0000FFu);
    for (int y = 0; y < 400; ++y) frame[static_cast<std::size_t>(y * 720 + 719)] = 0xFF00FF00u;  // last column green
    for (int x = 0; x < 719; ++x) frame[static_cast<std::size_t>(399 * 720 + x)] = 0xFFFF0000u;  // last row blue
    const auto& text = picture.Draw(surface, layout, false);
    ASSERT_EQ(text.size(), 1u);  // a new size: everything
    EXPECT_EQ(text[0].w, 1400);
    EXPECT_EQ(pixel(60, 20), 0xFF0000u);
    EXPECT_EQ(pixel(1338, 500), 0xFF0000u);
    EXPECT_EQ(pixel(1339, 500), 0x00FF00u);
    EXPECT_EQ(pixel(1340, 500), 0x000000u);
    EXPECT_EQ(pixel(700, 977), 0xFF0000u);
    EXPECT_EQ(pixel(700, 978), 0x0000FFu);
    EXPECT_EQ(pixel(700, 979), 0x0000FFu);
    EXPECT_EQ(pixel(700, 980), 0x000000u);
    frame = picture.Frame();
    frame[static_cast<std::size_t>(10 * 720 + 9)] = 0xFF00FF00u;
    picture.Touch(10, 10);
    const auto& dot = picture.Draw(surface, layout, false);
    ASSERT_EQ(dot.size(), 1u);  // pixel (9, 10) covers 2 x 3 of the window, 16/9 by 12/5 on average
    EXPECT_EQ(dot[0].x, 60 + 16);
    EXPECT_EQ(dot[0].y, 20 + 24);
    EXPECT_EQ(dot[0].w, 2);
    EXPECT_EQ(dot[0].h, 3);
    EXPECT_EQ(pixel(77, 46), 0x00FF00u);
    EXPECT_EQ(pixel(78, 46), 0xFF0000u);
    SDL_FreeSurface(surface);
}

// Every way of drawing gives, pixel for pixel, what mapping each window pixel
// to its picture pixel gives: whole scales and stretched text modes, pixel
// formats with and without a lookup, and an area cut by the window's edge.
TEST(WindowPicture, EveryScaleAndPixelFormatDrawsWhatAPixelByPixelMappingDraws) {
    struct Case {
        const char* name;
        Uint32 format;
        int windowW, windowH;
        host::ScreenLayout layout;
        int pictureW, pictureH;
    };
    const Case cases[] = {
        {"scale 2, X11's usual visual", SDL_PIXELFORMAT_RGB888, 1400, 1000, host::ScreenLayout::Fit(1400, 1000), 640,
         480},
        {"scale 1 with alpha", SDL_PIXELFORMAT_ARGB8888, 700, 500, host::ScreenLayout::Fit(700, 500), 640, 480},
        {"scale 3, bytes in RenderRgba's order", SDL_PIXELFORMAT_ABGR8888, 1920, 1440,
         host::ScreenLayout::Fit(1920, 1440), 640, 480},
        {"scale 2 cut at the top left", SDL_PIXELFORMAT_BGR888, 1200, 900, host::ScreenLayout{2, -3, -5}, 640, 480},
        {"scale 3 cut at the top left", SDL_PIXELFORMAT_RGB888, 1200, 900, host::ScreenLayout{3, -4, -2}, 640, 480},
        {"16-bit pixels", SDL_PIXELFORMAT_RGB565, 1400, 1000, host::ScreenLayout::Fit(1400, 1000), 640, 480},
        {"24-bit pixels", SDL_PIXELFORMAT_RGB24, 1400, 1000, host::ScreenLayout::Fit(1400, 1000), 640, 480},
        {"a text mode at scale 2", SDL_PIXELFORMAT_RGB888, 1400, 1000, host::ScreenLayout::Fit(1400, 1000), 720, 400},
        {"a text mode at scale 1, 16-bit", SDL_PIXELFORMAT_RGB565, 700, 500, host::ScreenLayout::Fit(700, 500), 720,
         400},
    };
    std::mt19937 random(7);
    const std::uint32_t palette[] = {0xFF000000u, 0xFF0000AAu, 0xFF00AA00u, 0xFFAA5500u,
                                     0xFF55FFFFu, 0xFFFFFFFFu, 0xFF123456u};
    const auto colour = [&] { return palette[random() % std::size(palette)]; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.windowW, c.windowH, 0, c.format);
        ASSERT_NE(surface, nullptr);
        host::WindowPicture picture;
        std::vector<std::uint32_t> frame;
        const auto expectMapped = [&] { ExpectMapped(surface, c.layout, frame, c.pictureW, c.pictureH); };
        auto next = picture.NextFrame(c.pictureW, c.pictureH);
        for (auto& word : next) word = colour();
        frame.assign(next.begin(), next.end());
        picture.Draw(surface, c.layout, false);
        expectMapped();
        // Then a few runs of changed pixels on some rows, and one whole row.
        next = picture.Frame();
        for (int n = 0; n < 40; ++n) {
            const int y = static_cast<int>(random() % static_cast<unsigned>(c.pictureH));
            const int x = static_cast<int>(random() % static_cast<unsigned>(c.pictureW - 20));
            for (int i = 0; i < 1 + n % 20; ++i) next[static_cast<std::size_t>(y * c.pictureW + x + i)] = colour();
            picture.Touch(y, y);
        }
        for (int x = 0; x < c.pictureW; ++x) next[static_cast<std::size_t>(17 * c.pictureW + x)] = 0xFF00FF00u;
        picture.Touch(17, 17);
        frame.assign(next.begin(), next.end());
        EXPECT_FALSE(picture.Draw(surface, c.layout, false).empty());
        expectMapped();
        SDL_FreeSurface(surface);
    }
}

// Straight from the card's planes: whatever changed (pixels, the palette, a
// picture drawn from words in between), the window shows what the card's own
// conversion gives, mapped pixel by pixel, including where the window's edge
// cuts the picture and where the fast path cannot store whole aligned blocks.
TEST(WindowPicture, DrawingFromTheCardsPlanesShowsWhatItsOwnConversionShows) {
    struct Case {
        const char* name;
        Uint32 format;
        int windowW, windowH;
        host::ScreenLayout layout;
    };
    const Case cases[] = {
        {"scale 2, X11's usual visual", SDL_PIXELFORMAT_RGB888, 1400, 1000, host::ScreenLayout::Fit(1400, 1000)},
        {"scale 2, rows not on 16 bytes", SDL_PIXELFORMAT_RGB888, 1283, 963, host::ScreenLayout::Fit(1283, 963)},
        {"scale 2 cut at the top left", SDL_PIXELFORMAT_BGR888, 1200, 900, host::ScreenLayout{2, -3, -5}},
        {"scale 2 cut at the right and bottom", SDL_PIXELFORMAT_RGB888, 1200, 900, host::ScreenLayout{2, 7, 0}},
        {"scale 1 with alpha", SDL_PIXELFORMAT_ARGB8888, 700, 500, host::ScreenLayout::Fit(700, 500)},
        {"scale 3 cut at the left", SDL_PIXELFORMAT_ABGR8888, 1900, 1440, host::ScreenLayout{3, -5, 0}},
        {"16-bit pixels", SDL_PIXELFORMAT_RGB565, 1400, 1000, host::ScreenLayout::Fit(1400, 1000)},
        {"24-bit pixels", SDL_PIXELFORMAT_RGB24, 1400, 1000, host::ScreenLayout::Fit(1400, 1000)},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.windowW, c.windowH, 0, c.format);
        ASSERT_NE(surface, nullptr);
        const SDL_Rect whole{0, 0, c.windowW, c.windowH};
        machine::Vga card;
        // A pixel in colour `index` as a program sets it: Set/Reset on every plane, the Bit Mask on the pixel.
        const auto put = [&](int x, int y, unsigned index) {
            const auto offset = static_cast<std::uint16_t>(y * 80 + x / 8);
            card.WritePort(0x3CE, 1);
            card.WritePort(0x3CF, 0x0F);
            card.WritePort(0x3CE, 0);
            card.WritePort(0x3CF, static_cast<std::uint8_t>(index));
            card.WritePort(0x3CE, 8);
            card.WritePort(0x3CF, static_cast<std::uint8_t>(0x80u >> (x % 8)));
            card.ReadMemory(offset);
            card.WriteMemory(offset, 0);
        };
        host::WindowPicture picture;
        std::vector<std::uint32_t> frame(640 * 480);
        const auto expectShown = [&](const std::vector<SDL_Rect>& rects) {
            EXPECT_FALSE(rects.empty());
            card.RenderRgba(frame);
            ExpectMapped(surface, c.layout, frame, 640, 480);
        };
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) put(x, y, random() % 16);
        }
        expectShown(picture.DrawPlanes(surface, c.layout, false, card));
        // Runs of changed pixels on some rows, starting and ending anywhere in a byte, one at each edge.
        std::vector<SDL_Point> changed{{0, 100}, {639, 479}};
        for (int n = 0; n < 40; ++n) {
            const int y = static_cast<int>(random() % 480), x = static_cast<int>(random() % 600);
            for (int i = 0; i < 1 + n % 37; ++i) changed.push_back({x + i, y});
        }
        // Each pixel changes in one plane, each plane in turn.
        for (std::size_t i = 0; i < changed.size(); ++i) {
            const SDL_Point p = changed[i];
            put(p.x, p.y, card.PixelIndex(p.x, p.y) ^ (1u << (i % 4)));
        }
        const auto& rects = picture.DrawPlanes(surface, c.layout, false, card);
        expectShown(rects);
        // What changed is handed on, and not the whole window.
        for (const SDL_Rect& r : rects) EXPECT_LT(r.w * r.h, c.windowW * c.windowH / 2);
        for (const SDL_Point p : changed) {
            const SDL_Rect square{c.layout.left + p.x * c.layout.scale, c.layout.top + p.y * c.layout.scale,
                                  c.layout.scale, c.layout.scale};
            SDL_Rect visible{};
            if (!SDL_IntersectRect(&square, &whole, &visible)) continue;
            EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                                    [&](const SDL_Rect& r) {
                                        SDL_Rect both{};
                                        return SDL_IntersectRect(&r, &visible, &both) && both.w == visible.w &&
                                               both.h == visible.h;
                                    }))
                << "pixel (" << p.x << ", " << p.y << ") not handed on";
        }
        // A new colour for index 1 in the DAC: every pixel of it changes.
        card.WritePort(0x3C8, 1);
        for (const int component : {63, 7, 40}) card.WritePort(0x3C9, static_cast<std::uint8_t>(component));
        expectShown(picture.DrawPlanes(surface, c.layout, false, card));
        // A picture of words drawn over it, then the planes again as they were.
        auto words = picture.NextFrame(720, 400);
        std::fill(words.begin(), words.end(), 0xFF00FF00u);
        picture.Draw(surface, c.layout, false);
        expectShown(picture.DrawPlanes(surface, c.layout, false, card));
        EXPECT_TRUE(picture.DrawPlanes(surface, c.layout, false, card).empty());  // nothing changed since
        SDL_FreeSurface(surface);
    }
}

}  // namespace

#endif  // ZIFRON_HAVE_SDL
