// A host in front of another: something is told of every host call before the
// host behind it takes it. Recording is added to any host this way.
#pragma once

#include <functional>

#include "machine/host.h"
#include "machine/machine.h"

namespace replay {

class ObservedHost : public machine::Host {
public:
    ObservedHost(machine::Host& inner, std::function<void(machine::Machine&)> observer)
        : inner_(inner), observer_(std::move(observer)) {}

    machine::Nanoseconds Sync(machine::Machine& machine) override {
        observer_(machine);
        return inner_.Sync(machine);
    }
    void ConsoleOutput(std::string_view bytes) override { inner_.ConsoleOutput(bytes); }
    void Speaker(machine::Nanoseconds at, int hz) override { inner_.Speaker(at, hz); }
    machine::Host& Inner() { return inner_; }

private:
    machine::Host& inner_;
    std::function<void(machine::Machine&)> observer_;
};

}  // namespace replay
