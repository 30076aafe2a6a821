// A host for tests: actions at given machine times, and the console recorded.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "machine/machine.h"

namespace testing_support {

class RecordingHost : public machine::Host {
public:
    std::multimap<machine::Nanoseconds, std::function<void(machine::Machine&)>> at;
    std::string console;

    // Schedules `action` at `ms` milliseconds of machine time.
    void At(double ms, std::function<void(machine::Machine&)> action) {
        at.emplace(static_cast<machine::Nanoseconds>(ms * 1e6), std::move(action));
    }

    machine::Nanoseconds Sync(machine::Machine& m) override {
        while (!at.empty() && at.begin()->first <= m.Now()) {
            auto action = at.begin()->second;
            at.erase(at.begin());
            action(m);
        }
        if (at.empty()) {
            // Nothing more will come: a second later the window closes.
            if (drained_) m.RequestEnd(255);
            drained_ = true;
            return m.Now() + machine::kSecond;
        }
        drained_ = false;
        return at.begin()->first;
    }
    void ConsoleOutput(std::string_view bytes) override { console += bytes; }

private:
    bool drained_ = false;
};

}  // namespace testing_support
