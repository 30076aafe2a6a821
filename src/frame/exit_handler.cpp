/*
 * Handles the text screen before and after the graphics: it checks for a VGA, hides the cursor,
 * and at the end restores mode and cursor and reports the exit code. ExitHandler hangs in
 * runtime::installedExitRoutine, while previousExitHandler keeps the routine it displaced.
 * RestoreCursor does nothing while savedCursorShape is empty, so an end before SaveAndHideCursor
 * leaves the cursor alone.
 */
#include "frame/exit_handler.h"

#include <string>

#include "display/vga_driver.h"

namespace frame {

runtime::ExitRoutine previousExitHandler = nullptr;
std::optional<CursorShape> savedCursorShape;

namespace {

machine::Console& Console() { return machine::pc().TextConsole(); }

void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
    machine::Registers r;
    r.ax = 0x0100;
    r.cx = static_cast<std::uint16_t>((startLine << 8) | endLine);
    machine::pc().Interrupt(0x10, r);
}

// Takes either case: 'J' is 74, and 74 + 32 is 'j'.
bool AnswerIs(std::uint8_t key, char upper) { return key == upper || key == upper + ('a' - 'A'); }

}  // namespace

// Call it once per run: a second call would save ExitHandler as its own predecessor.
void InstallExitHandler() {
    previousExitHandler = runtime::installedExitRoutine;
    runtime::installedExitRoutine = ExitHandler;
}

void CheckVgaAdapter() {
    auto& console = Console();
    console.WriteLine();
    machine::Registers r;
    r.ax = 0x1A00;
    machine::pc().Interrupt(0x10, r);
    // The BIOS answers 0x1A in AL if it knows this function; BL 7 and 8 are VGA with a monochrome
    // or colour display.
    if (r.al() == 0x1A && (r.bl() == 7 || r.bl() == 8)) {
        console.WriteLine("VGA-KARTE GEFUNDEN   /   VGA-DETECTED");
    } else {
        console.WriteLine("  ACHTUNG ! Dieses Programm l\x84uft nur auf VGA-Karten ( 640*480 Pixel/16 Farben )");
        console.WriteLine("  Ihre Karte ist keine VGA-Karte oder konnte nicht identifiziert werden !");
        console.WriteLine("  Wollen Sie das Programm trotzdem starten ?   J/N         Systemabsturz m\x94glich");
        console.WriteLine();
        console.WriteLine("  ATTENTION ! This program only works with VGAs ( 640*480 pixel/16 colours )");
        console.WriteLine("  Your adapter is no VGA or could not be identified !");
        console.WriteLine("  Do you still want to start this program ?  Y/N           Abort possible");
        std::uint8_t answer = ' ';
        while (!AnswerIs(answer, 'J') && !AnswerIs(answer, 'N') && !AnswerIs(answer, 'Y')) {
            answer = console.KeyPressed() ? console.ReadKey() : ' ';
            // A key without a character comes as 0 and then its scan code, which is no answer.
            if (answer == 0) {
                console.ReadKey();
                answer = ' ';
            }
        }
        // J and Y both go on.
        if (AnswerIs(answer, 'N')) runtime::EndProgram(0);
    }
    console.WriteLine();
}

void SaveAndHideCursor() {
    machine::Registers r;
    r.ax = 0x0300;
    r.bx = 0;
    machine::pc().Interrupt(0x10, r);
    savedCursorShape = CursorShape{r.ch(), r.cl()};
    // Bit 5 of the start line switches the cursor off, so CX is 0x2000.
    SetCursorShape(0x20, 0);
}

void RestoreCursor() {
    if (savedCursorShape) SetCursorShape(savedCursorShape->startLine, savedCursorShape->endLine);
}

void ExitHandler() {
    // Unhooks itself first, so from here on the installed routine is the earlier one.
    runtime::installedExitRoutine = previousExitHandler;
    // The mode switch comes first because it resets the cursor shape and can clear the screen,
    // which would undo the cursor and wipe the lines below.
    if (display::graphicsEntered) display::RestoreVideoMode();
    RestoreCursor();
    auto& console = Console();
    console.WriteLine();
    console.WriteLine("ZIFRON");
    if (runtime::exitCode > 0) {
        console.WriteLine(" Exitcode:" + std::to_string(runtime::exitCode));
        if (const auto& at = runtime::faultAddress) {
            console.WriteLine(" Laufzeitfehler / Runtime error     Adresse: " + std::to_string(at->offset) + ":" +
                              std::to_string(at->segment));
        } else {
            console.WriteLine(" Abbruch durch interne Prozedur      Stopped by internal procedure");
        }
    }
}

}  // namespace frame
