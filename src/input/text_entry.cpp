#include "input/text_entry.h"

#include <cstdint>
#include <limits>

#include "display/fonts.h"
#include "input/mouse_keyboard.h"
#include "machine/machine.h"

namespace input {
namespace {

constexpr std::size_t kMaxLine = 255;  // a short string holds no more
constexpr std::int16_t kBackspace = 8;
constexpr std::int16_t kEnter = 13;

}  // namespace

void ReadNameLine(std::string& line) {
    line.clear();
    bool entered = false;
    while (!entered) {
        // Keys typed before the call are taken like any other.
        if (!machine::pc().TextConsole().KeyPressed()) {
            // Until a host call brings a key, every pass is the same poll.
            machine::pc().RepeatEmptyKeyPolls(std::numeric_limits<std::int64_t>::max());
            continue;
        }
        std::int16_t code = ReadKeyCode();
        const int low = code & 0xFF;
        if (low >= 'a' && low <= 'z') code = static_cast<std::int16_t>(code - 32);
        if (code < 999) {
            if (code == kBackspace) {
                if (!line.empty()) line.pop_back();
            } else if (code == kEnter) {
                entered = true;
            } else if (line.size() < kMaxLine) {
                line += static_cast<char>(code);
            }
        }
        // The two blanks paint over a character just erased.
        display::DrawDoubleText(20, 150, 12, line + "  ");
    }
}

}  // namespace input
