#include "replay/replay_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <variant>

#include "format/decimal.h"
#include "host/headless/script.h"
#include "host/keys.h"
#include "host/number_text.h"
#include "machine/mouse.h"

namespace replay {
namespace {

using machine::Input;

constexpr std::array<std::string_view, 27> kKeyNames = {
    "Enter", "Backspace", "Esc", "Tab", "Space", "F1",   "F2",    "F3",   "F4",  "F5",   "F6",   "F7",  "F8", "F9",
    "F10",   "F11",       "F12", "Up",  "Down",  "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del"};
// A replay plays at about a hundred times real time; a day of machine time
// bounds how long a hand-edited one can keep a checker busy.
constexpr machine::Nanoseconds kDay = 86'400 * machine::Nanoseconds{1'000'000'000};
constexpr machine::Nanoseconds kLatest = kDay;
// The list file as read at the start: the game's own is 270 bytes.
constexpr std::size_t kListCap = 65536;

std::string Hex(std::uint64_t value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
    return text;
}

std::string QuotedWord(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x" + Hex(b, 2);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ButtonName(int mask) {
    return mask == machine::Mouse::kRight ? "right" : mask == machine::Mouse::kMiddle ? "middle" : "left";
}

std::string KeyCommand(std::uint8_t scan, std::uint8_t character) {
    for (const std::string_view name : kKeyNames) {
        const auto key = host::KeyByName(name);
        if (key && key->scanCode == scan && key->character == character) return "key " + std::string(name);
    }
    if (character > 0x20 && character < 0x7F && character != '#') {
        const machine::KeyStroke typed = host::KeyForCharacter(character);
        if (typed.scanCode == scan && typed.character == character) return std::string("key ") + char(character);
    }
    return "keystroke " + std::to_string(scan) + " " + std::to_string(character);
}

std::string InputCommand(const Input& input) {
    switch (input.kind) {
    case Input::Kind::MouseTo: return "moveto " + std::to_string(input.a) + " " + std::to_string(input.b);
    case Input::Kind::MouseBy: return "move " + std::to_string(input.a) + " " + std::to_string(input.b);
    case Input::Kind::Button: return (input.b ? "down " : "up ") + ButtonName(input.a);
    case Input::Kind::Key: return KeyCommand(static_cast<std::uint8_t>(input.a), static_cast<std::uint8_t>(input.b));
    case Input::Kind::Break: return "break";
    case Input::Kind::End: return input.a == 255 ? "quit" : "quit " + std::to_string(input.a);
    }
    return {};
}

std::string EndLine(const ReplayEnd& end) {
    std::string line = "end " + std::to_string(end.at) + " games " + std::to_string(end.games);
    if (!end.result.empty()) line += " " + end.result;
    if (end.exitCode) line += " exit " + std::to_string(*end.exitCode);
    return line + "\n";
}

// Words split at blanks; a word that opens with a quote runs to its closing
// quote, with \" \\ and \xHH inside.
bool Words(std::string_view line, std::vector<std::string>& words, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
            words.push_back(word);
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            const char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                word += c;
                continue;
            }
            if (i >= line.size()) break;
            const char e = line[i++];
            if (e == '"' || e == '\\') {
                word += e;
            } else if (e == 'x' && i + 2 <= line.size()) {
                unsigned byte = 0;
                if (!host::ReadNumber(line.substr(i, 2), byte, 16)) {
                    error = "bad \\x escape";
                    return false;
                }
                word += static_cast<char>(byte);
                i += 2;
            } else {
                error = "bad escape in a quoted name";
                return false;
            }
        }
        if (!closed) {
            error = "quoted name not closed";
            return false;
        }
        if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            error = "text straight after a quoted name";
            return false;
        }
        words.push_back("\"" + word);  // the mark says it was quoted
    }
    return true;
}

std::string_view WithoutBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The line without its last word.
std::string_view WithoutLastWord(std::string_view line) {
    line = WithoutBlanks(line);
    const std::size_t blank = line.find_last_of(" \t");
    return blank == std::string_view::npos ? std::string_view() : WithoutBlanks(line.substr(0, blank));
}

// end AT games G [RESULT] [exit C]; the result is kept as the line has it.
std::string ParseEnd(std::string_view line, const std::vector<std::string>& w, ReplayEnd& end) {
    if (w.size() < 2 || !host::ReadNumber(w[1], end.at) || end.at < 0 || end.at > kLatest) {
        return "end: expected a machine time within a day";
    }
    if (w.size() < 4 || w[2] != "games" || !host::ReadNumber(w[3], end.games) || end.games < 0) {
        return "end: expected games N";
    }
    std::size_t last = w.size();
    if (last >= 6 && w[last - 2] == "exit") {
        int code = 0;
        if (!host::ReadNumber(w[last - 1], code) || code < 0 || code > 255) return "end: expected exit 0 to 255";
        end.exitCode = code;
        line = WithoutLastWord(WithoutLastWord(line));
        last -= 2;
    }
    for (std::size_t i = 4; i < last; ++i) {
        if (w[i] == "exit") return "end: expected exit 0 to 255";
    }
    if (last > 4) {
        // The four words before the result are plain: they are found again as they were split.
        std::string_view rest = WithoutBlanks(line);
        for (int word = 0; word < 4; ++word) {
            rest = WithoutBlanks(rest.substr(std::min(rest.find_first_of(" \t"), rest.size())));
        }
        end.result = std::string(rest);
        // A line end is taken off once: more of them would not read back.
        if (end.result.back() == '\r') return "end: a carriage return after the result";
    }
    return {};
}

// The header, line by line: its key and how its value is read.
struct HeaderLine {
    std::string_view key;
    std::string (*read)(const std::string& value, Replay& r);
    bool mayBeReadOnly = false;
};

const std::array<HeaderLine, 9> kHeader = {{
    {"zifron-replay",
     [](const std::string& v, Replay&) -> std::string {
         int version = 0;
         if (!host::ReadNumber(v, version)) return "zifron-replay: expected a format version";
         if (version != kFormatVersion) return "format version " + v + " is not known here";
         return {};
     }},
    {"program",
     [](const std::string& v, Replay& r) -> std::string {
         r.program = v;
         return {};
     }},
    {"pictures",
     [](const std::string& v, Replay& r) -> std::string {
         std::uint64_t sum = 0;
         if (v.size() != 16 || !host::ReadNumber(v, sum, 16)) return "pictures: expected 16 hex digits";
         r.pictures = v;
         return {};
     }},
    {"seed",
     [](const std::string& v, Replay& r) -> std::string {
         std::uint32_t seed = 0;
         if (v == "none") return {};
         if (!host::ReadNumber(v, seed)) return "seed: expected a number or none";
         r.seed = seed;
         return {};
     }},
    {"clock",
     [](const std::string& v, Replay& r) -> std::string {
         if (!host::ReadNumber(v, r.clock) || r.clock < 0 || r.clock >= kDay) {
             return "clock: expected nanoseconds since midnight";
         }
         return {};
     }},
    {"adapter",
     [](const std::string& v, Replay& r) -> std::string {
         int code = 0;
         if (v == "none") {
             r.adapter.reset();
             return {};
         }
         if (!host::ReadNumber(v, code) || code < 0 || code > 255) return "adapter: expected 0 to 255 or none";
         r.adapter = code;
         return {};
     }},
    {"speed",
     [](const std::string& v, Replay& r) -> std::string {
         if (!host::ReadNumber(v, r.speed) || !(r.speed >= 0.01 && r.speed <= 1000))
             return "speed: expected 0.01 to 1000";
         return {};
     }},
    {"start-mode",
     [](const std::string& v, Replay& r) -> std::string {
         unsigned mode = 0;
         if (!host::ReadNumber(v, mode, 16) || mode > 0x7F) return "start-mode: expected a hex mode up to 7f";
         r.startMode = static_cast<std::uint8_t>(mode);
         return {};
     }},
    {"highscores",
     [](const std::string& v, Replay& r) -> std::string {
         if (v == "absent") return {};
         if (v == "-") {
             r.highscores.emplace();
             return {};
         }
         if (v.size() % 2 != 0 || v.size() > 2 * kListCap) return "highscores: expected hex bytes or absent";
         std::vector<std::uint8_t> bytes(v.size() / 2);
         for (std::size_t i = 0; i < bytes.size(); ++i) {
             if (!host::ReadNumber(std::string_view(v).substr(2 * i, 2), bytes[i], 16)) {
                 return "highscores: expected hex bytes or absent";
             }
         }
         r.highscores = std::move(bytes);
         return {};
     },
     true},
}};

std::string ParseHeader(const HeaderLine& line, const std::vector<std::string>& w, Replay& r) {
    const std::string key(line.key);
    if (w.empty() || w[0] != key) return "expected the header line '" + key + "'";
    const bool readOnly = line.mayBeReadOnly && w.size() == 3 && w[2] == "read-only" && w[1] != "absent";
    if (w.size() != 2 && !readOnly) return key + ": expected one value";
    r.highscoresReadOnly = r.highscoresReadOnly || readOnly;
    return line.read(w[1], r);
}

// One line of the body: inputs at time `at`, which `wait` (also within
// `click` and `text`) moves on as it does in a script.
std::string ParseInput(std::string_view line, std::span<const std::string_view> w, machine::Nanoseconds& at,
                       machine::InputLog& inputs) {
    const std::string_view command = w[0];
    // The pointer's moves, nearly every line of a long file, read as the script reads them.
    if ((command == "moveto" || command == "move") && w.size() == 3) {
        int a = 0, b = 0;
        if (host::ReadNumber(w[1], a) && host::ReadNumber(w[2], b)) {
            inputs.push_back({at, command == "moveto" ? Input::Kind::MouseTo : Input::Kind::MouseBy, a, b});
            return {};
        }
    }
    if (command == "keystroke") {
        unsigned scan = 0, character = 0;
        if (w.size() != 3 || !host::ReadNumber(w[1], scan) || !host::ReadNumber(w[2], character) || scan > 255 ||
            character > 255) {
            return "keystroke: expected SCAN CHAR, 0 to 255 each";
        }
        inputs.push_back({at, Input::Kind::Key, static_cast<std::int32_t>(scan), static_cast<std::int32_t>(character)});
        return {};
    }
    if (command == "quit") {
        int code = 255;
        if (w.size() > 2 || (w.size() == 2 && (!host::ReadNumber(w[1], code) || code < 0 || code > 255))) {
            return "quit: expected an exit code 0 to 255";
        }
        inputs.push_back({at, Input::Kind::End, code, 0});
        return {};
    }
    if (command == "state" || command == "screenshot") {
        return std::string(command) + ": not in a replay (--state, --screenshot)";
    }
    if (command != "moveto" && command != "move" && command != "down" && command != "up" && command != "key" &&
        command != "break" && command != "wait" && command != "click" && command != "text") {
        return "'" + std::string(command) + "' is not an input of a replay";
    }
    const host::ParsedLine parsed = host::ParseScriptLine(std::string(line));
    if (!parsed.error.empty()) return parsed.error;
    for (const host::Action& action : parsed.actions) {
        if (const auto* to = std::get_if<host::MoveTo>(&action)) {
            inputs.push_back({at, Input::Kind::MouseTo, to->x, to->y});
        } else if (const auto* by = std::get_if<host::Move>(&action)) {
            inputs.push_back({at, Input::Kind::MouseBy, by->dx, by->dy});
        } else if (const auto* button = std::get_if<host::Button>(&action)) {
            inputs.push_back({at, Input::Kind::Button, button->mask, button->down ? 1 : 0});
        } else if (const auto* key = std::get_if<host::Key>(&action)) {
            inputs.push_back({at, Input::Kind::Key, key->stroke.scanCode, key->stroke.character});
        } else if (std::holds_alternative<host::Break>(action)) {
            inputs.push_back({at, Input::Kind::Break, 0, 0});
        } else if (const auto* wait = std::get_if<host::Wait>(&action)) {
            at += machine::Nanoseconds{wait->milliseconds} * 1'000'000;
            if (at > kLatest) return "wait: past a day of machine time";
        }
    }
    return {};
}

}  // namespace

std::string WriteReplay(const Replay& r) {
    std::string text = "zifron-replay " + std::to_string(kFormatVersion) + "\n";
    text += "program " + r.program + "\n";
    text += "pictures " + r.pictures + "\n";
    text += "seed " + (r.seed ? std::to_string(*r.seed) : std::string("none")) + "\n";
    text += "clock " + std::to_string(r.clock) + "\n";
    text += "adapter " + (r.adapter ? std::to_string(*r.adapter) : std::string("none")) + "\n";
    text += "speed " + format::ShortestDecimal(r.speed) + "\n";
    text += "start-mode " + Hex(r.startMode, 2) + "\n";
    text += "highscores ";
    if (r.highscores) {
        for (const std::uint8_t b : *r.highscores) text += Hex(b, 2);
        if (r.highscores->empty()) text += "-";
        if (r.highscoresReadOnly) text += " read-only";
    } else {
        text += "absent";
    }
    text += "\n";
    std::optional<machine::Nanoseconds> at;
    for (const Input& input : r.inputs) {
        if (!at || *at != input.at) {
            at = input.at;
            text += "at " + std::to_string(input.at) + "\n";
        }
        text += InputCommand(input) + "\n";
    }
    return text + EndLine(r.end);
}

ReadResult ReadReplay(std::string_view text, const ReadLimits& limits, const ResultCheck& checkResult) {
    ReadResult result;
    Replay r;
    std::size_t header = 0;
    std::optional<machine::Nanoseconds> at;
    bool ended = false;
    int number = 0;
    // Kept from line to line: a file of short lines allocates nothing for each.
    std::vector<std::string_view> words;
    std::vector<std::string> quoted;  // the header's and the end's words, read as written
    auto fail = [&](std::string why) {
        result.line = number;
        result.error = std::move(why);
        return result;
    };
    if (text.size() > limits.bytes) {
        number = 1;  // the file as a whole, told at its start
        return fail("larger than " + std::to_string(limits.bytes / 1024) + " KiB");
    }
    // Nearly every line of a long file is one input: room for them at once
    // spares the list its moves as it grows.
    std::size_t lines = 0;
    for (std::size_t from = 0; lines <= limits.inputs; ++lines) {
        const std::size_t newline = text.find('\n', from);
        if (newline == std::string_view::npos) break;
        from = newline + 1;
    }
    r.inputs.reserve(lines);
    // The first NUL byte, looked for once: the line that holds it is refused.
    const char* const start = text.data();
    const std::size_t nul = text.find('\0');
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (std::min(newline, text.size()) > limits.lineBytes) {
            ++number;
            return fail("a line longer than " + std::to_string(limits.lineBytes) + " bytes");
        }
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (nul < static_cast<std::size_t>(line.data() + line.size() - start)) return fail("a NUL byte");
        words.clear();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        if (ended) return fail("input after the end");
        // Only the end line has quoted words; `key "` is the key of a quote.
        for (std::size_t i = first; i < line.size();) {
            std::size_t stop = i;
            while (stop < line.size() && line[stop] != ' ' && line[stop] != '\t') ++stop;
            if (stop > i) words.push_back(line.substr(i, stop - i));
            i = stop + 1;
        }
        if (header < kHeader.size() || words[0] == "end") {
            quoted.clear();
            std::string error;
            if (words[0] == "end") {
                if (!Words(line, quoted, error)) return fail(error);
            } else {
                quoted.assign(words.begin(), words.end());
            }
            if (header < kHeader.size()) {
                if (std::string why = ParseHeader(kHeader[header], quoted, r); !why.empty()) return fail(why);
                ++header;
                continue;
            }
        }
        if (words[0] == "at") {
            machine::Nanoseconds t = 0;
            if (words.size() != 2 || !host::ReadNumber(words[1], t) || t < 0 || t > kLatest) {
                return fail("at: expected a machine time in nanoseconds, within a day");
            }
            if (at && t < *at) return fail("at: time goes back");
            at = t;
            continue;
        }
        if (words[0] == "end") {
            if (std::string why = ParseEnd(line, quoted, r.end); !why.empty()) return fail(why);
            if (!r.end.result.empty() && checkResult) {
                if (std::string why = checkResult(r.end.result); !why.empty()) return fail("end: " + why);
            }
            if (at && *at > r.end.at) return fail("input after the end");
            ended = true;
            continue;
        }
        if (!at) return fail("an input before the first 'at'");
        if (std::string why = ParseInput(line, words, *at, r.inputs); !why.empty()) return fail(why);
        if (r.inputs.size() > limits.inputs) return fail("more than " + std::to_string(limits.inputs) + " inputs");
    }
    ++number;
    if (header < kHeader.size()) return fail("the header ends early");
    if (!ended) return fail("no end line: the replay is cut short");
    result.replay = std::move(r);
    return result;
}

std::optional<ReplayEnd> ReadReplayEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::size_t start = text.rfind('\n');
    const std::string line(text.substr(start == std::string_view::npos ? 0 : start + 1));
    std::vector<std::string> words;
    std::string error;
    ReplayEnd end;
    if (!Words(line, words, error) || words.empty() || words[0] != "end" || !ParseEnd(line, words, end).empty()) {
        return std::nullopt;
    }
    return end;
}

std::string Quoted(std::string_view bytes) { return QuotedWord(bytes); }

bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
    return Words(line, words, error);
}

}  // namespace replay
