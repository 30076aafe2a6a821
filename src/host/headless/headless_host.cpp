/*
 * Drives a machine from a script. Sync performs the queued actions and reads further lines until a
 * wait lies ahead, then returns the machine time at which that wait is over. Actions with no wait
 * between them therefore happen in the same call. When the lines run out, scriptOverAt_ switches
 * Sync for good to waiting until the typed keys are read, after which the run is ended.
 */
#include "host/headless/headless_host.h"

#include <limits>
#include <string>

#include "host/cp437.h"
#include "host/png_writer.h"
#include "host/state_json.h"

namespace host {
namespace {

constexpr machine::Nanoseconds kNever = std::numeric_limits<machine::Nanoseconds>::max();

}  // namespace

HeadlessHost::HeadlessHost(std::istream* script, std::FILE* stateOut, bool consoleCp437,
                           std::function<std::string()> programState)
    : script_(script), stateOut_(stateOut), consoleCp437_(consoleCp437), programState_(std::move(programState)) {}

machine::Nanoseconds HeadlessHost::Sync(machine::Machine& machine) {
    if (scriptOverAt_) return EndWhenKeysAreRead(machine);
    while (machine.Now() >= waitUntil_) {
        // NextLine fails in two ways. At the end of the script scriptOverAt_ is set, and the typed
        // keys get their time; after a line that does not parse it is not set, and the end is
        // already requested.
        if (pending_.empty() && !NextLine(machine)) return scriptOverAt_ ? EndWhenKeysAreRead(machine) : kNever;
        if (pending_.empty()) continue;
        const Action action = pending_.front();
        pending_.pop_front();
        Perform(action, machine);
    }
    return waitUntil_;
}

bool HeadlessHost::NextLine(machine::Machine& machine) {
    std::string line;
    if (!script_ || !std::getline(*script_, line)) {
        scriptOverAt_ = machine.Now();
        return false;
    }
    ++lineNumber_;
    ParsedLine parsed = ParseScriptLine(line);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zifron: script line %d: %s\n", lineNumber_, parsed.error.c_str());
        machine.RequestEnd(2);
        return false;
    }
    for (Action& action : parsed.actions) pending_.push_back(std::move(action));
    return true;
}

// The script is over: once the program has read the keys it typed (or has
// had ten seconds to do so), the run ends as if the window were closed.
machine::Nanoseconds HeadlessHost::EndWhenKeysAreRead(machine::Machine& machine) {
    constexpr machine::Nanoseconds kGrace = 10 * machine::kSecond;
    if (!machine.Keys().HasKey() || machine.Now() - *scriptOverAt_ >= kGrace) {
        End(machine);
        return kNever;
    }
    // Looks again after a millisecond of machine time, up to the limit: a script over at 2 s with
    // a key still unread ends the run at 12 s.
    return machine.Now() + machine::kMillisecond;
}

void HeadlessHost::Perform(const Action& action, machine::Machine& machine) {
    if (const auto* wait = std::get_if<Wait>(&action)) {
        // Counted from now: a wait of 40 ms met at 100 ms ends at 140 ms, and Sync performs
        // nothing before that.
        waitUntil_ = machine.Now() + machine::Nanoseconds{wait->milliseconds} * machine::kMillisecond;
    } else if (const auto* to = std::get_if<MoveTo>(&action)) {
        machine.MouseTo(to->x, to->y);
    } else if (const auto* by = std::get_if<Move>(&action)) {
        machine.MouseBy(by->dx, by->dy);
    } else if (const auto* button = std::get_if<Button>(&action)) {
        machine.MouseButton(button->mask, button->down);
    } else if (const auto* key = std::get_if<Key>(&action)) {
        machine.KeyPress(key->stroke);
    } else if (std::holds_alternative<Break>(action)) {
        machine.KeyBreak();
    } else if (std::holds_alternative<Quit>(action)) {
        End(machine);
    } else if (std::holds_alternative<State>(action)) {
        WriteState(machine);
    } else if (const auto* shot = std::get_if<Screenshot>(&action)) {
        std::string error;
        if (!WriteScreenshot(machine, shot->path, error)) std::fprintf(stderr, "zifron: %s\n", error.c_str());
    }
}

void HeadlessHost::End(machine::Machine& machine) {
    // A program that ended by itself first does not count as ended by the script.
    if (!machine.Ended()) endedByScript_ = true;
    machine.RequestEnd(255);
}

void HeadlessHost::WriteState(machine::Machine& machine) {
    const std::string json = StateJson(machine, {programState_ ? programState_() : std::string()}, tonesReported_,
                                       ToneTimes::WholeMilliseconds) +
                             "\n";
    // Moved on only after the line is made, so StateJson gets the count as it stood at the
    // previous state line.
    tonesReported_ = machine.Beeper().Finished().size();
    // Console text still in the buffer goes out first, which keeps it ahead of the state line when
    // both reach one terminal.
    std::fflush(stdout);
    std::fputs(json.c_str(), stateOut_);
    std::fflush(stateOut_);
}

void HeadlessHost::ConsoleOutput(std::string_view bytes) {
    written_ = written_ || !bytes.empty();
    if (consoleCp437_) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return;
    }
    // A terminal ends its lines with LF alone.
    std::string text = Cp437ToUtf8(bytes);
    std::erase(text, '\r');
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace host
