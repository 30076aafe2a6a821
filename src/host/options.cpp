#include "host/options.h"

#include <cstdio>

#include "host/number_text.h"
#include "machine/machine.h"

namespace host {
namespace {

bool ParseClock(const std::string& text, machine::Nanoseconds& at) {
    int h = 0, m = 0, s = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &extra) != 3) return false;
    if (text.size() != 8 || h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0) return false;
    at = ((h * 60 + m) * 60 + s) * machine::kSecond;
    return true;
}

}  // namespace

std::string UsageText() {
    return "usage: zifron [options]\n"
           "  --headless            no window, no sound, no sleeping; input from --script\n"
           "  --script FILE         input script ('-' is standard input)\n"
           "  --seed N              seed the random generator with N instead of the time of day\n"
           "  --clock HH:MM:SS      time of day at start (headless default 12:00:00)\n"
           "  --adapter CODE        display combination code the video BIOS reports (default 8; none)\n"
           "  --start-mode HEX      the video mode found at start (default 3)\n"
           "  --state FILE          where state lines go (default standard error)\n"
           "  --text-screen FILE    at the end, write the 80 x 25 text screen as UTF-8 lines\n"
           "  --screenshot FILE     at the end, write the last graphics screen shown as PNG\n"
           "  --console cp437       write console bytes unconverted (default: UTF-8)\n"
           "  --speed F             machine speed factor (window)\n"
           "  --scale N             whole-number window scale (window)\n"
           "  --fullscreen          start in fullscreen (window)\n"
           "  --mouse capture|seamless  how the mouse is taken (window, default capture)\n"
           "  --mute                no sound (window)\n"
           "  --record FILE         also write the whole run's replay to FILE\n"
           "  --replay FILE         watch a replay in the window (--speed scales it; Space pauses,\n"
           "                        Esc stops); with --headless, play it back to its end state\n"
           "  --verify FILE         replay headless; print solved, average and rank, and\n"
           "                        whether it ended as recorded (exit 0) or not (exit 1)\n"
           "  --json                with --verify: the verdict as one JSON object\n"
           "  --longest MINUTES     with --verify: a replay not ended by MINUTES of play at\n"
           "                        speed 1 is too long (default 120)\n"
           "  --history             print the last games and their figures, write history.svg\n"
           "  --help, --version\n";
}

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size()) {
                result.error = "option " + name + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };
        auto bad = [&](const std::string& v) { result.error = "bad value for " + name + ": '" + v + "'"; };
        std::string v;
        if (name == "--headless") {
            o.headless = true;
        } else if (name == "--fullscreen") {
            o.fullscreen = true;
        } else if (name == "--mute") {
            o.mute = true;
        } else if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--script") {
            if (!value(v)) break;
            o.script = v;
        } else if (name == "--seed") {
            if (!value(v)) break;
            std::uint32_t seed = 0;
            if (!ReadNumber(v, seed)) {
                bad(v);
                break;
            }
            o.seed = seed;
        } else if (name == "--clock") {
            if (!value(v)) break;
            machine::Nanoseconds at = 0;
            if (!ParseClock(v, at)) {
                bad(v);
                break;
            }
            o.clock = at;
        } else if (name == "--adapter") {
            if (!value(v)) break;
            int code = 0;
            if (v == "none") {
                o.adapter.reset();
            } else if (ReadNumber(v, code) && code >= 0 && code <= 255) {
                o.adapter = code;
            } else {
                bad(v);
                break;
            }
        } else if (name == "--start-mode") {
            if (!value(v)) break;
            unsigned mode = 0;
            std::string digits = v.rfind("0x", 0) == 0 ? v.substr(2) : v;
            if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
            if (!ReadNumber(digits, mode, 16) || mode > 0x7F) {
                bad(v);
                break;
            }
            o.startMode = static_cast<std::uint8_t>(mode);
        } else if (name == "--record" || name == "--replay" || name == "--verify") {
            // `--verify --json FILE` as well as `--verify FILE --json`.
            if (name == "--verify" && i + 1 < arguments.size() && arguments[i + 1] == "--json") {
                o.json = true;
                ++i;
            }
            if (!value(v)) break;
            (name == "--record" ? o.record : name == "--replay" ? o.replay : o.verify) = v;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--longest") {
            if (!value(v)) break;
            double minutes = 0;
            if (!ReadNumber(v, minutes) || !(minutes >= 1 && minutes <= 1440)) {
                bad(v);
                break;
            }
            o.longestMinutes = minutes;
        } else if (name == "--history") {
            o.history = true;
        } else if (name == "--state") {
            if (!value(v)) break;
            o.stateFile = v;
        } else if (name == "--text-screen") {
            if (!value(v)) break;
            o.textScreenFile = v;
        } else if (name == "--screenshot") {
            if (!value(v)) break;
            o.screenshotFile = v;
        } else if (name == "--console") {
            if (!value(v)) break;
            if (v == "cp437") {
                o.consoleCp437 = true;
            } else if (v == "utf8" || v == "utf-8") {
                o.consoleCp437 = false;
            } else {
                bad(v);
                break;
            }
        } else if (name == "--speed") {
            if (!value(v)) break;
            double f = 0;
            if (!ReadNumber(v, f) || !(f >= 0.01 && f <= 1000)) {
                bad(v);
                break;
            }
            o.speed = f;
        } else if (name == "--scale") {
            if (!value(v)) break;
            int n = 0;
            if (!ReadNumber(v, n) || n < 1 || n > 16) {
                bad(v);
                break;
            }
            o.scale = n;
        } else if (name == "--mouse") {
            if (!value(v)) break;
            if (v == "capture") {
                o.mouse = MouseMode::Capture;
            } else if (v == "seamless") {
                o.mouse = MouseMode::Seamless;
            } else {
                bad(v);
                break;
            }
        } else {
            result.error = "unknown option: " + name;
            break;
        }
    }
    if (result.error.empty() && o.json && !o.verify) result.error = "--json goes with --verify";
    if (result.error.empty() && o.longestMinutes && !o.verify) result.error = "--longest goes with --verify";
    if (result.error.empty() && (o.replay || o.verify) && o.record) {
        result.error = std::string(o.verify ? "--verify" : "--replay") + " records nothing: not with --record";
    }
    return result;
}

}  // namespace host
