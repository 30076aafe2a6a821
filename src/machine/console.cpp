/*
 * Writes text and reads keys through the machine's video and keyboard services. CheckBreak runs
 * before each write and on both sides of the wait for a key, and turns a pending Ctrl-Break into a
 * program end with code 255. ReadKey and KeyPressed share the scan code held back from a key
 * without a character.
 */
#include "machine/console.h"

#include "machine/machine.h"

namespace machine {

void Console::Start() {
    Registers r;
    r.ax = 0x0F00;
    machine_.Interrupt(0x10, r);
    if (!VideoBios::IsTextMode(r.al())) {
        r.ax = 0x0003;
        machine_.Interrupt(0x10, r);
    }
}

void Console::CheckBreak() {
    if (machine_.Ended() || !machine_.Keys().BreakFlag()) return;
    machine_.Keys().ClearBreakFlag();
    // Marks the program as ended first, so that the writes below pass through CheckBreak without
    // starting a second end.
    machine_.BeginEnd();
    Write("^C");
    WriteLine();
    machine_.Terminate(255);
}

void Console::Write(std::string_view cp437) {
    CheckBreak();
    for (const char c : cp437) {
        machine_.Spend(machine_.Costs().consoleCharacter);
        // In a graphics mode the character goes to the host alone.
        if (machine_.Video().InTextMode()) machine_.Video().Text().Put(static_cast<std::uint8_t>(c));
        machine_.EmitConsole(std::string_view(&c, 1));
    }
}

void Console::WriteLine(std::string_view cp437) {
    Write(cp437);
    Write("\r\n");
}

void Console::Clear() {
    machine_.Spend(machine_.Costs().videoBiosCall);
    machine_.Video().Text().Clear();
}

bool Console::KeyPressed() {
    if (pendingScanCode_) return true;
    Registers r;
    r.ax = 0x0100;
    machine_.Interrupt(0x16, r);
    return !r.zeroFlag;
}

std::uint8_t Console::ReadKey() {
    CheckBreak();
    if (pendingScanCode_) {
        const std::uint8_t scan = *pendingScanCode_;
        pendingScanCode_.reset();
        return scan;
    }
    Registers r;
    r.ax = 0x0000;
    machine_.Interrupt(0x16, r);
    // Ctrl-Break ends the wait with an empty key; this check acts on the break before that key is
    // returned.
    CheckBreak();
    if (r.al() == 0) pendingScanCode_ = r.ah();
    return r.al();
}

}  // namespace machine
