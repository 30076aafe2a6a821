// Every way out of a run is sound, at whatever instant it comes. A run is
// ended at every millisecond of the start-up, and at many instants of a game
// and of the name entry, by a closed window (the end of a script), a break,
// or both at once, with good, missing and damaged pictures. Each run must end
// with its closing lines whole and written once, on a text screen, with an
// exit code that its pictures and its end explain, and nothing may escape
// the program.
//
// One run of the program goes on to its own end in this process; at each
// instant to try it forks, and the child ends the run there. The machine is
// deterministic, so the child is the run that would have ended at that
// instant, and thousands of them cost seconds rather than a replay each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/main_sequence.h"
#include "game/board.h"
#include "host/headless/headless_host.h"
#include "machine/machine.h"
#include "runtime/program_end.h"
#include "scores/highscore_table.h"
#include "soak/list_file.h"
#include "support/game_player.h"
#include "support/run_zifron.h"

namespace {

namespace fs = std::filesystem;
using machine::kMillisecond;
using machine::Nanoseconds;
using testing_support::Player;
using testing_support::QuietHeadless;

enum class Way {
    Close,          // the window closed, or the script is over
    Break,          // Ctrl-Break, and the window closed 20 ms later
    BreakAndClose,  // both at once
};

// An instant to end the run at, and how.
struct Cut {
    Nanoseconds at;
    Way way;
};

struct Ending {
    Nanoseconds at = 0;  // when the end came; the run's own end has no instant
    int code = -1;
    std::string fault;  // empty when the run ended soundly
};

// A forked child shares its open files' offsets with its parent, which goes
// on reading: the child opens each of them again, at the offset it had at the
// fork. Where it may write, it also goes on in a copy of the directory of its
// own, so that it never touches the parent's files.
struct OpenFile {
    int fd;
    int flags;
    off_t offset;
    fs::path path;
};

std::vector<OpenFile> FilesOpenHere() {
    const fs::path here = fs::current_path();
    std::vector<OpenFile> files;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (fd < 3 || error || target.parent_path() != here) continue;
        files.push_back({fd, fcntl(fd, F_GETFL) & ~(O_CREAT | O_TRUNC | O_EXCL), lseek(fd, 0, SEEK_CUR), target});
    }
    return files;
}

fs::path DetachFiles(const std::vector<OpenFile>& files, bool ownDirectory) {
    fs::path own;
    if (ownDirectory) {
        std::string name = (fs::temp_directory_path() / "zifron-end-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) _exit(3);
        own = name;
        // The pictures are only read: linked, not copied.
        for (const auto& entry : fs::directory_iterator(fs::current_path())) {
            if (!entry.is_regular_file()) continue;
            if (entry.path().extension() == ".ico") {
                fs::create_hard_link(entry.path(), own / entry.path().filename());
            } else {
                fs::copy_file(entry.path(), own / entry.path().filename());
            }
        }
        fs::current_path(own);
    }
    for (const OpenFile& file : files) {
        const fs::path path = ownDirectory ? own / file.path.filename() : file.path;
        const int again = open(path.c_str(), file.flags);
        if (again < 0 || lseek(again, file.offset, SEEK_SET) != file.offset || dup2(again, file.fd) < 0) _exit(3);
        close(again);
    }
    return own;
}

// Hands the script to the headless host; at each of the cuts, forks a child
// that ends the run there in the cut's way.
class SweepHost : public machine::Host {
public:
    // `copyDirectory`: the children may write files.
    SweepHost(std::istream* script, std::vector<Cut> cuts, bool copyDirectory)
        : script_(script), cuts_(std::move(cuts)), copyDirectory_(copyDirectory) {}

    machine::Nanoseconds Sync(machine::Machine& m) override {
        if (child_) return ChildSync(m);
        while (next_ < cuts_.size() && cuts_[next_].at <= m.Now()) {
            Fork(m);
            if (child_) return ChildSync(m);
            ++next_;
        }
        if (scriptDue_ <= m.Now()) scriptDue_ = script_.Sync(m);
        return next_ < cuts_.size() ? std::min(scriptDue_, cuts_[next_].at) : scriptDue_;
    }
    void ConsoleOutput(std::string_view bytes) override { script_.ConsoleOutput(bytes); }

    [[nodiscard]] bool Child() const { return child_; }
    // In the parent, after its own run: every child's ending, in order.
    void ReapAll() {
        while (!running_.empty()) Reap();
    }
    const std::string& Console() const { return script_.console; }
    std::vector<Ending> endings;

    // In the child: tells the parent how the run ended, and goes.
    [[noreturn]] void Report(int code, const std::string& fault) {
        const std::string text = std::to_string(code) + "\n" + fault;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(pipe_, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        std::error_code ignored;
        if (!ownDirectory_.empty()) fs::remove_all(ownDirectory_, ignored);
        _exit(0);
    }

private:
    void Fork(machine::Machine& m) {
        int fds[2];
        int detached[2];
        if (pipe(fds) != 0 || pipe(detached) != 0) throw std::runtime_error("pipe");
        std::fflush(nullptr);
        const std::vector<OpenFile> files = FilesOpenHere();
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            close(fds[0]);
            close(detached[0]);
            pipe_ = fds[1];
            child_ = true;
            ownDirectory_ = DetachFiles(files, copyDirectory_);
            // Only now may the parent go on and change its files.
            if (write(detached[1], "", 1) != 1) _exit(3);
            close(detached[1]);
            alarm(60);  // a run that hangs is killed, and the parent says so
            const Way way = cuts_[next_].way;
            if (way != Way::Close) m.KeyBreak();
            closeAt_ = m.Now() + (way == Way::Break ? 20 * kMillisecond : 0);
            return;
        }
        close(fds[1]);
        close(detached[1]);
        char ready = 0;
        while (read(detached[0], &ready, 1) < 0 && errno == EINTR) {
        }
        close(detached[0]);
        running_.push_back({pid, fds[0], cuts_[next_].at});
        if (running_.size() >= kAtOnce) Reap();
    }

    // The oldest child still running, waited for.
    void Reap() {
        const Running child = running_.front();
        running_.erase(running_.begin());
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(child.pipe, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        close(child.pipe);
        int status = 0;
        waitpid(child.pid, &status, 0);
        Ending ending{child.at, -1, {}};
        const auto line = text.find('\n');
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos) {
            ending.fault =
                WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "the run did not report";
        } else {
            ending.code = std::stoi(text.substr(0, line));
            ending.fault = text.substr(line + 1);
        }
        endings.push_back(ending);
    }

    machine::Nanoseconds ChildSync(machine::Machine& m) {
        if (m.Now() >= closeAt_) {
            m.RequestEnd(255);
            return m.Now() + machine::kSecond;
        }
        return closeAt_;
    }

    // Children run side by side, a few at a time.
    static constexpr std::size_t kAtOnce = 4;
    struct Running {
        pid_t pid;
        int pipe;
        Nanoseconds at;
    };
    std::vector<Running> running_;
    QuietHeadless script_;
    std::vector<Cut> cuts_;
    bool copyDirectory_;
    std::size_t next_ = 0;
    Nanoseconds scriptDue_ = 0;
    bool child_ = false;
    int pipe_ = -1;
    Nanoseconds closeAt_ = 0;
    fs::path ownDirectory_;
};

const std::string kStop = " Abbruch durch interne Prozedur      Stopped by internal procedure";
const std::string kFaultLine = " Laufzeitfehler / Runtime error     Adresse: ";

// Whether the console and the text screen end with the closing lines of an
// end with `code`, written once and whole.
std::string CheckClosingLines(const machine::Machine& pc, const std::string& console, int code) {
    std::vector<std::string> closing = {"ZIFRON"};
    if (code > 0) {
        closing.push_back(" Exitcode:" + std::to_string(code));
        closing.push_back(code == 100 ? kFaultLine + "708:1" : kStop);
    }
    // Ended before its start-up was done, the program has written nothing.
    if (console.empty() && code == 255) return {};
    std::string block = "\r\n";
    for (const auto& line : closing) block += line + "\r\n";
    if (console.find("\r\nZIFRON\r\n") != console.rfind("\r\nZIFRON\r\n")) return "closing lines written twice";
    if (console.size() < block.size() || console.compare(console.size() - block.size(), block.size(), block) != 0) {
        return "the console does not end with the closing lines: ..." +
               console.substr(console.size() - std::min<std::size_t>(console.size(), 160));
    }
    // A break that was acted on wrote its ^C whole, just before them.
    if (const auto caret = console.find("^C");
        caret != std::string::npos && caret + 4 + block.size() != console.size()) {
        return "the ^C of the break is not whole before the closing lines";
    }
    if (!pc.Video().InTextMode()) return "the run ended out of text mode";
    int row = machine::TextScreen::kRows - 1;
    while (row >= 0 && pc.Video().Text().Row(row) != "ZIFRON") --row;
    if (row < 0) return "no closing lines on the text screen";
    for (std::size_t i = 0; i < closing.size(); ++i, ++row) {
        if (row >= machine::TextScreen::kRows || pc.Video().Text().Row(row) != closing[i]) {
            return "the text screen lacks the closing line '" + closing[i] + "'";
        }
    }
    for (; row < machine::TextScreen::kRows; ++row) {
        if (!pc.Video().Text().Row(row).empty()) return "text below the closing lines";
    }
    return {};
}

// The run of `script` in `directory`, ended at each of `instants` in `way`;
// the last ending is the run's own.
#if defined(__SANITIZE_ADDRESS__)
// A fork of a process under AddressSanitizer copies its shadow's page tables
// and costs some ten times as much: there, every eleventh cut is tried.
constexpr std::size_t kCutStride = 11;
#else
constexpr std::size_t kCutStride = 1;
#endif

std::vector<Ending> Sweep(const fs::path& directory, const std::string& script, std::vector<Cut> all,
                          bool childrenWrite = false) {
    std::vector<Cut> cuts;
    for (std::size_t i = 0; i < all.size(); i += kCutStride) cuts.push_back(all[i]);
    const fs::path before = fs::current_path();
    fs::current_path(directory);
    std::istringstream in(script);
    SweepHost host(&in, std::move(cuts), childrenWrite);
    std::vector<Ending> endings;
    {
        machine::Machine pc(machine::Settings{}, &host);
        machine::UseMachine use(pc);
        int code = -1;
        std::string fault;
        try {
            code = frame::RunProgram(7);
            fault = CheckClosingLines(pc, host.Console(), code);
            // The list on disk is whole, however its save was cut short.
            if (const auto list = soak::ReadListFile(scores::kHighscoreFile); fault.empty() && list) {
                fault = soak::WholeListFault(*list);
            }
        } catch (const machine::ProgramEnd& end) {
            fault = "an end with code " + std::to_string(end.code) + " escaped the program";
        } catch (const std::exception& e) {
            fault = std::string("escaped the program: ") + e.what();
        }
        if (host.Child()) host.Report(code, fault);
        host.ReapAll();
        endings = host.endings;
        endings.push_back({pc.Now(), code, fault});
    }
    fs::current_path(before);
    return endings;
}

// Every millisecond from `from` to `to`, in `way`.
std::vector<Cut> EveryMillisecond(int from, int to, Way way) {
    std::vector<Cut> cuts;
    for (int ms = from; ms <= to; ++ms) cuts.push_back({ms * kMillisecond, way});
    return cuts;
}

// Every ending sound; the codes are 255 (the end from outside) up to some
// instant and the run's own code from there on, which ends every later run
// in the same way.
void ExpectSoundEndings(const std::vector<Ending>& endings, int ownCode, const std::string& what) {
    ASSERT_FALSE(endings.empty());
    bool own = false;
    int faults = 0;
    for (const Ending& e : endings) {
        if (!e.fault.empty() && ++faults <= 5) {
            ADD_FAILURE() << what << ", ended at " << e.at / kMillisecond << " ms (code " << e.code << "): " << e.fault;
        }
        if (e.code == ownCode && ownCode != 255) own = true;
        if (e.code != 255 && e.code != ownCode) ADD_FAILURE() << what << ": exit code " << e.code;
        if (own && e.code != ownCode) {
            ADD_FAILURE() << what << ": code 255 at " << e.at / kMillisecond << " ms after the program's own end";
        }
    }
    EXPECT_EQ(endings.back().code, ownCode) << what;
}

struct PictureSet {
    const char* name;
    int ownCode;  // how the run ends by itself in its first seconds
    void (*spoil)(const fs::path& directory);
};

void Keep(const fs::path&) {}
void CutShort(const fs::path& d) { fs::resize_file(d / "slug4d.ico", 100); }
void Missing(const fs::path& d) { fs::remove(d / "mouse5.ico"); }
void WrongSize(const fs::path& d) {
    std::fstream file(d / "no3d.ico", std::ios::in | std::ios::out | std::ios::binary);
    file.put(44);
}

const PictureSet kSets[] = {
    {"good pictures", 255, Keep},
    {"slug4d.ico cut short", 100, CutShort},
    {"mouse5.ico missing", 1, Missing},
    {"no3d.ico of a wrong size", 1, WrongSize},
};

// --- a game and its name entry, played once to make the script (support/game_player.h)

// A game played by the script to its end, the name typed and the list saved:
// the window closed every 25 ms of the game, and every 5 ms from its last
// move to the list shown after the name (the ranking, the name entry, the
// save). Where a cut falls in a save, the file must still be a whole list.
TEST(EveryEnd, ClosedDuringAGameAndItsNameEntry) {
    testing_support::PlayDirectory dir;
    std::string script;
    Nanoseconds overAt = 0;
    {
        const fs::path before = fs::current_path();
        fs::current_path(dir.Path());
        Player player;
        machine::Machine pc(machine::Settings{}, &player);
        machine::UseMachine use(pc);
        EXPECT_EQ(frame::RunProgram(7), 0);
        fs::current_path(before);
        ASSERT_FALSE(player.stuck) << "no line hits a target: another seed is needed";
        script = player.Script();
        overAt = player.overAt;
        const auto list = soak::ReadListFile(dir.Path() / scores::kHighscoreFile);
        ASSERT_TRUE(list && std::string(list->begin(), list->end()).find("SWEEP") != std::string::npos)
            << "the game did not reach the name entry";
        fs::remove(dir.Path() / scores::kHighscoreFile);
    }
    std::vector<Cut> cuts;
    for (Nanoseconds at = 1500 * kMillisecond; at < overAt; at += 25 * kMillisecond) cuts.push_back({at, Way::Close});
    for (Nanoseconds at = overAt; at < overAt + 9000 * kMillisecond; at += 5 * kMillisecond) {
        cuts.push_back({at, Way::Close});
    }
    const auto endings = Sweep(dir.Path(), script, cuts, true);
    ExpectSoundEndings(endings, 0, "a game");
    EXPECT_EQ(endings.size(), (cuts.size() + kCutStride - 1) / kCutStride + 1);
}

// A closed window (or the end of the script, or a quit: the same request)
// at every millisecond of the first three seconds: loading, graphics, the
// title screen drawn and polling.
TEST(EveryEnd, ClosedAtEveryMillisecondOfTheFirstSeconds) {
    for (const PictureSet& set : kSets) {
        testing_support::PlayDirectory dir;
        set.spoil(dir.Path());
        ExpectSoundEndings(Sweep(dir.Path(), "wait 3000\n", EveryMillisecond(0, 3000, Way::Close)), set.ownCode,
                           set.name);
    }
}

// A break is acted on while the console works, up to the graphics screen: at
// every millisecond of that, a break with the window closed at once or a
// little later, taking turns.
TEST(EveryEnd, BreakAtEveryMillisecondOfTheTextPhase) {
    for (const PictureSet& set : kSets) {
        testing_support::PlayDirectory dir;
        set.spoil(dir.Path());
        std::vector<Cut> cuts;
        for (int ms = 0; ms <= 1200; ++ms)
            cuts.push_back({ms * kMillisecond, ms % 2 ? Way::Break : Way::BreakAndClose});
        ExpectSoundEndings(Sweep(dir.Path(), "wait 1300\n", cuts), set.ownCode, set.name + std::string(", break"));
    }
}

// The same through the real binary, at the instants around the fault of a
// picture cut short: the end asked for while the loader reads the file gives
// way to the fault, which ends the run first.
TEST(EveryEnd, TheBinaryAroundAReadFault) {
    testing_support::PlayDirectory dir;
    CutShort(dir.Path());
    struct Case {
        const char* script;
        int code;
        std::string last;
    };
    for (const Case& c :
         {Case{"wait 620\n", 255, kStop}, Case{"wait 628\n", 100, kFaultLine + "708:1"},
          Case{"wait 629\n", 100, kFaultLine + "708:1"}, Case{"wait 629\nquit\n", 100, kFaultLine + "708:1"},
          Case{"wait 300\nbreak\nwait 50\n", 255, kStop}}) {
        const auto run = testing_support::RunZifron(dir.Path(), c.script);
        EXPECT_EQ(run.exitCode, c.code) << c.script;
        const auto lines = testing_support::Lines(run.out);
        ASSERT_GE(lines.size(), 3u) << c.script;
        EXPECT_EQ(lines[lines.size() - 3], "ZIFRON") << c.script;
        EXPECT_EQ(lines.back(), c.last) << c.script;
        EXPECT_EQ(run.err, "") << c.script;
        if (std::string(c.script).find("break") != std::string::npos) {
            EXPECT_NE(run.out.find("^C\n\nZIFRON\n"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
