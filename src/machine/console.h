// The runtime's text console: text written at the cursor, cleared screen,
// key-waiting test and key read, with Ctrl-Break acted on at the next read or
// write.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace machine {

class Machine;

class Console {
public:
    explicit Console(Machine& machine) : machine_(machine) {}

    // Switches to mode 3 unless the display is in a text mode already.
    void Start();
    void Write(std::string_view cp437);
    void WriteLine(std::string_view cp437 = {});
    void Clear();
    [[nodiscard]] bool KeyPressed();
    // Waits for a key; a key without a character gives 0, then its scan code.
    std::uint8_t ReadKey();

private:
    void CheckBreak();

    Machine& machine_;
    std::optional<std::uint8_t> pendingScanCode_;
};

}  // namespace machine
