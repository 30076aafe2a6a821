// zifron: parse the host options, make the host, run the program on the
// machine, and return the program's exit code.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "frame/state_report.h"
#include "host/headless/headless_host.h"
#include "host/options.h"
#include "host/png_writer.h"
#include "host/replay/history.h"
#include "host/replay/observed_host.h"
#include "host/replay/recorder.h"
#include "host/replay/replay_host.h"
#include "host/replay/watch.h"
#include "machine/machine.h"
#include "recorded_run.h"

#ifdef ZIFRON_HAVE_SDL
#include "host/sdl/sdl_host.h"
#endif

namespace {

// Gives 2 so that a caller can report and leave in one statement; WriteEndFiles drops the value
// and only wants the message.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zifron: %s\n", message.c_str());
    return 2;
}

machine::Settings MachineSettings(const host::Options& options, machine::Nanoseconds defaultClock) {
    machine::Settings settings;
    settings.displayCombinationCode = options.adapter;
    settings.startMode = options.startMode;
    // The default counts only when the options set no clock: noon for headless runs, the local
    // time for the window.
    settings.timeOfDayAtStart = options.clock.value_or(defaultClock);
    settings.costs = machine::CostTable{}.ScaledBy(options.speed);
    return settings;
}

// What the run leaves behind on request: the text screen and the last picture.
int WriteEndFiles(const host::Options& options, const machine::Machine& pc, int code) {
    // A file that cannot be written is reported on stderr, but the caller still gets the program's
    // own exit code back.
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

namespace fs = std::filesystem;
namespace replay = host::replay;

// No value means the file could not be opened; an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the program on the current machine with `recorder` told of every host call.
int RunRecorded(replay::Recorder& recorder, std::optional<std::uint32_t> seed) {
    machine::Machine& m = machine::pc();
    // Wraps the host the machine already has, so that host must be set before this is called.
    replay::ObservedHost observed(*m.CurrentHost(), [&recorder](machine::Machine& at) { recorder.AtSync(at); });
    m.SetHost(&observed);
    const int code = frame::RunProgram(seed);
    // The wrapper is a local of this function, so the machine gets its inner host back before the
    // wrapper goes away.
    m.SetHost(&observed.Inner());
    recorder.AtRunEnd(m, code);
    return code;
}

// A directory of its own for a replay: the pictures of the current directory
// and the list file as recorded, so that the player's own list is never touched.
class PlaybackDirectory {
public:
    explicit PlaybackDirectory(const replay::Replay& r) {
        std::error_code ec;
        // Taken before the directory changes: the copies below start from it and the destructor
        // returns to it.
        home_ = fs::current_path(ec);
        std::string pattern = (fs::temp_directory_path(ec) / "zifron-replay-XXXXXX").string();
        // mkdtemp overwrites the X's in `pattern` with the name it made. On failure path_ stays
        // empty, which tells the destructor that there is nothing to remove.
        if (ec || !::mkdtemp(pattern.data())) {
            error_ = "cannot make a directory to play the replay in";
            return;
        }
        path_ = pattern;
        for (const std::string& name : frame::PictureFiles()) fs::copy_file(home_ / name, path_ / name, ec);
        if (!recorded_run::PutRecordedList(r, path_ / frame::HighscoreFile())) {
            error_ = "cannot write the recorded highscore list into " + path_.string();
        }
        fs::current_path(path_, ec);
        // An earlier error about the list is kept, as it came first.
        if (ec && error_.empty()) error_ = "cannot enter " + path_.string() + ": " + ec.message();
    }
    ~PlaybackDirectory() {
        std::error_code ec;
        // Goes back home before the removal, so that the process does not stand in a directory
        // that is being deleted. This also runs when the constructor only set an error.
        fs::current_path(home_, ec);
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    PlaybackDirectory(const PlaybackDirectory&) = delete;
    PlaybackDirectory& operator=(const PlaybackDirectory&) = delete;
    // Empty when the directory is ready and entered.
    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    fs::path home_, path_;
    std::string error_;
};

std::string ShownGame(const replay::ReplayEnd& end) {
    if (!end.game) return "no game ended";
    const replay::GameResult& g = *end.game;
    // An empty average and rank 0 show as a dash: 3 solved, average "4.2" and rank 0 give "solved
    // 3, average 4.2 s, rank -".
    return "solved " + std::to_string(g.solved) + ", average " + (g.average.empty() ? "-" : g.average + " s") +
           ", rank " + (g.rank ? std::to_string(g.rank) : "-");
}

// A replay this program can play with these pictures, or why not.
std::optional<replay::Replay> LoadReplay(const std::string& path, std::string& why) {
    // Read as binary so that the text reaches the parser byte for byte; `why` is filled whenever
    // no replay is returned.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "unreadable: cannot open the file";
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return recorded_run::PlayableReplay(text, why);
}

// --headless --replay FILE and --verify FILE.
int RunReplay(const host::Options& options, const std::string& path, bool verify) {
    std::string why;
    const std::optional<replay::Replay> loaded = LoadReplay(path, why);
    if (!loaded) {
        // The two uses answer differently: playing fails with 2 and a message on stderr, verifying
        // prints a verdict on stdout and gives 1.
        if (!verify) return Fail(path + ": " + why);
        std::printf("%s: inconsistent: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    const replay::Replay& r = *loaded;

    // Declared before `output`, which writes through the raw pointer, so the file is closed only
    // after `output` is gone. It is also opened before the directory changes, so a relative name
    // means the player's directory.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stateFile(nullptr, std::fclose);
    if (options.stateFile) {
        stateFile.reset(std::fopen(options.stateFile->c_str(), "w"));
        if (!stateFile) return Fail("cannot write state file " + *options.stateFile);
    }
    // No script is passed, because the input comes from the replay.
    host::HeadlessHost output(nullptr, stateFile ? stateFile.get() : stderr, options.consoleCp437,
                              frame::ProgramStateFields);
    replay::ReplayEnd reached;
    // Fills `reached` from the machine and the program. The last game is asked for only when one
    // has ended; otherwise `game` stays empty and ShownGame says so.
    auto atEnd = [&](machine::Machine& m) {
        reached.at = m.Now();
        reached.games = frame::GamesEnded();
        if (reached.games > 0) reached.game = recorded_run::Probe().lastGame();
    };
    auto lastInput = [&](machine::Machine& m) {
        // Without a state file nothing is written here, although `output` would then have stderr
        // to write to.
        if (stateFile) output.WriteState(m);
    };
    // When verifying, the console function is left empty, so the program's text is not passed on
    // to `output`.
    replay::ReplayHost host(
        r, verify ? std::function<void(std::string_view)>() : [&output](std::string_view bytes) { output.ConsoleOutput(bytes); },
        atEnd, lastInput);
    // The settings come from the replay, not from the options, so clock, adapter, start mode and
    // speed are those of the recording.
    machine::Machine pc(recorded_run::ReplaySettings(r), &host);
    int code = 0;
    {
        // This block ends the playback directory before WriteEndFiles runs, so relative names
        // there mean the player's directory again. `use` is declared after it and so ends first.
        PlaybackDirectory directory(r);
        if (!directory.Error().empty()) return Fail(directory.Error());
        machine::UseMachine use(pc);
        code = frame::RunProgram(r.seed);
        host.Finish(pc);
    }
    // Pushes out the program's buffered output before messages go to stderr, which keeps the two
    // in order on a terminal.
    std::fflush(stdout);
    // If the recorded end was never reached, the run ended by itself and its exit code is part of
    // the result. If it was reached, the code is filled in only when the recording has one too;
    // otherwise it stays empty on both sides and does not count as a difference.
    if (!host.EndReached()) reached.exitCode = code;
    if (r.end.exitCode && !reached.exitCode) reached.exitCode = code;
    std::string difference = replay::EndDifference(r.end, reached);
    // A late input replaces any difference found above and makes the run inconsistent even if the
    // ends agree. The index counts from 0, the message from 1.
    if (const auto late = host.Playing().FirstLate()) {
        difference = "input " + std::to_string(*late + 1) + " came later than recorded";
    }
    if (verify) {
        std::printf("%s: %s: %s\n", path.c_str(), ShownGame(reached).c_str(),
                    difference.empty() ? "consistent" : ("inconsistent: ended differently than recorded: " + difference).c_str());
        // Verifying stops here, so no screenshot or text screen is written for it.
        return difference.empty() ? 0 : 1;
    }
    // When playing, a different end is only a message; the exit code is still the program's.
    if (!difference.empty()) std::fprintf(stderr, "zifron: %s: ended differently than recorded: %s\n", path.c_str(), difference.c_str());
    return WriteEndFiles(options, pc, code);
}

// --history: the games of history.csv in the current directory.
int ShowHistory() {
    const auto bytes = ReadBytes("history.csv");
    // A missing history.csv is treated like an empty one, so a report and a chart are still made.
    const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    const std::vector<replay::HistoryRow> rows = replay::ReadHistory(text);
    std::fputs(replay::HistoryReport(rows).c_str(), stdout);
    std::string error;
    const double cutoff = frame::TenthSeconds(ReadBytes(frame::HighscoreFile()));
    if (!replay::WriteFileAtomically("history.svg", replay::HistoryChart(rows, cutoff), error)) return Fail(error);
    std::printf("Chart: %s\n", (fs::current_path() / "history.svg").c_str());
    return 0;
}

#ifdef ZIFRON_HAVE_SDL
// --replay FILE: the replay in the window, in real time times --speed.
int WatchReplay(const host::Options& options, const std::string& path) {
    std::string why;
    const std::optional<replay::Replay> loaded = LoadReplay(path, why);
    if (!loaded) return Fail(path + ": " + why);
    host::Options shown = options;
    // Muting changes only this copy of the options; the speed also goes to `watch` below.
    shown.mute = options.mute || options.speed != 1.0;  // the tones would not keep pace
    replay::Watch watch(*loaded, options.speed);
    // Held in an optional so that the callback after the run can end it early, before the end
    // files are written. If that callback does not run, it ends with this function.
    std::optional<PlaybackDirectory> directory;
    directory.emplace(*loaded);
    if (!directory->Error().empty()) return Fail(directory->Error());
    const int code = host::RunWindowed(
        shown, recorded_run::ReplaySettings(*loaded),
        [&loaded](std::optional<std::uint32_t>) { return frame::RunProgram(loaded->seed); },
        [&directory](const host::Options& o, const machine::Machine& pc, int c) {
            directory.reset();  // files asked for go where the player is
            return WriteEndFiles(o, pc, c);
        },
        &watch);
    if (watch.Stopped()) std::fprintf(stderr, "zifron: %s: stopped before its end\n", path.c_str());
    return code;
}
#endif

int RunHeadless(const host::Options& options) {
    // Verifying wins when both options are given, and either one leaves a script unused.
    if (options.verify) return RunReplay(options, *options.verify, true);
    if (options.replay) return RunReplay(options, *options.replay, false);
    // Declared out here because `script` may point to it for the whole run.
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
    // Outlives `headless`, which keeps writing to the raw pointer; with no state file the pointer
    // stays null and stderr, which must not be closed, is used instead.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stateFile(nullptr, std::fclose);
    std::FILE* stateOut = stderr;
    if (options.stateFile) {
        stateFile.reset(std::fopen(options.stateFile->c_str(), "w"));
        if (!stateFile) return Fail("cannot write state file " + *options.stateFile);
        stateOut = stateFile.get();
    }
    host::HeadlessHost headless(script, stateOut, options.consoleCp437, frame::ProgramStateFields);
    // 12 * 3600 seconds is noon, so without a clock option each headless run starts at the same
    // time of day.
    const machine::Settings settings = MachineSettings(options, 12 * 3600 * machine::kSecond);
    machine::Machine pc(settings, &headless);
    // Makes `pc` the machine that machine::pc() returns, which RunRecorded relies on, so it has to
    // come before either way of running.
    machine::UseMachine use(pc);
    int code = 0;
    if (options.record) {
        // Takes in the highscore list as it is now, so it must be built before the program runs
        // and can save a new one.
        replay::Recorder recorder(recorded_run::ReplayStart(options.seed, options.speed, settings),
                                  recorded_run::Probe(), std::nullopt, options.record);
        code = RunRecorded(recorder, options.seed);
    } else {
        code = frame::RunProgram(options.seed);
    }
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
    // The order of these checks decides when several options are given: help, version, history,
    // then headless or verify, and only then the window.
    if (options.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zifron %s\n", ZIFRON_VERSION);
        return 0;
    }
    if (options.history) return ShowHistory();
    // Verifying needs no window, so it takes this path even without the headless option.
    if (options.headless || options.verify) return RunHeadless(options);
#ifdef ZIFRON_HAVE_SDL
    if (options.replay) return WatchReplay(options, *options.replay);
    // The window runs on the wall clock: the time of day is the real one.
    const machine::Settings settings = MachineSettings(options, host::LocalTimeOfDay());
    // Games are kept in the directory the program plays in.
    replay::Recorder recorder(recorded_run::ReplayStart(options.seed, options.speed, settings),
                              recorded_run::Probe(), fs::path("."), options.record);
    return host::RunWindowed(
        options, settings, [&recorder](std::optional<std::uint32_t> seed) { return RunRecorded(recorder, seed); },
        WriteEndFiles);
#else
    // Reached also by a plain replay, which needs the headless option in this build.
    return Fail("this build has no window; run it with --headless --script FILE");
#endif
}
