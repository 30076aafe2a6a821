// A run of the title screen or the sensitivity dialog on a machine of its
// own, with input that arrives while the program polls.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "display/messages.h"
#include "display/pointer.h"
#include "display/run_state.h"
#include "display/vga_driver.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "runtime/random.h"
#include "title/mouse_sensitivity.h"
#include "title/run_state.h"
#include "title/title_screen.h"

namespace title_test {

// Acts at given milliseconds after `Begun` first holds, and closes the
// window `endMs` after that.
class LoopHost : public machine::Host {
public:
    std::function<bool(machine::Machine&)> Begun = [](machine::Machine&) { return true; };
    double endMs = 1000;

    void At(double ms, std::function<void(machine::Machine&)> action) {
        actions_.emplace(static_cast<machine::Nanoseconds>(ms * 1e6), std::move(action));
    }

    machine::Nanoseconds Sync(machine::Machine& m) override {
        if (!start_) {
            if (!Begun(m)) return m.Now() + machine::kMillisecond;
            start_ = m.Now();
        }
        const machine::Nanoseconds since = m.Now() - *start_;
        while (!actions_.empty() && actions_.begin()->first <= since) {
            auto action = actions_.begin()->second;
            actions_.erase(actions_.begin());
            action(m);
        }
        const auto end = static_cast<machine::Nanoseconds>(endMs * 1e6);
        if (since >= end) {
            m.RequestEnd(255);
            return m.Now() + machine::kSecond;
        }
        const machine::Nanoseconds next = actions_.empty() ? end : std::min(end, actions_.begin()->first);
        return *start_ + next;
    }
    void ConsoleOutput(std::string_view) override {}
    // Forgets the set-up time, so that `Begun` is asked afresh.
    void Restart() { start_.reset(); }

private:
    std::multimap<machine::Nanoseconds, std::function<void(machine::Machine&)>> actions_;
    std::optional<machine::Nanoseconds> start_;
};

// Pictures whose every pixel tells which button and which cell it is.
inline void FillButtonPictures() {
    int n = 0;
    for (images::Image* image :
         {&images::startd, &images::dflag2, &images::gbflag4, &images::newList, &images::mouse5, &images::exit}) {
        ++n;
        image->width = 60;
        image->height = 40;
        for (int j = 1; j <= 60; ++j) {
            for (int k = 1; k <= 40; ++k) {
                image->pixels[static_cast<std::size_t>((j - 1) * 40 + (k - 1))] =
                    static_cast<std::uint8_t>((n * 7 + j + 3 * k) % 16);
            }
        }
    }
}

struct Tones {
    int hz;
    int ms;
    bool operator==(const Tones&) const = default;
    friend void PrintTo(const Tones& t, std::ostream* os) { *os << t.hz << " Hz " << t.ms << " ms"; }
};

inline std::vector<Tones> FinishedTones(const machine::Machine& m) {
    std::vector<Tones> out;
    for (const auto& t : m.Beeper().Finished()) {
        out.push_back({t.hz, static_cast<int>(t.length / machine::kMillisecond)});
    }
    return out;
}

struct Fixture {
    LoopHost host;
    machine::Machine m{machine::Settings{}, &host};
    machine::UseMachine use{m};

    explicit Fixture(std::uint32_t seed = 7) {
        display::ResetRunState();
        title::ResetRunState();
        FillButtonPictures();
        runtime::Randomize(seed);
        display::SetGraphicsMode();
        display::InitPalette();
        host.Restart();
    }

    // The exit code if the program ended, nothing if the routine returned.
    template <typename Routine>
    std::optional<int> Run(Routine routine) {
        try {
            routine();
            return std::nullopt;
        } catch (const machine::ProgramEnd& end) {
            return end.code;
        }
    }
};

}  // namespace title_test
