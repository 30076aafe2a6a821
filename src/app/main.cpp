// zifron: parse the host options, make the host, run the program on the
// machine, and return the program's exit code.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/end_files.h"
#include "app/playback.h"
#include "app/program_name.h"
#include "app/recorded_run.h"
#include "app/solves_kept.h"
#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "frame/state_report.h"
#include "host/file_util.h"
#include "host/headless/headless_host.h"
#include "host/local_time.h"
#include "host/options.h"
#include "host/shown_text.h"
#include "machine/machine.h"
#include "replay/history.h"
#include "replay/recorder.h"
#include "replay/watch.h"

#ifdef ZIFRON_HAVE_SDL
#include "host/sdl/sdl_host.h"
#endif

namespace {

// A clock given in the options wins over defaultClock. The callers pass noon for a headless run,
// which therefore starts at the same time of day each time, and the local time for the window.
machine::Settings MachineSettings(const host::Options& options, machine::Nanoseconds defaultClock) {
    machine::Settings settings;
    settings.displayCombinationCode = options.adapter;
    settings.startMode = options.startMode;
    settings.timeOfDayAtStart = options.clock.value_or(defaultClock);
    settings.costs = machine::CostTable{}.ScaledBy(options.speed);
    return settings;
}

namespace fs = std::filesystem;
using app::Fail;
using app::WriteEndFiles;

// What --history reads at most: the last 4 MiB of the history (some 60,000
// games), and a list file of the size the game reads.
constexpr std::size_t kHistoryRead = 4 * 1024 * 1024;
constexpr std::size_t kListRead = 64 * 1024;

// --history: the games of history.csv in the current directory.
int ShowHistory() {
    const auto rows = replay::ReadHistory(host::ReadTail("history.csv", kHistoryRead).value_or(""));
    std::fputs(replay::HistoryReport(rows).c_str(), stdout);
    const auto games = app::KeptSolves(".");
    std::fputs(app::ProgressReport(games).c_str(), stdout);
    std::string error;
    const double cutoff = frame::TenthSeconds(host::ReadBytes(frame::HighscoreFile(), kListRead));
    const std::string chart = app::Stacked(replay::HistoryChart(rows, {cutoff, "top ten cut-off"}),
                                           progress::Chart(progress::Measured(games)));
    if (!host::WriteFileAtomically("history.svg", chart, error)) {
        return Fail(error);
    }
    std::printf("Chart: %s\n", (fs::current_path() / "history.svg").c_str());
    return 0;
}

#ifdef ZIFRON_HAVE_SDL
// --replay FILE: the replay in the window, in real time times --speed.
int WatchReplay(const host::Options& options, const std::string& path) {
    const recorded_run::LoadedReplay read = recorded_run::LoadReplay(path);
    if (!read.why.empty()) return Fail(host::ShownUtf8(path) + ": " + host::ShownText(read.why));
    const std::optional<replay::Replay>& loaded = read.replay;
    host::Options shown = options;
    shown.mute = options.mute || options.speed != 1.0;  // the tones would not keep pace
    replay::Watch watch(*loaded, options.speed, app::kProgramName);
    std::optional<playback::PlaybackDirectory> directory;
    directory.emplace(*loaded, false);
    if (!directory->Error().empty()) return Fail(directory->Error());
    const int code = host::RunWindowed(
        shown, recorded_run::ReplaySettings(*loaded),
        [&loaded](std::optional<std::uint32_t>) { return frame::RunProgram(loaded->seed); },
        [&directory](const host::Options& o, const machine::Machine& pc, int c) {
            directory.reset();  // files asked for go where the player is
            return WriteEndFiles(o, pc, c);
        },
        app::kProgramName, &watch);
    if (watch.Stopped()) std::fprintf(stderr, "zifron: %s: stopped before its end\n", path.c_str());
    return code;
}
#endif

// Verify is tested before replay, so it wins when both are set. Both return before a script or
// state file is opened here; RunReplay opens its own state file.
int RunHeadless(const host::Options& options) {
    if (options.verify) {
        return playback::RunReplay(options, *options.verify,
                                   options.json ? playback::Mode::VerifyJson : playback::Mode::Verify);
    }
    if (options.replay) return playback::RunReplay(options, *options.replay, playback::Mode::Replay);
    // Declared outside the branch because script may point at it for the whole run. With no script
    // option, script stays null.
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
    // Owns only a file opened here. stderr, the default output, is never put into it and so is
    // never closed. It is declared before the headless host, so the file closes after the host is
    // gone.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stateFile(nullptr, std::fclose);
    std::FILE* stateOut = stderr;
    if (options.stateFile) {
        stateFile.reset(std::fopen(options.stateFile->c_str(), "w"));
        if (!stateFile) return Fail("cannot write state file " + *options.stateFile);
        stateOut = stateFile.get();
    }
    host::HeadlessHost headless(script, stateOut, options.consoleCp437, frame::ProgramStateFields);
    // 12 * 3600 = 43200 seconds after midnight, that is noon, unless the options give a clock.
    const machine::Settings settings = MachineSettings(options, 12 * 3600 * machine::kSecond);
    machine::Machine pc(settings, &headless);
    // RunProgram is passed no machine, so this one has to be made current first and stay so until
    // the program has returned.
    machine::UseMachine use(pc);
    int code = 0;
    if (options.record) {
        // Unlike the window run, this passes no directory for keeping games, only the file asked
        // for.
        replay::Recorder recorder(recorded_run::ReplayStart(options.seed, options.speed, settings),
                                  recorded_run::Probe(), std::nullopt, options.record);
        code = recorded_run::RunRecorded(recorder, [&options] { return frame::RunProgram(options.seed); });
    } else {
        code = frame::RunProgram(options.seed);
    }
    // Flushed first so that the program's output comes before the messages on stderr when both go
    // to the same place.
    std::fflush(stdout);
    if (headless.EndedBeforeTheProgramStarted()) {
        std::fprintf(stderr, "zifron: the script ended before the program had started\n");
    }
    return WriteEndFiles(options, pc, code);
}

}  // namespace

int main(int argc, char** argv) {
    const host::ParseResult parsed = host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zifron: %s\n%s", parsed.error.c_str(), host::UsageText().c_str());
        return 2;
    }
    const host::Options& options = parsed.options;
    if (options.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zifron %s\n", ZIFRON_VERSION);
        return 0;
    }
    if (options.history) return ShowHistory();
    if (options.headless || options.verify) return RunHeadless(options);
#ifdef ZIFRON_HAVE_SDL
    if (options.replay) return WatchReplay(options, *options.replay);
    // The window runs on the wall clock: the time of day is the real one.
    const machine::Settings settings = MachineSettings(options, host::LocalTimeOfDay());
    // Games are kept in the directory the program plays in.
    replay::Recorder recorder(recorded_run::ReplayStart(options.seed, options.speed, settings), recorded_run::Probe(),
                              fs::path("."), options.record);
    recorder.onKept = [](const std::string& name) {
        std::string error;
        if (!app::KeepSolves(".", name, error)) std::fprintf(stderr, "zifron: the game's solves: %s\n", error.c_str());
    };
    return host::RunWindowed(
        options, settings,
        [&recorder](std::optional<std::uint32_t> seed) {
            return recorded_run::RunRecorded(recorder, [seed] { return frame::RunProgram(seed); });
        },
        WriteEndFiles, app::kProgramName);
#else
    return Fail("this build has no window; run it with --headless --script FILE");
#endif
}
