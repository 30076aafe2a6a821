/*
 * Holds waiting keys in a ring that Press fills at the tail and Take empties at the head, with the
 * break flag kept beside it.
 */
#include "machine/keyboard.h"

namespace machine {

bool Keyboard::Press(KeyStroke key) {
    if (count_ == kBufferSize) return false;
    // With head_ 14 and count_ 3 the free slot is 1.
    buffer_[(head_ + count_) % kBufferSize] = key;
    ++count_;
    return true;
}

void Keyboard::Break() {
    breakFlag_ = true;
    // If the buffer is full this key is dropped, but the flag stays raised.
    Press({0, 0});
}

std::optional<KeyStroke> Keyboard::Peek() const {
    if (count_ == 0) return std::nullopt;
    return buffer_[head_];
}

std::optional<KeyStroke> Keyboard::Take() {
    if (count_ == 0) return std::nullopt;
    const KeyStroke key = buffer_[head_];
    head_ = (head_ + 1) % kBufferSize;
    --count_;
    return key;
}

}  // namespace machine
