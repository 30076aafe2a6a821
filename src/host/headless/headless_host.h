// The host for tests and tools: no window, no sound, no sleeping. Input comes
// from a script read one line at a time, only when the lines before it are used
// up, so that another program can drive a run through a pipe.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "host/headless/script.h"
#include "machine/machine.h"

namespace host {

class HeadlessHost : public machine::Host {
public:
    // `programState` gives the program's own fields of a state line, as JSON
    // members without braces.
    HeadlessHost(std::istream* script, std::FILE* stateOut, bool consoleCp437,
                 std::function<std::string()> programState);

    machine::Nanoseconds Sync(machine::Machine& machine) override;
    void ConsoleOutput(std::string_view bytes) override;
    // One state line now.
    void WriteState(machine::Machine& machine);

    // The script ended the run (its end or a quit) and the program wrote
    // nothing, not even closing lines: it had not got past its start-up, and
    // the user would see nothing at all.
    [[nodiscard]] bool EndedBeforeTheProgramStarted() const { return endedByScript_ && !written_; }

private:
    bool NextLine(machine::Machine& machine);
    machine::Nanoseconds EndWhenKeysAreRead(machine::Machine& machine);
    void Perform(const Action& action, machine::Machine& machine);
    void End(machine::Machine& machine);

    std::istream* script_;
    std::FILE* stateOut_;
    bool consoleCp437_;
    std::function<std::string()> programState_;
    std::deque<Action> pending_;
    machine::Nanoseconds waitUntil_ = 0;
    int lineNumber_ = 0;
    std::optional<machine::Nanoseconds> scriptOverAt_;
    std::size_t tonesReported_ = 0;
    bool written_ = false;
    bool endedByScript_ = false;
};

}  // namespace host
