// The keyboard BIOS: the type-ahead buffer of (scan code, character) pairs and
// the Ctrl-Break flag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace machine {

struct KeyStroke {
    std::uint8_t scanCode = 0;
    std::uint8_t character = 0;
};

class Keyboard {
public:
    static constexpr int kBufferSize = 16;

    // A key as the keyboard interrupt stores it; one that does not fit is dropped.
    bool Press(KeyStroke key);
    // Ctrl-Break: the BIOS raises the break flag and stores an empty key, so
    // that a waiting console read wakes up and notices it.
    void Break();

    [[nodiscard]] bool HasKey() const { return count_ > 0; }
    [[nodiscard]] std::optional<KeyStroke> Peek() const;
    std::optional<KeyStroke> Take();

    [[nodiscard]] bool BreakFlag() const { return breakFlag_; }
    void ClearBreakFlag() { breakFlag_ = false; }
    [[nodiscard]] int Count() const { return count_; }

private:
    std::array<KeyStroke, kBufferSize> buffer_{};
    int head_ = 0;
    int count_ = 0;
    bool breakFlag_ = false;
};

}  // namespace machine
