/*
 * Runs the adapter question and the program's exit handler on a simulated machine and compares the
 * console text, screen, cursor and exit code they leave. A test sets up the machine, schedules key
 * presses at given milliseconds and passes the code to run as a body. The end of the program
 * travels as a thrown ProgramEnd, which FinishProgram turns into the closing lines and the exit
 * code. The run state is global and outlives a machine, so it is reset for each new one.
 */
#include "frame/exit_handler.h"

#include <gtest/gtest.h>

#include "display/run_state.h"
#include "display/vga_driver.h"
#include "frame/run_state.h"
#include "runtime/run_state.h"
#include "support/recording_host.h"

namespace {

using testing_support::RecordingHost;

struct Frame {
    RecordingHost host;
    machine::Machine m{machine::Settings{}, &host};
    machine::UseMachine use{m};

    // This initializer takes the place of the default one written at `m`. The resets run in the
    // body, when `use` has already put the machine in place.
    explicit Frame(machine::Settings settings = {}) : m(settings, &host) {
        runtime::ResetRunState();
        frame::ResetRunState();
        display::ResetRunState();
    }

    // The start of a run up to the adapter check, then `body`; returns the exit code.
    template <typename Body>
    int Start(Body body) {
        try {
            // The order matters: the console may first switch the start mode, and the mode saved
            // next is the one the handler returns to. EndProgram throws as well, so a body that
            // simply returns ends by the same path as one that stops early.
            m.TextConsole().Start();
            display::SaveVideoMode();
            frame::InstallExitHandler();
            body();
            runtime::EndProgram(0);
        } catch (const machine::ProgramEnd& end) {
            return runtime::FinishProgram(end);
        }
    }
};

// The bytes \x84 and \x94 are ä and ö in code page 437. A hex escape takes in all hex digits that
// follow, so a letter from a to f after one would need the string split there.
constexpr const char* kWarning =
    "\r\n"
    "  ACHTUNG ! Dieses Programm l\x84uft nur auf VGA-Karten ( 640*480 Pixel/16 Farben )\r\n"
    "  Ihre Karte ist keine VGA-Karte oder konnte nicht identifiziert werden !\r\n"
    "  Wollen Sie das Programm trotzdem starten ?   J/N         Systemabsturz m\x94glich\r\n"
    "\r\n"
    "  ATTENTION ! This program only works with VGAs ( 640*480 pixel/16 colours )\r\n"
    "  Your adapter is no VGA or could not be identified !\r\n"
    "  Do you still want to start this program ?  Y/N           Abort possible\r\n";

TEST(AdapterCheck, VgaCodesSevenAndEightPassWithoutAQuestion) {
    for (const int code : {7, 8}) {
        machine::Settings s;
        s.displayCombinationCode = code;
        Frame run(s);
        run.Start([] { frame::CheckVgaAdapter(); });
        EXPECT_EQ(run.host.console, "\r\nVGA-KARTE GEFUNDEN   /   VGA-DETECTED\r\n\r\n\r\nZIFRON\r\n");
    }
}

TEST(AdapterCheck, OtherAdaptersAskAndAcceptLowerAndUpperCase) {
    struct Case {
        std::optional<int> code;
        char key;
        bool goesOn;
    };
    for (const Case c : {Case{4, 'n', false}, Case{4, 'N', false}, Case{std::nullopt, 'j', true}, Case{2, 'Y', true},
                         Case{4, 'y', true}}) {
        machine::Settings s;
        s.displayCombinationCode = c.code;
        Frame run(s);
        run.host.At(5, [](machine::Machine& m) { m.Keys().Press({0x1E, 'a'}); });  // ignored
        run.host.At(300, [&](machine::Machine& m) { m.Keys().Press({0, static_cast<std::uint8_t>(c.key)}); });
        // Refusing and going on both give exit code 0; this flag tells them apart, as a refusal
        // leaves CheckVgaAdapter without returning.
        bool wentOn = false;
        const int code = run.Start([&] {
            frame::CheckVgaAdapter();
            wentOn = true;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(wentOn, c.goesOn) << c.key;
        const std::string expected = std::string(kWarning) + (c.goesOn ? "\r\n" : "") + "\r\nZIFRON\r\n";
        EXPECT_EQ(run.host.console, expected) << c.key;
        EXPECT_GE(run.m.Now(), 300 * machine::kMillisecond);  // it kept waiting for an answer
    }
}

// Alt+F7 (scan code 6Eh, 'n') and Shift+F6 (59h, 'Y') have no character: no answer.
TEST(AdapterCheck, KeysWithoutACharacterAreNoAnswer) {
    for (const std::uint8_t scan : {std::uint8_t{0x6E}, std::uint8_t{0x59}}) {
        machine::Settings s;
        s.displayCombinationCode = 4;
        Frame run(s);
        run.host.At(5, [scan](machine::Machine& m) { m.Keys().Press({scan, 0}); });
        run.host.At(300, [](machine::Machine& m) { m.Keys().Press({0x15, 'y'}); });
        bool wentOn = false;
        const int code = run.Start([&] {
            frame::CheckVgaAdapter();
            wentOn = true;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(wentOn) << int{scan};
        // The time is what catches 59h taken for 'Y': the program would go on then too, but
        // already at 5 ms. Taking 6Eh for 'n' would leave wentOn false.
        EXPECT_GE(run.m.Now(), 300 * machine::kMillisecond) << int{scan};
        EXPECT_FALSE(run.m.Keys().HasKey());
    }
}

TEST(ExitHandler, NormalEndAfterGraphicsRestoresModeAndCursor) {
    machine::Settings s;
    s.startMode = 0x12;  // the console first switches to mode 3
    Frame run(s);
    const int code = run.Start([] {
        frame::CheckVgaAdapter();
        frame::SaveAndHideCursor();
        display::SetGraphicsMode();
        display::InitPalette();
    });
    EXPECT_EQ(code, 0);
    // Mode 3 and not the start mode 12h, because the mode was saved after the console had
    // switched.
    EXPECT_EQ(run.m.Video().Mode(), 3);
    EXPECT_EQ(run.m.Video().Text().Row(0), "");
    EXPECT_EQ(run.m.Video().Text().Row(1), "ZIFRON");
    EXPECT_EQ(run.m.Video().Text().Row(2), "");
    EXPECT_EQ(run.m.Video().CursorStart(), 6);
    EXPECT_EQ(run.m.Video().CursorEnd(), 7);
    EXPECT_EQ(runtime::installedExitRoutine, nullptr);
}

TEST(ExitHandler, ClosingLinesForEveryKindOfEnd) {
    struct Case {
        machine::ProgramEnd end;
        std::string lines;
    };
    const std::string stop = " Abbruch durch interne Prozedur      Stopped by internal procedure\r\n";
    // A fault address counts only with a code other than 0: with code 0 it adds nothing, with 100
    // it is printed in decimal in place of the line about the internal procedure.
    for (const Case& c : {
             Case{{0, std::nullopt}, "\r\nZIFRON\r\n"},
             Case{{0, machine::FaultAddress{1, 2}}, "\r\nZIFRON\r\n"},
             Case{{1, std::nullopt}, "\r\nZIFRON\r\n Exitcode:1\r\n" + stop},
             Case{{255, std::nullopt}, "\r\nZIFRON\r\n Exitcode:255\r\n" + stop},
             Case{{100, machine::FaultAddress{65535, 4660}},
                  "\r\nZIFRON\r\n Exitcode:100\r\n Laufzeitfehler / Runtime error     Adresse: 65535:4660\r\n"},
         }) {
        Frame run;
        const int code = run.Start([&] { throw c.end; });
        EXPECT_EQ(code, c.end.code);
        EXPECT_EQ(run.host.console, c.lines);
    }
}

TEST(ExitHandler, EndInTheMiddleOfALineBreaksItFirstAndLeavesTextModeAlone) {
    Frame run;
    run.Start([] {
        machine::pc().TextConsole().Write("loading");
        runtime::EndProgram(1);
    });
    EXPECT_EQ(run.m.Video().Text().Row(0), "loading");
    // The line break before the name ends the unfinished line, so the name lands on row 1. Row 0
    // survives because no mode is set again, which would clear the screen.
    EXPECT_EQ(run.m.Video().Text().Row(1), "ZIFRON");
    EXPECT_EQ(run.m.Video().Text().Row(2), " Exitcode:1");
}

TEST(ExitHandler, RunsOnceAndHandsOverToThePreviousRoutine) {
    // Static, so that the lambda can count without capturing; it is set to 0 again in case the
    // test is repeated in one process. The routine must be in place before InstallExitHandler,
    // which takes it over as its predecessor.
    static int previousRuns = 0;
    previousRuns = 0;
    Frame run;
    runtime::installedExitRoutine = [] { ++previousRuns; };
    try {
        display::SaveVideoMode();
        frame::InstallExitHandler();
        runtime::EndProgram(0);
    } catch (const machine::ProgramEnd& end) {
        runtime::FinishProgram(end);
    }
    EXPECT_EQ(previousRuns, 1);
    EXPECT_EQ(run.host.console, "\r\nZIFRON\r\n");
}

TEST(ExitHandler, UserBreakAtTheAdapterQuestion) {
    machine::Settings s;
    s.displayCombinationCode = 4;
    Frame run(s);
    run.host.At(100, [](machine::Machine& m) { m.Keys().Break(); });
    // The break passes through the handler like other ends: ^C, then the closing lines for code
    // 255.
    const int code = run.Start([] { frame::CheckVgaAdapter(); });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(run.host.console, std::string(kWarning) +
                                    "^C\r\n\r\nZIFRON\r\n Exitcode:255\r\n"
                                    " Abbruch durch interne Prozedur      Stopped by internal procedure\r\n");
}

}  // namespace
