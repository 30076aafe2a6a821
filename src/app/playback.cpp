#include "app/playback.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/end_files.h"
#include "app/recorded_run.h"
#include "format/json.h"
#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "frame/state_report.h"
#include "host/headless/headless_host.h"
#include "host/number_text.h"
#include "host/shown_text.h"
#include "machine/machine.h"
#include "replay/observed_host.h"
#include "replay/player.h"
#include "replay/replay_host.h"

namespace playback {
namespace {

namespace fs = std::filesystem;

// The directory to remove should the program be stopped, kept where a signal
// handler can reach it.
char stopCleanup[PATH_MAX];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The action each stop signal had before, at the same index as in kStopSignals, so the two sizes
// must agree.
struct sigaction previous[3];

// Removes the files of a directory that holds no directories, and the
// directory: with system calls only, as a signal handler may.
void RemoveFlatDirectory(const char* path) {
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // The records are read in place through a cast, so the buffer needs the alignment of their
        // 8-byte fields.
        alignas(8) char entries[4096];
        for (;;) {
            // Called directly because opendir and readdir may allocate memory, which a signal
            // handler must not do. The result is the number of bytes filled in, 0 at the end of
            // the directory and negative on an error.
            const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(dir, name, 0);
                // Records differ in length: after one of 24 bytes at offset 0, the next starts at
                // offset 24.
                at += entry->d_reclen;
            }
        }
        ::close(dir);
    }
    ::rmdir(path);
}

// After cleaning up, the default action is restored and the signal raised again, so the process
// still dies of that signal and its parent can tell. The signal is blocked while its handler runs,
// so the raised one takes effect on return.
extern "C" void StopAndClean(int signal) {
    if (stopCleanup[0]) RemoveFlatDirectory(stopCleanup);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// mkdtemp overwrites the six X's in the string itself, so pattern names the new directory
// afterwards. Nothing is returned when it cannot be made.
std::optional<fs::path> MadeDirectory(const fs::path& in) {
    std::string pattern = (in / "zifron-replay-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return fs::path(pattern);
}

}  // namespace

// Failures are kept in error_ instead of thrown, so a caller must look at Error() before it runs
// the program.
PlaybackDirectory::PlaybackDirectory(const replay::Replay& r, bool onSignals) : onSignals_(onSignals) {
    std::error_code ec;
    home_ = fs::current_path(ec);
    std::optional<fs::path> made;
    // An unset or empty TMPDIR, or one in which no directory can be made, falls back to /tmp.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) made = MadeDirectory(tmp);
    if (!made) made = MadeDirectory("/tmp");
    // The path must be shorter than the buffer, not just as long, to leave room for the closing
    // zero that strcpy writes below.
    if (!made || made->string().size() >= sizeof stopCleanup) {
        if (made) fs::remove(*made, ec);
        error_ = "cannot make a directory to play the replay in";
        return;
    }
    path_ = *made;
    if (onSignals_) {
        // The path is in place before the handlers are installed, so a signal arriving in between
        // cannot find it half written.
        std::strcpy(stopCleanup, path_.c_str());
        struct sigaction action {};
        action.sa_handler = StopAndClean;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &previous[i]);
    }
    // A picture that cannot be copied does not set error_: the playback goes on without that file.
    for (const std::string& name : frame::PictureFiles()) fs::copy_file(home_ / name, path_ / name, ec);
    if (!recorded_run::PutRecordedList(r, path_ / frame::HighscoreFile())) {
        error_ = "cannot write the recorded highscore list into " + path_.string();
    }
    fs::current_path(path_, ec);
    // An earlier error is kept, so the message names the first thing that went wrong.
    if (ec && error_.empty()) error_ = "cannot enter " + path_.string() + ": " + ec.message();
}

// Leaves the directory before removing it, so the process does not stand in a deleted one. An
// empty path_ means that none was made and no handler was installed, so there is nothing more to
// undo.
PlaybackDirectory::~PlaybackDirectory() {
    std::error_code ec;
    fs::current_path(home_, ec);
    if (path_.empty()) return;
    fs::remove_all(path_, ec);
    if (!onSignals_) return;
    // The handlers go back only after the removal, so a stop signal during it still cleans up what
    // is left. The path is cleared last, when the handler can no longer need it.
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous[i], nullptr);
    stopCleanup[0] = '\0';
}

namespace {

// What a playback came to, for the verdict.
struct Outcome {
    const replay::Replay* replay = nullptr;  // as read; none when unreadable
    std::string reason;                      // empty: consistent
    bool reachedEnd = false;                 // the games below are of a run played to the end
    replay::ReplayEnd reached;
    std::optional<recorded_run::GameResult> reachedGame;  // the latest game by the end
    std::vector<recorded_run::GameOutcome> games;         // each game ended during the playback
};

// For example "solved 60, average 10.99 s, rank 3"; an empty average and a rank of 0 are shown as
// "-".
std::string ShownGame(const std::optional<recorded_run::GameResult>& game) {
    if (!game) return "no game ended";
    const recorded_run::GameResult& g = *game;
    return "solved " + std::to_string(g.solved) + ", average " + (g.average.empty() ? "-" : g.average + " s") +
           ", rank " + (g.rank ? std::to_string(g.rank) : "-");
}

std::string Line(const std::string& path, const Outcome& o) {
    std::string line = host::ShownUtf8(path) + ": ";
    if (o.reachedEnd) line += host::ShownText(ShownGame(o.reachedGame)) + ": ";
    return line + (o.reason.empty() ? "consistent" : "inconsistent: " + host::ShownText(o.reason));
}

// What decided a game, as members of its result: the deal and each press
// handled (together the game's fingerprint), and each solve with the wrong
// picks before it.
void WriteFacts(format::JsonWriter& json, const frame::GameFacts& facts) {
    const auto cells = [&json](const std::array<std::pair<int, int>, 3>& c) {
        json.Array();
        for (const auto& [column, row] : c) json.Array().Int(column).Int(row).EndArray();
        json.EndArray();
    };
    const auto digits = [&json](const std::array<int, 3>& d) {
        json.Array();
        for (const int digit : d) json.Int(digit);
        json.EndArray();
    };
    const auto picks = [&](const std::vector<frame::PickFacts>& list) {
        json.Array();
        for (const frame::PickFacts& pick : list) {
            json.Object().Key("cells");
            cells(pick.cells);
            json.Key("digits");
            digits(pick.digits);
            json.Key("line").Bool(pick.line).EndObject();
        }
        json.EndArray();
    };
    json.Key("deal").String(facts.deal);
    json.Key("presses").Array();
    for (const frame::PressFacts& p : facts.presses) json.Array().Int(p.column).Int(p.row).Int(p.ticks).EndArray();
    json.EndArray().Key("solves").Array();
    for (const frame::SolveFacts& solve : facts.solves) {
        json.Object().Key("target").Int(solve.target).Key("digits");
        digits(solve.digits);
        json.Key("sign").String(std::string(1, solve.sign)).Key("ticks").Int(solve.ticks);
        json.Key("seconds").Raw(solve.seconds).Key("wrongPicks");
        picks(solve.wrongBefore);
        json.EndObject();
    }
    json.EndArray().Key("wrongPicksAfter");
    picks(facts.wrongAfter);
}

std::string Json(const std::string& path, const Outcome& o) {
    const replay::Replay* r = o.replay;
    format::JsonWriter json;
    // A member that is null when there is nothing to say.
    const auto member = [&json](const char* name, bool set, const auto& write) {
        json.Key(name);
        if (set) {
            write();
        } else {
            json.Null();
        }
    };
    json.Object().Key("file").String(path);
    json.Key("consistent").Bool(o.reason.empty());
    member("reason", !o.reason.empty(), [&] { json.String(host::ShownText(o.reason)); });
    member("version", r, [&] { json.String(host::ShownText(r->program)); });
    member("pictures", r, [&] { json.String(r->pictures); });
    member("seed", r && r->seed, [&] { json.Int(*r->seed); });
    member("speed", r, [&] { json.Decimal(r->speed); });
    member("machineNanoseconds", r, [&] { json.Int(r->end.at); });
    json.Key("games").Int(static_cast<std::int64_t>(o.games.size()));
    json.Key("results").Array();
    for (const recorded_run::GameOutcome& outcome : o.games) {
        const recorded_run::GameResult& g = outcome.result;
        json.Object().Key("language").String(g.language == 1 ? "german" : "english");
        json.Key("solved").Int(g.solved);
        member("average", !g.average.empty(), [&] { json.String(g.average); });
        member("rank", g.rank > 0, [&] { json.Int(g.rank); });
        member("name", g.rank > 0, [&] { json.String(host::ShownText(g.name)); });
        json.Key("ended").String(outcome.lastSolve ? "last solve" : "pause");
        WriteFacts(json, outcome.facts);
        json.EndObject();
    }
    return json.EndArray().EndObject().Text();
}

// Gives 0 for consistent and 1 for anything else, an unreadable replay included.
int Verdict(const std::string& path, const Outcome& o, Mode mode) {
    const std::string line = mode == Mode::VerifyJson ? Json(path, o) : Line(path, o);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return o.reason.empty() ? 0 : 1;
}

}  // namespace

int RunReplay(const host::Options& options, const std::string& path, Mode mode) {
    const bool verify = mode != Mode::Replay;
    const recorded_run::LoadedReplay loaded = recorded_run::LoadReplay(path);
    Outcome outcome;
    outcome.replay = loaded.replay ? &*loaded.replay : nullptr;
    if (!loaded.why.empty()) {
        if (!verify) return app::Fail(host::ShownUtf8(path) + ": " + host::ShownText(loaded.why));
        outcome.reason = loaded.why;
        return Verdict(path, outcome, mode);
    }
    const replay::Replay& r = *loaded.replay;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stateFile(nullptr, std::fclose);
    if (options.stateFile) {
        stateFile.reset(std::fopen(options.stateFile->c_str(), "w"));
        if (!stateFile) return app::Fail("cannot write state file " + *options.stateFile);
    }
    host::HeadlessHost output(nullptr, stateFile ? stateFile.get() : stderr, options.consoleCp437,
                              frame::ProgramStateFields);
    replay::ReplayEnd& reached = outcome.reached;
    auto noteGames = [&outcome] {
        while (static_cast<int>(outcome.games.size()) < frame::GamesEnded()) {
            outcome.games.push_back(recorded_run::LastOutcome());
        }
    };
    auto atEnd = [&](machine::Machine& m) {
        noteGames();
        reached.at = m.Now();
        reached.games = frame::GamesEnded();
        if (reached.games > 0) {
            outcome.reachedGame = recorded_run::LastOutcome().result;
            reached.result = recorded_run::ResultWords(*outcome.reachedGame);
        }
    };
    auto lastInput = [&](machine::Machine& m) {
        if (stateFile) output.WriteState(m);
    };
    std::function<void(std::string_view)> console;
    if (!verify) console = [&output](std::string_view bytes) { output.ConsoleOutput(bytes); };
    replay::ReplayHost host(r, console, atEnd, lastInput);
    const double boundSeconds = options.longestMinutes ? *options.longestMinutes * 60 : kWorkBoundSeconds;
    host.StopAt(static_cast<machine::Nanoseconds>(boundSeconds * 1e9 / r.speed));
    replay::ObservedHost observed(host, [&noteGames](machine::Machine&) { noteGames(); });
    machine::Machine pc(recorded_run::ReplaySettings(r), &observed);
    pc.ExpectInputs(r.inputs.size() + 1);  // and the end
    int code = 0;
    {
        PlaybackDirectory directory(r);
        if (!directory.Error().empty()) {
            if (!verify) return app::Fail(directory.Error());
            outcome.reason = "not played: " + directory.Error();
            return Verdict(path, outcome, mode);
        }
        machine::UseMachine use(pc);
        code = frame::RunProgram(r.seed);
        noteGames();
        host.Finish(pc);
    }
    std::fflush(stdout);
    if (host.Stopped()) {
        char bound[96];
        if (options.longestMinutes) {
            std::snprintf(bound, sizeof bound, "too long: more work than %g minutes of play at speed 1",
                          *options.longestMinutes);
        } else {
            std::snprintf(bound, sizeof bound, "too long: more work than %.0f hours of play at speed 1",
                          kWorkBoundSeconds / 3600);
        }
        outcome.reason = bound;
    } else {
        outcome.reachedEnd = true;
        if (!host.EndReached()) reached.exitCode = code;
        if (r.end.exitCode && !reached.exitCode) reached.exitCode = code;
        const std::string difference = replay::EndDifference(r.end, reached);
        if (const auto late = host.Playing().FirstLate()) {
            outcome.reason =
                "ended differently than recorded: input " + std::to_string(*late + 1) + " came later than recorded";
        } else if (!difference.empty()) {
            outcome.reason = "ended differently than recorded: " + difference;
        }
    }
    if (verify) return Verdict(path, outcome, mode);
    if (!outcome.reason.empty()) {
        const std::string said = host::ShownUtf8(path) + ": " + host::ShownText(outcome.reason);
        std::fprintf(stderr, "zifron: %s\n", said.c_str());
    }
    return app::WriteEndFiles(options, pc, code);
}

}  // namespace playback
