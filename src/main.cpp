// zifron: parse the host options, make the host, run the program on the
// machine, and return the program's exit code.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frame/main_sequence.h"
#include "frame/state_report.h"
#include "host/headless/headless_host.h"
#include "host/options.h"
#include "host/png_writer.h"
#include "machine/machine.h"

#ifdef ZIFRON_HAVE_SDL
#include "host/sdl/sdl_host.h"
#endif

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "zifron: %s\n", message.c_str());
    return 2;
}

machine::Settings MachineSettings(const host::Options& options, machine::Nanoseconds defaultClock) {
    machine::Settings settings;
    settings.displayCombinationCode = options.adapter;
    settings.startMode = options.startMode;
    settings.timeOfDayAtStart = options.clock.value_or(defaultClock);
    settings.costs = machine::CostTable{}.ScaledBy(options.speed);
    return settings;
}

// What the run leaves behind on request: the text screen and the last picture.
int WriteEndFiles(const host::Options& options, const machine::Machine& pc, int code) {
    std::string error;
    if (options.textScreenFile && !host::WriteTextScreen(pc.Video().Text(), *options.textScreenFile, error)) {
        Fail(error);
    }
    if (options.screenshotFile) {
        if (const machine::Vga* screen = pc.Video().LastGraphicsScreen()) {
            if (!host::WritePng(*screen, *options.screenshotFile, error)) Fail(error);
        } else {
            Fail("no graphics screen was shown, so no screenshot was written");
        }
    }
    return code;
}

int RunHeadless(const host::Options& options) {
    std::ifstream scriptFile;
    std::istream* script = nullptr;
    if (options.script) {
        if (*options.script == "-") {
            script = &std::cin;
        } else {
            scriptFile.open(*options.script);
            if (!scriptFile) return Fail("cannot read script " + *options.script);
            script = &scriptFile;
        }
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stateFile(nullptr, std::fclose);
    std::FILE* stateOut = stderr;
    if (options.stateFile) {
        stateFile.reset(std::fopen(options.stateFile->c_str(), "w"));
        if (!stateFile) return Fail("cannot write state file " + *options.stateFile);
        stateOut = stateFile.get();
    }
    host::HeadlessHost headless(script, stateOut, options.consoleCp437, frame::ProgramStateFields);
    machine::Machine pc(MachineSettings(options, 12 * 3600 * machine::kSecond), &headless);
    machine::UseMachine use(pc);
    const int code = frame::RunProgram(options.seed);
    std::fflush(stdout);
    if (headless.EndedBeforeTheProgramStarted()) {
        std::fprintf(stderr, "zifron: the script ended before the program had started\n");
    }
    return WriteEndFiles(options, pc, code);
}

}  // namespace

int main(int argc, char** argv) {
    const host::ParseResult parsed = host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) return Fail(parsed.error + " (see zifron --help)");
    const host::Options& options = parsed.options;
    if (options.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zifron %s\n", ZIFRON_VERSION);
        return 0;
    }
    if (options.headless) return RunHeadless(options);
#ifdef ZIFRON_HAVE_SDL
    // The window runs on the wall clock: the time of day is the real one.
    return host::RunWindowed(options, MachineSettings(options, host::LocalTimeOfDay()), frame::RunProgram,
                             WriteEndFiles);
#else
    return Fail("this build has no window; run it with --headless --script FILE");
#endif
}
