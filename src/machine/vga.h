// The VGA card as the program drives it: four bit planes, the graphics
// controller in write mode 0 with Set/Reset and Bit Mask, latches, the DAC and
// the attribute controller's palette registers.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "machine/cost.h"

namespace machine {

namespace detail {

// Bit p of a 4-bit register as all eight bits of plane byte p.
constexpr std::uint32_t PlaneBytes(unsigned bits) {
    return ((bits & 1u) ? 0x000000FFu : 0u) | ((bits & 2u) ? 0x0000FF00u : 0u) | ((bits & 4u) ? 0x00FF0000u : 0u) |
           ((bits & 8u) ? 0xFF000000u : 0u);
}

// The same for every value of the register's four bits: one load a write.
inline constexpr std::array<std::uint32_t, 16> kPlaneBytes = [] {
    std::array<std::uint32_t, 16> table{};
    for (unsigned bits = 0; bits < 16; ++bits) table[bits] = PlaneBytes(bits);
    return table;
}();

}  // namespace detail

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;  // DAC units, 0..63
};

// A DAC component of six bits as eight, full scale kept: 63 becomes 255.
constexpr std::uint8_t Expand6To8(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }
// A colour as the 0xAABBGGRR word (R in the lowest byte, opaque) hosts are given.
constexpr std::uint32_t Rgba(Rgb c) {
    return 0xFF000000u | (std::uint32_t{Expand6To8(c.b)} << 16) | (std::uint32_t{Expand6To8(c.g)} << 8) |
           Expand6To8(c.r);
}

// The bits set in each byte value: std::popcount is a library call where the
// target has no instruction for it, and this counts a byte's changed pixels.
inline constexpr std::array<std::uint8_t, 256> kBitsSet = [] {
    std::array<std::uint8_t, 256> bits{};
    for (std::size_t i = 1; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(bits[i / 2] + (i & 1));
    return bits;
}();

class Vga {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kPlaneSize = 0x10000;
    static constexpr int kBytesPerRow = kWidth / 8;

    // `clock`: the machine time that a change is stamped with, read only then.
    explicit Vga(const Nanoseconds* clock = nullptr);

    // What a BIOS mode set does to the card: memory cleared, write mode 0,
    // no Set/Reset, all bits enabled, the default palette of a 16-colour mode.
    void ResetForMode();

    // The graphics controller's two ports take four of the six operations of
    // every pixel: they stay inline.
    void WritePort(std::uint16_t port, std::uint8_t value) {
        if (port == kGraphicsIndex) {
            graphicsIndex_ = value & 0x0Fu;
        } else if (port == kGraphicsData) {
            graphics_[graphicsIndex_] = value;
        } else {
            WriteOtherPort(port, value);
        }
    }
    std::uint8_t ReadPort(std::uint16_t port);

    // CPU access to segment A000h: the other two operations of every pixel.
    std::uint8_t ReadMemory(std::uint16_t offset) {
        latches_ = memory_[offset];
        return static_cast<std::uint8_t>(latches_ >> (8 * (graphics_[kReadMapSelect] & 3)));
    }
    void WriteMemory(std::uint16_t offset, std::uint8_t value) {
        const std::uint32_t result =
            WriteMode0(graphics_[kSetReset], graphics_[kEnableSetReset], graphics_[kBitMask], latches_, value);
        if (memory_[offset] != result) {
            memory_[offset] = result;
            ++version_;
            changedAt_ = *clock_;
            if (offset < kBytesPerRow * kHeight) ++rowVersion_[offset / kBytesPerRow];
        }
    }

    // The graphics controller's ports and the CPU's memory accesses for a
    // stretch in which nothing else reads the card: each does what it does
    // above, but the registers it uses, the latches and the count of changes
    // live in the burst (so in the host's registers) and reach the card when
    // the burst ends or before any other port's write. Changes are stamped
    // with the time the caller gives, which is the machine's at that access.
    class Burst {
    public:
        explicit Burst(Vga& card)
            : card_(card),
              index_(card.graphicsIndex_),
              setReset_(card.graphics_[kSetReset]),
              enableSetReset_(card.graphics_[kEnableSetReset]),
              readMap_(card.graphics_[kReadMapSelect]),
              bitMask_(card.graphics_[kBitMask]),
              latches_(card.latches_) {}
        ~Burst() {
            card_.graphicsIndex_ = index_;
            card_.graphics_[kSetReset] = setReset_;
            card_.graphics_[kEnableSetReset] = enableSetReset_;
            card_.graphics_[kReadMapSelect] = readMap_;
            card_.graphics_[kBitMask] = bitMask_;
            card_.latches_ = latches_;
            Settle();
        }
        Burst(const Burst&) = delete;
        Burst& operator=(const Burst&) = delete;

        void WritePort(std::uint16_t port, std::uint8_t value) {
            if (port == kGraphicsIndex) {
                index_ = value & 0x0Fu;
            } else if (port == kGraphicsData) {
                switch (index_) {
                case kSetReset: setReset_ = value; break;
                case kEnableSetReset: enableSetReset_ = value; break;
                case kReadMapSelect: readMap_ = value; break;
                case kBitMask: bitMask_ = value; break;
                default: card_.graphics_[index_] = value; break;  // none that this card acts on
                }
            } else {
                Settle();  // the port's own change comes after the burst's
                card_.WriteOtherPort(port, value);
            }
        }
        std::uint8_t ReadMemory(std::uint16_t offset) {
            latches_ = card_.memory_[offset];
            return static_cast<std::uint8_t>(latches_ >> (8 * (readMap_ & 3)));
        }
        void WriteMemory(std::uint16_t offset, std::uint8_t value, Nanoseconds now) {
            // With Set/Reset on for every plane, as nearly always, the value written does not count.
            const std::uint32_t result = (enableSetReset_ & 0x0Fu) == 0x0Fu
                                             ? WriteMode0(setReset_, 0x0F, bitMask_, latches_, 0)
                                             : WriteMode0(setReset_, enableSetReset_, bitMask_, latches_, value);
            std::uint32_t& planes = card_.memory_[offset];
            if (planes != result) {
                planes = result;
                ++changes_;
                changedAt_ = now;
                if (offset < kBytesPerRow * kHeight) ++card_.rowVersion_[offset / kBytesPerRow];
            }
        }

        // A pixel as the program puts it: its colour into Set/Reset and its bit
        // into the Bit Mask through the two ports, a latched read of its byte
        // and the byte written back.
        void Pixel(std::uint16_t offset, std::uint8_t colour, std::uint8_t bit, Nanoseconds now) {
            index_ = kBitMask;
            setReset_ = colour;
            bitMask_ = bit;
            WriteMemory(offset, ReadMemory(offset), now);
        }

        // Eight pixels of one byte, left to right (colours[0] on its top bit),
        // as Pixel puts them one after another, the first `pixel` after
        // `start` and each `pixel` after the one before.
        void Byte(std::uint16_t offset, const std::uint8_t* colours, Nanoseconds start, Nanoseconds pixel) {
            Pixels(offset, colours, 0, 8, start, pixel);
        }
        // The same for `count` pixels from the one on bit `first` (0 the
        // top bit) on, colours[i] for the i-th of them: each puts only its
        // own bit, so with Set/Reset on for every plane whether it changes the
        // byte depends on that bit as it was before them all.
        void Pixels(std::uint16_t offset, const std::uint8_t* colours, int first, int count, Nanoseconds start,
                    Nanoseconds pixel) {
            if ((enableSetReset_ & 0x0Fu) != 0x0Fu) {
                for (int i = 0; i < count; ++i) {
                    Pixel(offset, colours[i], static_cast<std::uint8_t>(0x80u >> (first + i)), start + (i + 1) * pixel);
                }
                return;
            }
            // Plane p of the pixels: bit p of each colour, gathered into one byte.
            std::uint64_t eight = 0;
            if (count == 8) {
                std::memcpy(&eight, colours, 8);
            } else {
                for (int i = 0; i < count; ++i) eight |= std::uint64_t{colours[i]} << (8 * (first + i));
            }
            std::uint32_t put = 0;
            for (unsigned p = 0; p < 4; ++p) {
                const std::uint64_t bits = (eight >> p) & 0x0101010101010101u;
                put |= static_cast<std::uint32_t>((bits * 0x8040201008040201u) >> 56) << (8 * p);
            }
            const auto mask = static_cast<std::uint32_t>((0xFFu >> first) & ~(0xFFu >> (first + count)));
            const std::uint32_t planesMask = mask * 0x01010101u;
            const std::uint32_t lastBit = (0x80u >> (first + count - 1)) * 0x01010101u;
            std::uint32_t& planes = card_.memory_[offset];
            const std::uint32_t before = planes;
            const std::uint32_t result = (before & ~planesMask) | (put & planesMask);
            const std::uint32_t differ = before ^ result;
            // The pixels whose bit changes in some plane; the first is the top bit.
            const auto changed = static_cast<unsigned>((differ | differ >> 8 | differ >> 16 | differ >> 24) & 0xFFu);
            latches_ = (result & ~lastBit) | (before & lastBit);  // the last pixel's read
            index_ = kBitMask;
            setReset_ = colours[count - 1];
            bitMask_ = 0x80u >> (first + count - 1);
            if (changed == 0) return;
            planes = result;
            const int changes = kBitsSet[changed];
            changes_ += static_cast<std::uint64_t>(changes);
            changedAt_ = start + (8 - std::countr_zero(changed) - first) * pixel;
            if (offset < kBytesPerRow * kHeight) {
                card_.rowVersion_[offset / kBytesPerRow] += static_cast<std::uint64_t>(changes);
            }
        }

        // A byte as operations of the burst, done once before over the byte as
        // it holds now, left it; Count counts `changes` of their pixels
        // changed in the row of the byte at `offset`.
        void Put(std::uint16_t offset, std::uint32_t planes) { card_.memory_[offset] = planes; }
        // Bytes one after another from `offset` on: the two words at a time
        // of the bytes of a row, the last two overlapping when their count is odd.
        void Put(std::uint16_t offset, std::span<const std::uint32_t> planes) {
            std::uint32_t* to = card_.memory_.data() + offset;
            const std::size_t n = planes.size();
            if (n < 2) {
                if (n == 1) *to = planes[0];
                return;
            }
            std::memcpy(to, planes.data(), 8);
            std::memcpy(to + n - 2, planes.data() + n - 2, 8);
            for (std::size_t k = 2; k + 2 < n; k += 2) std::memcpy(to + k, planes.data() + k, 8);  // over four
        }
        void Count(std::uint16_t offset, std::uint32_t changes) {
            changes_ += changes;
            if (offset < kBytesPerRow * kHeight) card_.rowVersion_[offset / kBytesPerRow] += changes;
        }
        // The time of the last change that Put counted.
        void Stamp(Nanoseconds at) { changedAt_ = at; }
        // The graphics controller's index, Set/Reset and Bit Mask and the
        // latches as those operations left them.
        void Leave(std::uint32_t index, std::uint32_t setReset, std::uint32_t bitMask, std::uint32_t latches) {
            index_ = index;
            setReset_ = setReset;
            bitMask_ = bitMask;
            latches_ = latches;
        }

    private:
        // The changes so far into the card's version and stamp.
        void Settle() {
            if (changes_ == 0) return;
            card_.version_ += changes_;
            card_.changedAt_ = changedAt_;
            changes_ = 0;
        }
        Vga& card_;
        std::uint32_t index_, setReset_, enableSetReset_, readMap_, bitMask_, latches_;
        std::uint64_t changes_ = 0;
        Nanoseconds changedAt_ = 0;
    };

    // What the display shows: the colour index of a pixel, taken straight from
    // the planes, and the RGB it comes out as through palette register and DAC.
    [[nodiscard]] std::uint8_t PixelIndex(int x, int y) const;
    [[nodiscard]] Rgb ShownColour(std::uint8_t index) const;
    [[nodiscard]] bool DisplayEnabled() const { return paletteAddressSource_; }

    // The 640 x 480 frame as 0xAABBGGRR words (R in the lowest byte), for hosts.
    void RenderRgba(std::span<std::uint32_t> out) const;
    // Only rows firstRow..lastRow of the frame in `out`, which holds the whole frame.
    void RenderRgbaRows(std::span<std::uint32_t> out, int firstRow, int lastRow) const;

    // Changes whenever something visible changes; hosts present only then.
    [[nodiscard]] std::uint64_t Version() const { return version_; }
    // The machine time of the last such change: a host that finds the picture
    // changed can tell whether its drawing has paused since.
    [[nodiscard]] Nanoseconds ChangedAt() const { return changedAt_; }
    // Changes when the pixels of a row change, or when every row does (a mode
    // set, the palette, the display switched on or off): so a host converts
    // only the rows that changed.
    [[nodiscard]] std::uint64_t RowVersion(int row) const { return rowVersion_[row] + allRowsVersion_; }

    // The planes of the 640 x 480 frame, a word for each byte offset (byte p
    // is plane p): for a host that converts them itself.
    [[nodiscard]] std::span<const std::uint32_t> FramePlanes() const {
        return {memory_.data(), static_cast<std::size_t>(kBytesPerRow * kHeight)};
    }

    // Whether the card holds all that it held when it was `earlier`, but for
    // the counts of changes and the time of the last.
    [[nodiscard]] bool SameButCounts(const Vga& earlier) const;
    // The counts of changes moved on `rounds` times as far as they moved since
    // `earlier`, and the last change `rounds` times `round` later: as that many
    // more rounds of the operations since `earlier`, each `round` long, leave them.
    void RepeatCounts(const Vga& earlier, std::int64_t rounds, Nanoseconds round);

    // What the card holds that its version does not count: registers,
    // indices and latches. With the same version and these, it holds the same.
    using Unseen = std::array<std::uint32_t, 24>;
    [[nodiscard]] Unseen UnseenState() const;

    [[nodiscard]] std::uint8_t DacRegister(int index, int component) const;
    [[nodiscard]] std::uint8_t PaletteRegister(int index) const { return attribute_[index & 0x1F]; }
    [[nodiscard]] std::uint8_t GraphicsRegister(int index) const {
        return static_cast<std::uint8_t>(graphics_[static_cast<std::size_t>(index & 0x0F)]);
    }

private:
    static constexpr std::uint16_t kGraphicsIndex = 0x3CE;
    static constexpr std::uint16_t kGraphicsData = 0x3CF;
    static constexpr int kSetReset = 0;
    static constexpr int kEnableSetReset = 1;
    static constexpr int kReadMapSelect = 4;
    static constexpr int kBitMask = 8;

    // What a CPU write in write mode 0 leaves in the four planes.
    static std::uint32_t WriteMode0(std::uint32_t setReset, std::uint32_t enableSetReset, std::uint32_t bitMask,
                                    std::uint32_t latches, std::uint8_t value) {
        const std::uint32_t enable = detail::kPlaneBytes[enableSetReset & 0x0Fu];
        const std::uint32_t data = (detail::kPlaneBytes[setReset & 0x0Fu] & enable) | (value * 0x01010101u & ~enable);
        const std::uint32_t mask = (bitMask & 0xFFu) * 0x01010101u;
        return (data & mask) | (latches & ~mask);
    }
    void WriteOtherPort(std::uint16_t port, std::uint8_t value);
    void Changed();  // something that every row shows

    // The four planes side by side: byte p of memory_[offset] is plane p, so
    // that a latch load or a write is one 32-bit access.
    std::array<std::uint32_t, kPlaneSize> memory_{};
    std::uint32_t latches_ = 0;
    // Registers of a byte each, kept in wider words: a store to them cannot
    // alias the machine clock, which then stays in a register across a pixel.
    std::array<std::uint32_t, 16> graphics_{};
    std::uint32_t graphicsIndex_ = 0;
    std::array<std::uint8_t, 0x20> attribute_{};
    std::uint8_t attributeIndex_ = 0;
    bool attributeFlipFlopData_ = false;
    bool paletteAddressSource_ = true;
    std::array<std::uint8_t, 256 * 3> dac_{};
    std::uint8_t dacWriteIndex_ = 0;
    std::uint8_t dacReadIndex_ = 0;
    int dacComponent_ = 0;
    int dacReadComponent_ = 0;
    static constexpr Nanoseconds kNoClock = 0;
    const Nanoseconds* clock_;
    std::uint64_t version_ = 0;
    Nanoseconds changedAt_ = 0;
    std::array<std::uint64_t, kHeight> rowVersion_{};
    std::uint64_t allRowsVersion_ = 0;
};

}  // namespace machine
