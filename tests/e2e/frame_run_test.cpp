// Whole runs of the real binary: what a user sees on the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/run_zifron.h"

namespace {

using testing_support::Lines;
using testing_support::PlayDirectory;
using testing_support::RunZifron;

// The text starts with an empty line because the program begins with a line break. Tests append
// the lines that should follow and compare the whole output, so extra lines fail too.
const std::vector<std::string> kWarning = {
    "",
    "  ACHTUNG ! Dieses Programm läuft nur auf VGA-Karten ( 640*480 Pixel/16 Farben )",
    "  Ihre Karte ist keine VGA-Karte oder konnte nicht identifiziert werden !",
    "  Wollen Sie das Programm trotzdem starten ?   J/N         Systemabsturz möglich",
    "",
    "  ATTENTION ! This program only works with VGAs ( 640*480 pixel/16 colours )",
    "  Your adapter is no VGA or could not be identified !",
    "  Do you still want to start this program ?  Y/N           Abort possible",
};
const std::string kStop = " Abbruch durch interne Prozedur      Stopped by internal procedure";

TEST(Run, AnswerNoAtTheAdapterCheck) {
    PlayDirectory dir;
    const auto run = RunZifron(dir.Path(), "key n\n", {"--adapter", "4"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> expected = kWarning;
    // A refusal is a normal end: exit code 0 and the name alone, without the "Exitcode" and stop
    // lines that the break test expects.
    expected.insert(expected.end(), {"", "ZIFRON"});
    EXPECT_EQ(Lines(run.out), expected);
}

TEST(Run, AnswerYesGoesOnAndAVgaIsNotAsked) {
    PlayDirectory dir;
    const auto yes = RunZifron(dir.Path(), "key y\nwait 1000\n", {"--adapter", "4"});
    auto lines = Lines(yes.out);
    // An ASSERT, because the two lines below would otherwise index past the end of a short output.
    ASSERT_GT(lines.size(), kWarning.size() + 2);
    EXPECT_EQ(lines[kWarning.size()], "");
    EXPECT_EQ(lines[kWarning.size() + 1], "no0d.ico :loading");

    // With adapter 8 the first lines are the detection message and the loading line, so no
    // question was asked although the script presses no key.
    const auto vga = RunZifron(dir.Path(), "wait 1000\n", {"--adapter", "8"});
    lines = Lines(vga.out);
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "VGA-KARTE GEFUNDEN   /   VGA-DETECTED");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "no0d.ico :loading");
}

TEST(Run, EndAfterGraphicsLeavesTheBannerOnACleanTextScreen) {
    PlayDirectory dir;
    // The run is ended from the script after two seconds, and the text screen left behind is
    // written to a file in the play directory.
    const auto run = RunZifron(dir.Path(), "wait 2000\nquit\n", {"--start-mode", "12", "--text-screen", "screen.txt"});
    EXPECT_EQ(run.exitCode, 255);
    const auto screen = Lines(dir.Read("screen.txt"));
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[0], "");
    EXPECT_EQ(screen[1], "ZIFRON");
    EXPECT_EQ(screen[2], " Exitcode:255");
    EXPECT_EQ(screen[3], kStop);
    // The remaining rows of the 25 must be empty, so nothing of the earlier screen may stay below
    // the banner.
    for (std::size_t row = 4; row < screen.size(); ++row) EXPECT_EQ(screen[row], "") << row;
}

TEST(Run, BreakWhileTheConsoleWaitsForAKey) {
    PlayDirectory dir;
    // The script gives no answer, so the break arrives while the question is still open. It is
    // echoed as ^C, and the closing lines follow with code 255.
    const auto run = RunZifron(dir.Path(), "wait 500\nbreak\nwait 500\n", {"--adapter", "4"});
    EXPECT_EQ(run.exitCode, 255);
    std::vector<std::string> expected = kWarning;
    expected.insert(expected.end(), {"^C", "", "ZIFRON", " Exitcode:255", kStop});
    EXPECT_EQ(Lines(run.out), expected);
}

TEST(Run, BadScriptLineEndsTheRunWithItsLineNumber) {
    PlayDirectory dir;
    const auto run = RunZifron(dir.Path(), "wait 10\n\njump 3\n", {"--adapter", "4"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("script line 3: unknown command 'jump'"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("ZIFRON\n Exitcode:2\n"), std::string::npos) << run.out;
}

TEST(Run, AScriptOverBeforeTheProgramStartedSaysSo) {
    PlayDirectory dir;
    const std::string said = "zifron: the script ended before the program had started\n";
    // These scripts let no time pass: they are empty, a comment, an immediate end or a wait of 0.
    // The program has then written nothing, and the message goes to the error output instead.
    for (const char* script : {"", "# nothing\n", "quit\n", "wait 0\n"}) {
        const auto run = RunZifron(dir.Path(), script);
        EXPECT_EQ(run.exitCode, 255) << script;
        EXPECT_EQ(run.out, "") << script;
        EXPECT_EQ(run.err, said) << script;
    }
    // Once the program has written a line, its closing lines tell the end.
    const auto started = RunZifron(dir.Path(), "wait 5\n");
    EXPECT_EQ(started.exitCode, 255);
    EXPECT_NE(started.out.find("ZIFRON\n Exitcode:255\n"), std::string::npos) << started.out;
    EXPECT_EQ(started.err, "");
}

TEST(Run, BadCommandLineStopsBeforeTheProgramStarts) {
    PlayDirectory dir;
    struct Case {
        std::vector<std::string> args;
        bool usage;  // a command line that does not parse shows how it goes
    };
    for (const Case& c : {Case{{"--bogus"}, true}, Case{{"--seed", "x"}, true}, Case{{"extra"}, true},
                          Case{{"--json"}, true}, Case{{"--state", "/nonexistent/dir/state"}, false}}) {
        const auto run = RunZifron(dir.Path(), "", c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args[0];
        EXPECT_EQ(run.out, "") << c.args[0];
        EXPECT_NE(run.err, "") << c.args[0];
        EXPECT_EQ(run.err.find("usage: zifron [options]\n") != std::string::npos, c.usage) << c.args[0];
    }
}

TEST(Run, SameScriptSeedAndClockGiveTheSameOutput) {
    PlayDirectory dir;
    const std::string script = "wait 1500\nstate\nwait 700\nstate\n";
    const auto a = RunZifron(dir.Path(), script, {"--seed", "5"});
    const auto b = RunZifron(dir.Path(), script, {"--seed", "5"});
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    // Two state commands give two lines, so the equality above can't hold merely because both
    // outputs are empty.
    EXPECT_EQ(Lines(a.err).size(), 2u);
}

// Another program drives a run through a pipe: each state line comes as soon as it is asked for.
TEST(Run, StateLinesAnswerThroughAPipeAtOnce) {
    // Index 0 of each pipe is the reading end and index 1 the writing end.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    PlayDirectory dir;
    const pid_t child = fork();
    if (child == 0) {
        // The child leaves with _exit on failure, so that the copy of the test program made by
        // fork doesn't go on running tests.
        if (chdir(dir.Path().c_str()) != 0) _exit(127);
        dup2(toChild[0], 0);
        // The state lines are read from the error output; the normal output goes to /dev/null and
        // can't mix with them.
        dup2(fromChild[1], 2);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        // If the child kept this writing end, its own input would never come to an end.
        close(toChild[1]);
        close(fromChild[0]);
        execl(ZIFRON_BINARY, ZIFRON_BINARY, "--headless", "--script", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    // The parent gives up its copy of the writing end, so that readLine sees the end of the pipe
    // if the child exits early.
    close(fromChild[1]);
    // Waits up to ten seconds for each byte. On a timeout or the end of the pipe it returns what
    // it has, so a missing answer fails the comparison instead of hanging the test.
    auto readLine = [&] {
        std::string line;
        char c = 0;
        pollfd p{fromChild[0], POLLIN, 0};
        while (poll(&p, 1, 10'000) > 0 && read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    // Returns nothing because ASSERT_EQ leaves its function with a plain return. A failed write
    // therefore ends just this call, not the test.
    auto send = [&](const std::string& text) {
        ASSERT_EQ(write(toChild[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    send("wait 200\nstate\n");
    // Read before anything more is sent: an answer held back until the input ends would time out
    // here.
    const std::string first = readLine();
    EXPECT_EQ(first.rfind("{\"t\":200,", 0), 0u) << first;
    send("wait 300\nstate\n");
    const std::string second = readLine();
    // Script time adds up over the waits: 200 + 300 = 500, however long the parent took between
    // them.
    EXPECT_EQ(second.rfind("{\"t\":500,", 0), 0u) << second;
    send("quit\n");
    close(toChild[1]);
    int status = 0;
    // Collects the child after "quit" and the closed pipe have told it to end.
    waitpid(child, &status, 0);
    close(fromChild[0]);
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
