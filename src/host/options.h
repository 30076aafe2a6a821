// The command line of zifron: host options only; none changes the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/cost.h"

namespace host {

enum class MouseMode { Capture, Seamless };

struct Options {
    bool headless = false;
    std::optional<std::string> script;  // "-" is standard input
    std::optional<std::uint32_t> seed;
    std::optional<machine::Nanoseconds> clock;  // time of day at start
    std::optional<int> adapter = 8;             // none: no function 1Ah
    std::uint8_t startMode = 3;
    std::optional<std::string> stateFile;
    std::optional<std::string> textScreenFile;
    std::optional<std::string> screenshotFile;
    bool consoleCp437 = false;
    double speed = 1.0;
    std::optional<int> scale;
    bool fullscreen = false;
    MouseMode mouse = MouseMode::Capture;
    bool mute = false;
    std::optional<std::string> replay;     // play this replay back
    std::optional<std::string> record;     // write the whole run's replay here
    std::optional<std::string> verify;     // check this replay and say how it ended
    bool json = false;                     // --verify's verdict as one JSON object
    std::optional<double> longestMinutes;  // --verify's bound on play, instead of the default
    bool history = false;                  // print the history and write its chart
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);
std::string UsageText();

}  // namespace host
