#include "machine/vga.h"

#include <algorithm>
#include <cstring>

namespace machine {
namespace {

constexpr std::uint16_t kAttribute = 0x3C0;
constexpr std::uint16_t kAttributeRead = 0x3C1;
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kInputStatus = 0x3DA;

// The palette registers a 16-colour mode set programs (EGA compatible).
constexpr std::array<std::uint8_t, 16> kModePalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// DAC entry k of the 64-colour table a 16-colour mode set loads: bits 0-2 are
// blue, green, red at two thirds, bits 3-5 the same at one third.
constexpr std::uint8_t EgaComponent(int k, int high, int low) {
    // Both bits together give 63, the six-bit maximum. Entry 0x14, which palette register 6
    // selects, has bits 2 and 4 set: red 42, green 21, blue 0.
    return static_cast<std::uint8_t>(((k >> high) & 1) * 42 + ((k >> low) & 1) * 21);
}

}  // namespace

// clock_ must be set first, because ResetForMode ends in Changed, which reads through it; a
// caller's clock has to outlive the card's use of it.
Vga::Vga(const Nanoseconds* clock) : clock_(clock ? clock : &kNoClock) { ResetForMode(); }

bool Vga::SameButCounts(const Vga& earlier) const {
    // allRowsVersion_ is compared although it is a count, since RepeatCounts does not advance it:
    // a stretch that called Changed must not pass as repeatable.
    return memory_ == earlier.memory_ && latches_ == earlier.latches_ && graphics_ == earlier.graphics_ &&
           graphicsIndex_ == earlier.graphicsIndex_ && attribute_ == earlier.attribute_ &&
           attributeIndex_ == earlier.attributeIndex_ && attributeFlipFlopData_ == earlier.attributeFlipFlopData_ &&
           paletteAddressSource_ == earlier.paletteAddressSource_ && dac_ == earlier.dac_ &&
           dacWriteIndex_ == earlier.dacWriteIndex_ && dacReadIndex_ == earlier.dacReadIndex_ &&
           dacComponent_ == earlier.dacComponent_ && dacReadComponent_ == earlier.dacReadComponent_ &&
           allRowsVersion_ == earlier.allRowsVersion_;
}

Vga::Unseen Vga::UnseenState() const {
    Unseen unseen{latches_,
                  graphicsIndex_,
                  attributeIndex_,
                  attributeFlipFlopData_,
                  dacWriteIndex_,
                  dacReadIndex_,
                  static_cast<std::uint32_t>(dacComponent_),
                  static_cast<std::uint32_t>(dacReadComponent_)};
    std::copy(graphics_.begin(), graphics_.end(), unseen.begin() + 8);
    return unseen;
}

void Vga::RepeatCounts(const Vga& earlier, std::int64_t rounds, Nanoseconds round) {
    const auto times = static_cast<std::uint64_t>(rounds);
    // Taken before version_ moves, as the time stamp below depends on it too. A move from 10 to
    // 14, repeated for 3 rounds, adds 12 and gives 26.
    const std::uint64_t changes = version_ - earlier.version_;
    version_ += times * changes;
    for (std::size_t r = 0; r < rowVersion_.size(); ++r) {
        rowVersion_[r] += times * (rowVersion_[r] - earlier.rowVersion_[r]);
    }
    if (changes != 0) changedAt_ += rounds * round;
}

void Vga::Changed() {
    ++version_;
    changedAt_ = *clock_;
    ++allRowsVersion_;
}

void Vga::ResetForMode() {
    memory_.fill(0);
    latches_ = 0;
    graphics_.fill(0);
    // With a mask of 0 a CPU write would only put back the latches.
    graphics_[kBitMask] = 0xFF;
    graphicsIndex_ = 0;
    attribute_.fill(0);
    for (int i = 0; i < 16; ++i) attribute_[i] = kModePalette[i];
    attributeFlipFlopData_ = false;
    paletteAddressSource_ = true;
    dac_.fill(0);
    for (int k = 0; k < 64; ++k) {
        dac_[k * 3 + 0] = EgaComponent(k, 2, 5);
        dac_[k * 3 + 1] = EgaComponent(k, 1, 4);
        dac_[k * 3 + 2] = EgaComponent(k, 0, 3);
    }
    dacWriteIndex_ = dacReadIndex_ = 0;
    dacComponent_ = dacReadComponent_ = 0;
    Changed();
}

void Vga::WriteOtherPort(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case kAttribute:
        // One port takes index and data in turn, and the flip-flop tells which is due; reading the
        // input status port makes the next write an index.
        if (!attributeFlipFlopData_) {
            attributeIndex_ = value & 0x1F;
            const bool enabled = (value & 0x20) != 0;
            if (enabled != paletteAddressSource_) Changed();
            paletteAddressSource_ = enabled;
        } else {
            // Palette registers hold six bits.
            const std::uint8_t stored = attributeIndex_ < 16 ? (value & 0x3F) : value;
            if (attribute_[attributeIndex_] != stored) Changed();
            attribute_[attributeIndex_] = stored;
        }
        attributeFlipFlopData_ = !attributeFlipFlopData_;
        break;
    case kDacWriteIndex:
        dacWriteIndex_ = value;
        dacComponent_ = 0;
        break;
    case kDacReadIndex:
        dacReadIndex_ = value;
        dacReadComponent_ = 0;
        break;
    case kDacData: {
        // Three writes fill red, green and blue, then the index steps on by itself, so a whole
        // table loads after one index write. Being eight bits wide, the index wraps from 255 to 0.
        auto& slot = dac_[dacWriteIndex_ * 3 + dacComponent_];
        const std::uint8_t stored = value & 0x3F;
        if (slot != stored) Changed();
        slot = stored;
        if (++dacComponent_ == 3) {
            dacComponent_ = 0;
            ++dacWriteIndex_;
        }
        break;
    }
    default: break;  // ports the program never writes: no card behind them here
    }
}

std::uint8_t Vga::ReadPort(std::uint16_t port) {
    switch (port) {
    case kInputStatus: attributeFlipFlopData_ = false; return 0;
    case kGraphicsIndex: return static_cast<std::uint8_t>(graphicsIndex_);
    case kGraphicsData: return static_cast<std::uint8_t>(graphics_[graphicsIndex_]);
    case kAttribute: return static_cast<std::uint8_t>(attributeIndex_ | (paletteAddressSource_ ? 0x20 : 0));
    case kAttributeRead: return attribute_[attributeIndex_];
    case kDacData: {
        // Reads have an index and component of their own, so they leave a write sequence in
        // progress undisturbed.
        const std::uint8_t v = dac_[dacReadIndex_ * 3 + dacReadComponent_];
        if (++dacReadComponent_ == 3) {
            dacReadComponent_ = 0;
            ++dacReadIndex_;
        }
        return v;
    }
    default: return 0xFF;
    }
}

std::uint8_t Vga::PixelIndex(int x, int y) const {
    const std::uint32_t planes = memory_[x / 8 + kBytesPerRow * y];
    // The leftmost pixel is the top bit: x = 10 lies in byte 1 of its row, bit 5.
    const int bit = 7 - x % 8;
    std::uint8_t index = 0;
    for (int p = 0; p < 4; ++p) index |= static_cast<std::uint8_t>(((planes >> (8 * p + bit)) & 1) << p);
    return index;
}

Rgb Vga::ShownColour(std::uint8_t index) const {
    if (!paletteAddressSource_) return {};
    const int dacIndex = attribute_[index & 0x0F] & 0x3F;
    return {dac_[dacIndex * 3], dac_[dacIndex * 3 + 1], dac_[dacIndex * 3 + 2]};
}

std::uint8_t Vga::DacRegister(int index, int component) const { return dac_[(index & 0xFF) * 3 + component]; }

void Vga::RenderRgba(std::span<std::uint32_t> out) const { RenderRgbaRows(out, 0, kHeight - 1); }

void Vga::RenderRgbaRows(std::span<std::uint32_t> out, int firstRow, int lastRow) const {
    std::array<std::uint32_t, 16> lookup{};
    // Palette and DAC are resolved once per call for the 16 colours, not for each pixel.
    for (int i = 0; i < 16; ++i) lookup[i] = Rgba(ShownColour(static_cast<std::uint8_t>(i)));
    // Two neighbouring pixels at a time. Their key holds two bits of every
    // plane (plane p in bits 2p and 2p + 1, the left pixel's bit the higher);
    // pairs[key] is the two pixels, the left one first in memory.
    std::array<std::array<std::uint32_t, 2>, 256> pairs{};
    for (unsigned key = 0; key < 256; ++key) {
        unsigned left = 0, right = 0;
        for (unsigned p = 0; p < 4; ++p) {
            left |= ((key >> (2 * p + 1)) & 1u) << p;
            right |= ((key >> (2 * p)) & 1u) << p;
        }
        pairs[key] = {lookup[left], lookup[right]};
    }
    // The span is indexed as the whole frame, so rows outside the range keep what they had.
    std::uint32_t* pixel = out.data() + firstRow * kWidth;
    for (int offset = firstRow * kBytesPerRow; offset < (lastRow + 1) * kBytesPerRow; ++offset) {
        const std::uint32_t planes = memory_[offset];
        for (int pair = 0; pair < 4; ++pair, pixel += 2) {
            const std::uint32_t bits = (planes >> (6 - 2 * pair)) & 0x03030303u;
            // The shifts bring plane p's two bits from 8p down to 2p, and the mask drops the
            // copies above. A left pixel of 9 and a right one of 6 give key 0x96.
            const std::uint32_t key = (bits | bits >> 6 | bits >> 12 | bits >> 18) & 0xFFu;
            std::memcpy(pixel, pairs[key].data(), sizeof pairs[key]);
        }
    }
}

}  // namespace machine
