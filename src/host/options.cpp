#include "host/options.h"

#include <cstdio>

#include "host/command_line.h"
#include "host/number_text.h"
#include "machine/machine.h"

namespace host {
namespace {

// Three numbers must be found and the length must be eight, so "9:05:00" is refused, and so is
// "24:00:00". "12:30:05" becomes (12 * 60 + 30) * 60 + 5 = 45005 seconds. `at` is left alone on
// failure.
bool ParseClock(const std::string& text, machine::Nanoseconds& at) {
    int h = 0, m = 0, s = 0;
    char extra = 0;
    // `extra` catches a character after the seconds: "12:00:001" fills all four and fails.
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &extra) != 3) return false;
    if (text.size() != 8 || h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0) return false;
    at = ((h * 60 + m) * 60 + s) * machine::kSecond;
    return true;
}

bool ParseStartMode(const std::string& text, std::uint8_t& mode) {
    unsigned value = 0;
    std::string digits = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
    if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
    if (!ReadNumber(digits, value, 16) || value > 0x7F) return false;
    mode = static_cast<std::uint8_t>(value);
    return true;
}

// Takes any text as the option's value.
auto Text(std::optional<std::string>& into) {
    return [&into](const std::string& v) {
        into = v;
        return true;
    };
}

// zifron's options, one each, in the order the usage lists them.
void Declare(CLI::App& app, Options& o) {
    app.add_flag("--headless", o.headless, "no window, no sound, no sleeping; input from --script");
    AddValue(app, "--script", "FILE", "input script ('-' is standard input)", Text(o.script));
    AddValue(app, "--seed", "N", "seed the random generator with N instead of the time of day",
             [&o](const std::string& v) { return ReadNumber(v, o.seed.emplace()); });
    AddValue(app, "--clock", "HH:MM:SS", "time of day at start (headless default 12:00:00)",
             [&o](const std::string& v) { return ParseClock(v, o.clock.emplace()); });
    AddValue(app, "--adapter", "CODE", "display combination code the video BIOS reports (default 8; none)",
             [&o](const std::string& v) {
                 int code = 0;
                 if (v == "none") {
                     o.adapter.reset();
                     return true;
                 }
                 if (!ReadNumber(v, code) || code < 0 || code > 255) return false;
                 o.adapter = code;
                 return true;
             });
    AddValue(app, "--start-mode", "HEX", "the video mode found at start (default 3)",
             [&o](const std::string& v) { return ParseStartMode(v, o.startMode); });
    AddValue(app, "--state", "FILE", "where state lines go (default standard error)", Text(o.stateFile));
    AddValue(app, "--text-screen", "FILE", "at the end, write the 80 x 25 text screen as UTF-8 lines",
             Text(o.textScreenFile));
    AddValue(app, "--screenshot", "FILE", "at the end, write the last graphics screen shown as PNG",
             Text(o.screenshotFile));
    AddValue(app, "--console", "cp437", "write console bytes unconverted (default: UTF-8)", [&o](const std::string& v) {
        o.consoleCp437 = v == "cp437";
        return v == "cp437" || v == "utf8" || v == "utf-8";
    });
    AddValue(app, "--speed", "F", "machine speed factor (window)",
             [&o](const std::string& v) { return ReadNumber(v, o.speed) && o.speed >= 0.01 && o.speed <= 1000; });
    AddValue(app, "--scale", "N", "whole-number window scale (window)", [&o](const std::string& v) {
        int n = 0;
        if (!ReadNumber(v, n) || n < 1 || n > 16) return false;
        o.scale = n;
        return true;
    });
    app.add_flag("--fullscreen", o.fullscreen, "start in fullscreen (window)");
    AddValue(app, "--mouse", "capture|seamless", "how the mouse is taken (window, default capture)",
             [&o](const std::string& v) {
                 o.mouse = v == "seamless" ? MouseMode::Seamless : MouseMode::Capture;
                 return v == "capture" || v == "seamless";
             });
    app.add_flag("--mute", o.mute, "no sound (window)");
    AddValue(app, "--record", "FILE", "also write the whole run's replay to FILE", Text(o.record));
    AddValue(app, "--replay", "FILE",
             "watch a replay in the window (--speed scales it; Space pauses,\n"
             "Esc stops); with --headless, play it back to its end state",
             Text(o.replay));
    AddValue(app, "--verify", "FILE",
             "replay headless; print solved, average and rank, and\n"
             "whether it ended as recorded (exit 0) or not (exit 1)",
             Text(o.verify));
    app.add_flag("--json", o.json, "with --verify: the verdict as one JSON object");
    AddValue(app, "--longest", "MINUTES",
             "with --verify: a replay not ended by MINUTES of play at\n"
             "speed 1 is too long (default 120)",
             [&o](const std::string& v) {
                 double minutes = 0;
                 if (!ReadNumber(v, minutes) || !(minutes >= 1 && minutes <= 1440)) return false;
                 o.longestMinutes = minutes;
                 return true;
             });
    app.add_flag("--history", o.history, "print the last games and their figures, write history.svg");
    app.add_flag("--help,-h", o.help, "this text");
    app.add_flag("--version", o.version, "the program's version");
}

}  // namespace

std::string UsageText() {
    CLI::App app;
    PrepareApp(app);
    Options unused;
    Declare(app, unused);
    return "usage: zifron [options]\n" + OptionLines(app);
}

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.options;
    CLI::App app;
    PrepareApp(app);
    Declare(app, o);
    // `--verify --json FILE` as well as `--verify FILE --json`.
    std::vector<std::string> given = arguments;
    for (std::size_t i = 0; i + 1 < given.size(); ++i) {
        if (given[i] == "--verify" && given[i + 1] == "--json") std::swap(given[i], given[i + 1]);
    }
    result.error = ParseArguments(app, given);
    if (!result.error.empty()) return result;
    if (o.json && !o.verify) result.error = "--json goes with --verify";
    if (result.error.empty() && o.longestMinutes && !o.verify) result.error = "--longest goes with --verify";
    if (result.error.empty() && (o.replay || o.verify) && o.record) {
        result.error = std::string(o.verify ? "--verify" : "--replay") + " records nothing: not with --record";
    }
    return result;
}

}  // namespace host
