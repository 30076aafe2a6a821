#include "host/replay/replay_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "host/headless/script.h"
#include "host/keys.h"
#include "machine/mouse.h"

namespace host::replay {
namespace {

using machine::Input;

constexpr std::array<std::string_view, 27> kKeyNames = {
    "Enter", "Backspace", "Esc", "Tab", "Space", "F1",   "F2",   "F3",   "F4",  "F5",  "F6",  "F7",  "F8", "F9",
    "F10",   "F11",       "F12", "Up",  "Down",  "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del"};
constexpr std::array<std::string_view, 9> kHeader = {"zifron-replay", "program", "pictures",   "seed",      "clock",
                                                     "adapter",       "speed",   "start-mode", "highscores"};
// A replay plays at about a hundred times real time; a day of machine time
// bounds how long a hand-edited one can keep a checker busy.
constexpr machine::Nanoseconds kLatest = 86'400 * machine::Nanoseconds{1'000'000'000};

template <typename T>
bool Number(std::string_view text, T& value, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc{} && ptr == end && !text.empty();
}

bool Number(std::string_view text, double& value) { return ReadDecimal(text, value); }

std::string ShortestDecimal(double value) {
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string Hex(std::uint64_t value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
    return text;
}

std::string Quoted(std::string_view bytes) {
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

// A name or character is used only when looking it up gives this very scan code and character, so
// an unusual pair is not mistaken for a common one. The two numbers at the end can hold every
// pair.
std::string KeyCommand(std::uint8_t scan, std::uint8_t character) {
    for (const std::string_view name : kKeyNames) {
        const auto key = KeyByName(name);
        if (key && key->scanCode == scan && key->character == character) return "key " + std::string(name);
    }
    // A space is left to its name above: a bare one would be lost when the line is split at
    // blanks.
    if (character > 0x20 && character < 0x7F && character != '#') {
        const machine::KeyStroke typed = KeyForCharacter(character);
        if (typed.scanCode == scan && typed.character == character) return std::string("key ") + char(character);
    }
    return "keystroke " + std::to_string(scan) + " " + std::to_string(character);
}

std::string InputCommand(const Input& input) {
    switch (input.kind) {
    case Input::Kind::MouseTo:
        return "moveto " + std::to_string(input.a) + " " + std::to_string(input.b);
    case Input::Kind::MouseBy:
        return "move " + std::to_string(input.a) + " " + std::to_string(input.b);
    case Input::Kind::Button:
        return (input.b ? "down " : "up ") + ButtonName(input.a);
    case Input::Kind::Key:
        return KeyCommand(static_cast<std::uint8_t>(input.a), static_cast<std::uint8_t>(input.b));
    case Input::Kind::Break:
        return "break";
    case Input::Kind::End:
        return input.a == 255 ? "quit" : "quit " + std::to_string(input.a);
    }
    return {};
}

std::string EndLine(const ReplayEnd& end) {
    std::string line = "end " + std::to_string(end.at) + " games " + std::to_string(end.games);
    if (end.game) {
        const GameResult& g = *end.game;
        line += " language " + std::to_string(g.language) + " solved " + std::to_string(g.solved) + " average " +
                (g.average.empty() ? "-" : g.average) + " rank " + (g.rank ? std::to_string(g.rank) : "-") +
                " name " + Quoted(g.name);
    }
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
                if (!Number(line.substr(i, 2), byte, 16)) {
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

std::string ParseEnd(const std::vector<std::string>& w, ReplayEnd& end) {
    // end AT games G [language L solved S average A rank R name "N"] [exit C]
    std::size_t i = 1;
    auto next = [&](std::string_view key, std::string& value) {
        if (i + 1 >= w.size() || w[i] != key) return false;
        value = w[i + 1];
        i += 2;
        return true;
    };
    if (w.size() < 4 || !Number(w[1], end.at) || end.at < 0 || end.at > kLatest) return "end: expected a machine time within a day";
    i = 2;
    std::string v;
    if (!next("games", v) || !Number(v, end.games) || end.games < 0) return "end: expected games N";
    if (i < w.size() && w[i] == "language") {
        GameResult g;
        if (!next("language", v) || !Number(v, g.language) || (g.language != 1 && g.language != 2)) {
            return "end: expected language 1 or 2";
        }
        if (!next("solved", v) || !Number(v, g.solved) || g.solved < 0 || g.solved > 60) {
            return "end: expected solved 0 to 60";
        }
        if (!next("average", v) || v.empty() || v[0] == '"') return "end: expected average SECONDS or -";
        double seconds = 0;
        if (v != "-" && (!Number(v, seconds) || seconds < 0)) return "end: expected average SECONDS or -";
        g.average = v == "-" ? "" : v;
        if (!next("rank", v)) return "end: expected rank";
        if (v != "-" && (!Number(v, g.rank) || g.rank < 1 || g.rank > 10)) return "end: expected rank 1 to 10 or -";
        if (!next("name", v) || v.empty() || v[0] != '"') return "end: expected name \"...\"";
        g.name = v.substr(1);
        if (g.name.size() > 20) return "end: a name has at most 20 characters";
        end.game = g;
    }
    if (i < w.size() && w[i] == "exit") {
        int code = 0;
        if (!next("exit", v) || !Number(v, code) || code < 0 || code > 255) return "end: expected exit 0 to 255";
        end.exitCode = code;
    }
    if (i != w.size()) return "end: unexpected '" + w[i] + "'";
    return {};
}

std::string ParseHeader(std::size_t index, const std::vector<std::string>& w, Replay& r) {
    const std::string key(kHeader[index]);
    if (w.empty() || w[0] != key) return "expected the header line '" + key + "'";
    const bool readOnly = index == 8 && w.size() == 3 && w[2] == "read-only" && w[1] != "absent";
    if (w.size() != 2 && !readOnly) return key + ": expected one value";
    const std::string& v = w[1];
    switch (index) {
    case 0: {
        int version = 0;
        if (!Number(v, version)) return "zifron-replay: expected a format version";
        if (version != kFormatVersion) return "format version " + v + " is not known here";
        return {};
    }
    case 1:
        r.program = v;
        return {};
    case 2: {
        std::uint64_t sum = 0;
        if (v.size() != 16 || !Number(v, sum, 16)) return "pictures: expected 16 hex digits";
        r.pictures = v;
        return {};
    }
    case 3: {
        std::uint32_t seed = 0;
        if (v == "none") return {};
        if (!Number(v, seed)) return "seed: expected a number or none";
        r.seed = seed;
        return {};
    }
    case 4:
        if (!Number(v, r.clock) || r.clock < 0 || r.clock >= 86'400 * machine::Nanoseconds{1'000'000'000}) {
            return "clock: expected nanoseconds since midnight";
        }
        return {};
    case 5: {
        int code = 0;
        if (v == "none") {
            r.adapter.reset();
            return {};
        }
        if (!Number(v, code) || code < 0 || code > 255) return "adapter: expected 0 to 255 or none";
        r.adapter = code;
        return {};
    }
    case 6: {
        char* end = nullptr;
        r.speed = std::strtod(v.c_str(), &end);
        if (end != v.c_str() + v.size() || !(r.speed >= 0.01 && r.speed <= 1000)) return "speed: expected 0.01 to 1000";
        return {};
    }
    case 7: {
        unsigned mode = 0;
        if (!Number(v, mode, 16) || mode > 0x7F) return "start-mode: expected a hex mode up to 7f";
        r.startMode = static_cast<std::uint8_t>(mode);
        return {};
    }
    default: {
        if (v == "absent") return {};
        r.highscoresReadOnly = readOnly;
        if (v == "-") {
            r.highscores.emplace();
            return {};
        }
        if (v.size() % 2 != 0 || v.size() > 2 * 65536) return "highscores: expected hex bytes or absent";
        std::vector<std::uint8_t> bytes(v.size() / 2);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (!Number(std::string_view(v).substr(2 * i, 2), bytes[i], 16)) return "highscores: expected hex bytes or absent";
        }
        r.highscores = std::move(bytes);
        return {};
    }
    }
}

// One line of the body: inputs at time `at`, which `wait` (also within
// `click` and `text`) moves on as it does in a script.
std::string ParseInput(const std::string& line, const std::vector<std::string>& w, machine::Nanoseconds& at,
                       machine::InputLog& inputs) {
    const std::string& command = w[0];
    if (command == "keystroke") {
        unsigned scan = 0, character = 0;
        if (w.size() != 3 || !Number(w[1], scan) || !Number(w[2], character) || scan > 255 || character > 255) {
            return "keystroke: expected SCAN CHAR, 0 to 255 each";
        }
        inputs.push_back({at, Input::Kind::Key, static_cast<std::int32_t>(scan), static_cast<std::int32_t>(character)});
        return {};
    }
    if (command == "quit") {
        int code = 255;
        if (w.size() > 2 || (w.size() == 2 && (!Number(w[1], code) || code < 0 || code > 255))) {
            return "quit: expected an exit code 0 to 255";
        }
        inputs.push_back({at, Input::Kind::End, code, 0});
        return {};
    }
    if (command == "state" || command == "screenshot") return command + ": not in a replay (--state, --screenshot)";
    if (command != "moveto" && command != "move" && command != "down" && command != "up" && command != "key" &&
        command != "break" && command != "wait" && command != "click" && command != "text") {
        return "'" + command + "' is not an input of a replay";
    }
    const ParsedLine parsed = ParseScriptLine(line);
    if (!parsed.error.empty()) return parsed.error;
    for (const Action& action : parsed.actions) {
        if (const auto* to = std::get_if<MoveTo>(&action)) {
            inputs.push_back({at, Input::Kind::MouseTo, to->x, to->y});
        } else if (const auto* by = std::get_if<Move>(&action)) {
            inputs.push_back({at, Input::Kind::MouseBy, by->dx, by->dy});
        } else if (const auto* button = std::get_if<Button>(&action)) {
            inputs.push_back({at, Input::Kind::Button, button->mask, button->down ? 1 : 0});
        } else if (const auto* key = std::get_if<Key>(&action)) {
            inputs.push_back({at, Input::Kind::Key, key->stroke.scanCode, key->stroke.character});
        } else if (std::holds_alternative<Break>(action)) {
            inputs.push_back({at, Input::Kind::Break, 0, 0});
        } else if (const auto* wait = std::get_if<Wait>(&action)) {
            at += machine::Nanoseconds{wait->milliseconds} * 1'000'000;
            if (at > kLatest) return "wait: past a day of machine time";
        }
    }
    return {};
}

}  // namespace

// std::from_chars would do, but the browser build's library has no double
// form of it: strtod, kept to what from_chars takes.
bool ReadDecimal(std::string_view text, double& value) {
    char digits[64];
    if (text.empty() || text.size() >= sizeof digits || text[0] == '+') return false;
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') return false;
    }
    std::memcpy(digits, text.data(), text.size());
    digits[text.size()] = '\0';
    char* end = nullptr;
    errno = 0;
    value = std::strtod(digits, &end);
    return end == digits + text.size() && errno != ERANGE;
}

std::string WriteReplay(const Replay& r) {
    std::string text = "zifron-replay " + std::to_string(kFormatVersion) + "\n";
    text += "program " + r.program + "\n";
    text += "pictures " + r.pictures + "\n";
    text += "seed " + (r.seed ? std::to_string(*r.seed) : std::string("none")) + "\n";
    text += "clock " + std::to_string(r.clock) + "\n";
    text += "adapter " + (r.adapter ? std::to_string(*r.adapter) : std::string("none")) + "\n";
    text += "speed " + ShortestDecimal(r.speed) + "\n";
    text += "start-mode " + Hex(r.startMode, 2) + "\n";
    text += "highscores ";
    if (r.highscores) {
        for (const std::uint8_t b : *r.highscores) text += Hex(b, 2);
        // Without a sign for the empty list the line would have no value, and ParseHeader asks for
        // one.
        if (r.highscores->empty()) text += "-";
        if (r.highscoresReadOnly) text += " read-only";
    } else {
        text += "absent";
    }
    text += "\n";
    std::optional<machine::Nanoseconds> at;
    for (const Input& input : r.inputs) {
        // A time is written only when it changes: inputs at 1000, 1000 and 2000 give two at lines,
        // the first with two commands under it. The unset start makes sure one comes before the
        // first input.
        if (!at || *at != input.at) {
            at = input.at;
            text += "at " + std::to_string(input.at) + "\n";
        }
        text += InputCommand(input) + "\n";
    }
    return text + EndLine(r.end);
}

ReadResult ReadReplay(std::string_view text) {
    ReadResult result;
    Replay r;
    std::size_t header = 0;
    std::optional<machine::Nanoseconds> at;
    bool ended = false;
    int number = 0;
    auto fail = [&](std::string why) {
        result.line = number;
        result.error = std::move(why);
        return result;
    };
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string line(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) return fail("a NUL byte");
        std::vector<std::string> words;
        std::string error;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        if (ended) return fail("input after the end");
        // Only the end line has quoted words; `key "` is the key of a quote.
        for (std::size_t i = first; i < line.size();) {
            const std::size_t stop = std::min(line.find_first_of(" \t", i), line.size());
            if (stop > i) words.push_back(line.substr(i, stop - i));
            i = stop + 1;
        }
        if (words[0] == "end") {
            words.clear();
            if (!Words(line, words, error)) return fail(error);
        }
        if (header < kHeader.size()) {
            if (std::string why = ParseHeader(header, words, r); !why.empty()) return fail(why);
            ++header;
            continue;
        }
        if (words[0] == "at") {
            machine::Nanoseconds t = 0;
            if (words.size() != 2 || !Number(words[1], t) || t < 0 || t > kLatest) {
                return fail("at: expected a machine time in nanoseconds, within a day");
            }
            if (at && t < *at) return fail("at: time goes back");
            at = t;
            continue;
        }
        if (words[0] == "end") {
            if (std::string why = ParseEnd(words, r.end); !why.empty()) return fail(why);
            if (at && *at > r.end.at) return fail("input after the end");
            ended = true;
            continue;
        }
        if (!at) return fail("an input before the first 'at'");
        if (std::string why = ParseInput(line, words, *at, r.inputs); !why.empty()) return fail(why);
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
    if (!Words(line, words, error) || words.empty() || words[0] != "end" || !ParseEnd(words, end).empty()) {
        return std::nullopt;
    }
    return end;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const int writeErrno = errno;
    const bool written = done == contents.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = "cannot write " + temp + ": " + std::strerror(done == contents.size() ? errno : writeErrno);
        ::unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace host::replay
