#include "host/headless/script.h"

#include <charconv>

#include "host/cp437.h"
#include "host/keys.h"
#include "host/number_text.h"
#include "machine/mouse.h"

namespace host {
namespace {

bool Integer(const std::string& text, int& value) { return ReadNumber(text, value); }

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    // Text of blanks alone ends here, which keeps npos out of the substr below.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A '#' that starts a word begins a comment.
std::string StripComment(const std::string& s) {
    // So "10 20 # go" is cut to "10 20 ", while "shot#1.png" stays whole.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
    }
    return s;
}

}  // namespace

ParsedLine ParseScriptLine(const std::string& raw) {
    ParsedLine result;
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') return result;

    const auto space = trimmed.find_first_of(" \t");
    const std::string command = trimmed.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : trimmed.substr(space + 1);
    auto& out = result.actions;
    auto fail = [&](const std::string& why) {
        result.actions.clear();
        result.error = why;
        return result;
    };

    if (command == "text") {
        // The rest of the line as typed, after the one blank that ends the command.
        std::string_view typed = std::string_view(line).substr(line.find("text") + 4);
        if (!typed.empty()) typed.remove_prefix(1);
        while (!typed.empty()) {
            const auto c = TakeUtf8(typed);
            const auto byte = c ? UnicodeToCp437(*c) : std::nullopt;
            if (!byte) return fail("text: a character code page 437 does not have");
            out.emplace_back(Key{KeyForCharacter(*byte)});
            out.emplace_back(Wait{40});
        }
        return result;
    }
    if (command == "key") {
        const std::string name = Trim(rest);
        if (const auto named = KeyByName(name)) {
            out.emplace_back(Key{*named});
            return result;
        }
        std::string_view view(name);
        const auto c = TakeUtf8(view);
        const auto byte = c ? UnicodeToCp437(*c) : std::nullopt;
        if (!byte || !view.empty()) return fail("key: unknown key '" + name + "'");
        out.emplace_back(Key{KeyForCharacter(*byte)});
        return result;
    }

    // Words as a stream reads them, split at any white space; without one,
    // which a replay of many short lines pays for at every line.
    std::vector<std::string> args;
    {
        const std::string words = StripComment(rest);
        const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        for (std::size_t i = 0; i < words.size();) {
            while (i < words.size() && blank(words[i])) ++i;
            std::size_t end = i;
            while (end < words.size() && !blank(words[end])) ++end;
            if (end > i) args.emplace_back(words, i, end - i);
            i = end;
        }
    }
    auto numbers = [&](std::size_t count, std::vector<int>& values) {
        if (args.size() != count) return false;
        values.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!Integer(args[i], values[i])) return false;
        }
        return true;
    };
    std::vector<int> v;
    if (command == "wait") {
        if (!numbers(1, v) || v[0] < 0) return fail("wait: expected a number of milliseconds");
        out.emplace_back(Wait{v[0]});
    } else if (command == "moveto") {
        if (!numbers(2, v)) return fail("moveto: expected X Y");
        out.emplace_back(MoveTo{v[0], v[1]});
    } else if (command == "move") {
        if (!numbers(2, v)) return fail("move: expected DX DY");
        out.emplace_back(Move{v[0], v[1]});
    } else if (command == "down" || command == "up") {
        int mask = machine::Mouse::kLeft;
        if (args.size() > 1) return fail(command + ": expected left, right or middle");
        if (!args.empty()) {
            if (args[0] == "left") {
                mask = machine::Mouse::kLeft;
            } else if (args[0] == "right") {
                mask = machine::Mouse::kRight;
            } else if (args[0] == "middle") {
                mask = machine::Mouse::kMiddle;
            } else {
                return fail(command + ": expected left, right or middle");
            }
        }
        out.emplace_back(Button{mask, command == "down"});
    } else if (command == "click") {
        if (!numbers(2, v)) return fail("click: expected X Y");
        out.emplace_back(MoveTo{v[0], v[1]});
        out.emplace_back(Button{machine::Mouse::kLeft, true});
        out.emplace_back(Wait{60});
        out.emplace_back(Button{machine::Mouse::kLeft, false});
        out.emplace_back(Wait{60});
    } else if (command == "break" || command == "quit" || command == "state") {
        if (!args.empty()) return fail(command + ": takes no arguments");
        if (command == "break") out.emplace_back(Break{});
        if (command == "quit") out.emplace_back(Quit{});
        if (command == "state") out.emplace_back(State{});
    } else if (command == "screenshot") {
        if (args.size() != 1) return fail("screenshot: expected a file name");
        out.emplace_back(Screenshot{args[0]});
    } else {
        return fail("unknown command '" + command + "'");
    }
    return result;
}

}  // namespace host
