/*
 * Parses the input line by line, checking what each line yields, and then runs the lines that take
 * no screenshot as one script on a headless machine. The run is expected to finish by a ProgramEnd
 * thrown out of Idle or the calls around it, and its code is the verdict. Parsing comes first
 * because it decides which lines reach the host.
 */
#include <cstdio>
#include <sstream>
#include <string>
#include <variant>

#include "fuzz/fuzz_targets.h"
#include "host/headless/headless_host.h"
#include "host/headless/script.h"
#include "machine/machine.h"

namespace fuzz {
namespace {

// A line may give actions or an error, but not both; giving neither is accepted.
std::string CheckParsed(const host::ParsedLine& parsed) {
    if (!parsed.error.empty()) return parsed.actions.empty() ? "" : "actions beside an error";
    for (const host::Action& action : parsed.actions) {
        if (const auto* wait = std::get_if<host::Wait>(&action); wait && wait->milliseconds < 0) return "negative wait";
        if (const auto* button = std::get_if<host::Button>(&action)) {
            // Exactly one button is allowed, so a mask that combines two of them is a fault.
            if (button->mask != machine::Mouse::kLeft && button->mask != machine::Mouse::kRight &&
                button->mask != machine::Mouse::kMiddle) {
                return "button mask " + std::to_string(button->mask);
            }
        }
    }
    return {};
}

bool WritesFiles(const host::ParsedLine& parsed) {
    for (const host::Action& action : parsed.actions) {
        if (std::holds_alternative<host::Screenshot>(action)) return true;
    }
    return false;
}

// Opened on first use and shared by every later input, so that a long run does not use up file
// handles.
std::FILE* Discard() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

}  // namespace

std::string ScriptLine(Input data) {
    const std::string text(data.begin(), data.end());
    std::istringstream lines(text);
    std::string script;
    for (std::string line; std::getline(lines, line);) {
        const host::ParsedLine parsed = host::ParseScriptLine(line);
        if (std::string fault = CheckParsed(parsed); !fault.empty()) return "'" + line + "': " + fault;
        // A screenshot would write wherever the input says.
        if (!WritesFiles(parsed)) script += line + "\n";
    }

    // The host is given a pointer to this stream, so the stream must outlive it.
    std::istringstream in(script);
    host::HeadlessHost host(&in, Discard(), true, nullptr);
    machine::Machine m(machine::Settings{}, &host);
    machine::UseMachine use(m);
    int code = -1;
    // The number of passes is bounded so that a script that does not end is reported instead of
    // hanging. Taking all keys in each pass keeps the keyboard buffer from filling up.
    try {
        // A program that does nothing but read the keys it is given.
        for (int pass = 0; pass < 100000; ++pass) {
            m.Idle();
            while (m.Keys().Take()) {
            }
            if (m.Rodent().X() < m.Rodent().MinX() || m.Rodent().X() > m.Rodent().MaxX() ||
                m.Rodent().Y() < m.Rodent().MinY() || m.Rodent().Y() > m.Rodent().MaxY()) {
                return "mouse outside its ranges";
            }
        }
        return "the script did not end";
    } catch (const machine::ProgramEnd& end) {
        code = end.code;
    }
    // Its end, or a line it could not read.
    if (code != 255 && code != 2) return "run ended with code " + std::to_string(code);
    return {};
}

}  // namespace fuzz
