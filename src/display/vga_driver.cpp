#include "display/vga_driver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "machine/machine.h"

namespace display {

bool graphicsEntered = false;
std::uint8_t savedVideoMode = 3;

namespace {

constexpr std::uint16_t kGraphicsIndex = 0x3CE;
constexpr std::uint16_t kGraphicsData = 0x3CF;
constexpr std::uint16_t kVideoSegment = 0xA000;
constexpr std::uint8_t kSetReset = 0;
constexpr std::uint8_t kEnableSetReset = 1;
constexpr std::uint8_t kReadMapSelect = 4;
constexpr std::uint8_t kBitMask = 8;

struct PaletteEntry {
    std::uint8_t red, green, blue;
};

// Colours 1..15 of the program, in DAC units.
constexpr std::array<PaletteEntry, 15> kPalette = {{
    {0, 0, 0},     // 1 black
    {20, 20, 20},  // 2 dark grey
    {40, 40, 40},  // 3 light grey
    {63, 63, 63},  // 4 white
    {30, 0, 0},    // 5 dark red
    {55, 0, 0},    // 6 red
    {0, 30, 0},    // 7 dark green
    {0, 55, 0},    // 8 green
    {0, 0, 30},    // 9 dark blue
    {0, 0, 55},    // 10 blue
    {40, 40, 0},   // 11 olive
    {60, 60, 0},   // 12 yellow
    {40, 10, 60},  // 13 violet
    {60, 10, 40},  // 14 pink
    {40, 20, 5},   // 15 brown
}};

// On the machine, or on a quiet run of it.
template <class Bus>
inline void SetGraphicsRegister(Bus& bus, std::uint8_t index, std::uint8_t value) {
    bus.Out(kGraphicsIndex, index);
    bus.Out(kGraphicsData, value);
}

// A pixel's six operations: its colour into Set/Reset, its bit into the Bit
// Mask, its byte into the latches and written back.
template <class Bus>
[[gnu::always_inline]] inline void PixelOperations(Bus& bus, std::uint16_t address, std::uint8_t bit,
                                                   std::uint8_t colour) {
    SetGraphicsRegister(bus, kSetReset, colour);
    SetGraphicsRegister(bus, kBitMask, bit);
    const std::uint8_t latched = bus.ReadByte(kVideoSegment, address);
    bus.WriteByte(kVideoSegment, address, latched);
}

// The byte and the bit of a pixel on the screen.
std::uint16_t Address(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(x) / 8 + 80 * static_cast<unsigned>(y));
}
std::uint8_t Bit(std::int16_t x) { return static_cast<std::uint8_t>(0x80u >> (static_cast<unsigned>(x) % 8)); }

template <class Bus>
[[gnu::always_inline]] inline void PixelOperations(Bus& bus, std::int16_t x, std::int16_t y, std::uint8_t colour) {
    PixelOperations(bus, Address(x, y), Bit(x), colour);
}

// Lines go out in pieces of this many pixels.
constexpr std::size_t kLineChunk = 64;

bool OnScreen(std::int16_t x, std::int16_t y) { return x >= 0 && x <= 639 && y >= 0 && y <= 479; }

machine::Nanoseconds PixelCost(const machine::CostTable& cost) {
    return 4 * cost.portWrite + cost.videoRead + cost.videoWrite;
}

// Runs of pixels the program puts again unchanged, as a counter redrawn at
// every pass of a loop: once such a run changed nothing, the same run over
// bytes that still hold what they held then, with Enable Set/Reset and Read
// Map Select as they were, changes nothing again. It only takes its time, and
// leaves the registers and the latches as its last pixel does: that pixel
// alone is put.
class UnchangingRuns {
public:
    static constexpr std::size_t kShortest = 16;  // shorter runs cost less than looking them up

    bool PutAgain(machine::Machine& pc, std::span<const Pixel> pixels) {
        const machine::Vga& card = pc.Card();
        const Run* run = Find(pixels, Key(pixels));
        if (!run || run->enableSetReset != card.GraphicsRegister(kEnableSetReset) ||
            run->readMap != card.GraphicsRegister(kReadMapSelect)) {
            return false;
        }
        const std::span<const std::uint32_t> planes = card.FramePlanes();
        for (const auto& [address, held] : run->bytes) {
            if (planes[address] != held) return false;
        }
        machine::QuietRun quiet(pc);
        quiet.Spend(static_cast<machine::Nanoseconds>(run->onScreen - 1) * PixelCost(pc.Costs()));
        quiet.Pixel(Address(run->last.x, run->last.y), run->last.colour, Bit(run->last.x));
        return true;
    }

    // `pixels` just changed nothing.
    void Note(const machine::Vga& card, std::span<const Pixel> pixels) {
        if (std::none_of(pixels.begin(), pixels.end(), [](const Pixel& p) { return OnScreen(p.x, p.y); })) return;
        const std::uint64_t key = Key(pixels);
        Run* run = Find(pixels, key);
        if (!run) {
            // The slots are taken in turn: a screen's worth of tiles and glyphs drawn
            // again stays, and so do the counters and the pace marker between.
            if (runs_.size() < kRuns) {
                runs_.emplace_back();
            } else {
                Forget(next_);
            }
            run = &runs_[next_];
            run->pixels.assign(pixels.begin(), pixels.end());
            run->key = key;
            index_.emplace(key, static_cast<std::uint32_t>(next_));
            next_ = (next_ + 1) % kRuns;
        }
        run->enableSetReset = card.GraphicsRegister(kEnableSetReset);
        run->readMap = card.GraphicsRegister(kReadMapSelect);
        run->onScreen = 0;
        run->bytes.clear();
        const std::span<const std::uint32_t> planes = card.FramePlanes();
        for (const Pixel& p : pixels) {
            if (!OnScreen(p.x, p.y)) continue;
            ++run->onScreen;
            run->last = p;
            // A byte put again right after, or after one other (a double glyph goes back and
            // forth between two rows), is not listed twice.
            const std::uint16_t address = Address(p.x, p.y);
            const std::size_t n = run->bytes.size();
            if ((n == 0 || run->bytes[n - 1].first != address) && (n < 2 || run->bytes[n - 2].first != address)) {
                run->bytes.emplace_back(address, planes[address]);
            }
        }
    }

private:
    static constexpr std::size_t kRuns = 1024;

    struct Run {
        std::vector<Pixel> pixels;
        std::vector<std::pair<std::uint16_t, std::uint32_t>> bytes;  // each byte the run puts, as it holds
        std::uint8_t enableSetReset = 0, readMap = 0;
        int onScreen = 0;
        Pixel last{};
        std::uint64_t key = 0;
    };

    // Runs are told apart by their length and their first, middle and last
    // pixels; those alike are compared whole.
    static std::uint64_t Key(std::span<const Pixel> pixels) {
        std::uint64_t h = pixels.size();
        for (const Pixel& p : {pixels.front(), pixels[pixels.size() / 2], pixels.back()}) {
            const std::uint64_t packed = static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.x)) |
                                         static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.y)) << 16 |
                                         static_cast<std::uint64_t>(p.colour) << 32;
            h = (h ^ packed) * 0x9E3779B97F4A7C15u;
            h ^= h >> 29;
        }
        return h;
    }

    Run* Find(std::span<const Pixel> pixels, std::uint64_t key) {
        static_assert(std::has_unique_object_representations_v<Pixel>);
        const auto [from, to] = index_.equal_range(key);
        for (auto it = from; it != to; ++it) {
            Run& run = runs_[it->second];
            if (run.pixels.size() == pixels.size() &&
                std::memcmp(run.pixels.data(), pixels.data(), pixels.size_bytes()) == 0) {
                return &run;
            }
        }
        return nullptr;
    }

    void Forget(std::size_t slot) {
        const auto [from, to] = index_.equal_range(runs_[slot].key);
        for (auto it = from; it != to; ++it) {
            if (it->second == slot) {
                index_.erase(it);
                return;
            }
        }
    }

    std::vector<Run> runs_;
    std::size_t next_ = 0;
    std::unordered_multimap<std::uint64_t, std::uint32_t> index_;
};

UnchangingRuns unchangingRuns;

// The pixels' operations as one quiet run, once Machine::Quiet found nothing
// due within them. Out of line, and called from two places, so that in the
// page it stays a function of its own that cannot reach the host: the page's
// stack switching wraps every function that can in checks, loops and all.
[[gnu::noinline]] void QuietPixels(machine::Machine& pc, std::span<const Pixel> pixels) {
    const bool remembered = pixels.size() >= UnchangingRuns::kShortest;
    if (remembered && unchangingRuns.PutAgain(pc, pixels)) return;
    const std::uint64_t before = pc.Card().Version();
    {
        machine::QuietRun run(pc);
        for (const Pixel& p : pixels) {
            if (OnScreen(p.x, p.y)) run.Pixel(Address(p.x, p.y), p.colour, Bit(p.x));
        }
    }
    if (remembered && pc.Card().Version() == before) unchangingRuns.Note(pc.Card(), pixels);
}

// The bytes of a block, in the order its pixels go out, with its rows and
// columns off the screen left out, as each such pixel would be:
// put(address, k, first, pixels) for colours[k] on, `pixels` of them, from
// bit `first` (0 the top bit) of the byte at `address`.
template <class Put>
[[gnu::always_inline]] inline void ForEachByte(int x, int y, int width, int count, Put put) {
    if (width == 1) {  // a column, as a vertical line goes out: its byte 80 further on each row
        if (x < 0 || x > 639) return;
        const int top = std::max(0, -y), bottom = std::min(count, 480 - y);
        if (top >= bottom) return;
        std::uint16_t address = Address(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + top));
        const int first = x % 8;
        for (int r = top; r < bottom; ++r, address = static_cast<std::uint16_t>(address + 80))
            put(address, r, first, 1);
        return;
    }
    const int first = std::max(0, -x), end = std::min(width, 640 - x);
    for (int r = std::max(0, -y); r * width < count && y + r <= 479; ++r) {
        const int last = std::min(end, count - r * width);  // the last row may be short
        if (first >= last) continue;
        const int left = x + first;
        std::uint16_t address = Address(static_cast<std::int16_t>(left), static_cast<std::int16_t>(y + r));
        // A byte's pixels of the row at once, the whole byte or the part of it the row covers.
        for (int c = first, from = left % 8; c < last; from = 0, ++address) {
            const int pixels = std::min(8 - from, last - c);
            put(address, r * width + c, from, pixels);
            c += pixels;
        }
    }
}

// The same for a block, once Machine::Quiet found nothing due within it.
[[gnu::noinline]] void QuietBlock(machine::Machine& pc, int x, int y, int width,
                                  std::span<const std::uint8_t> colours) {
    machine::QuietRun run(pc);
    const std::uint8_t* at = colours.data();
    ForEachByte(x, y, width, static_cast<int>(colours.size()), [&](std::uint16_t address, int k, int from, int pixels) {
        if (width == 1) {
            run.Pixel(address, at[k], static_cast<std::uint8_t>(0x80u >> from));
        } else if (pixels == 8) {
            run.Byte(address, at + k);
        } else {
            run.Pixels(address, at + k, from, pixels);
        }
    });
}

// Rows of a block are a few bytes each: their words are gone through two at
// a time, the last two overlapping those before when their count is odd.
inline std::uint64_t TwoWords(const std::uint32_t* at) {
    std::uint64_t two = 0;
    std::memcpy(&two, at, sizeof two);
    return two;
}
inline bool SameWords(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    if (n < 2) return n == 0 || *a == *b;
    std::uint64_t differ = (TwoWords(a) ^ TwoWords(b)) | (TwoWords(a + n - 2) ^ TwoWords(b + n - 2));
    for (std::size_t k = 2; k + 2 < n; k += 2) differ |= TwoWords(a + k) ^ TwoWords(b + k);  // over four
    return differ == 0;
}

// Blocks drawn again over what they were drawn over before, as a prompt that
// blinks through its colours draws each glyph over itself in the colour
// before. With Set/Reset on for every plane what a row of a block leaves in
// its bytes depends only on its colours and what the bytes held: a row seen
// once over the same bytes puts back what it left then, with the same counts
// of changes, stamp, registers and latches, and takes its time. A block is
// kept from its second drawing on: lines are drawn once, glyphs again and
// again. Tests that compare with every pass done turn it off with folding.
class RedrawnBlocks {
public:
    // Bytes of one row of the screen, one after another: what one row of a
    // block puts. Small, as a glyph's rows are gone through each time it is drawn.
    struct Row {
        std::uint16_t address = 0, bytes = 0;
        std::uint16_t first = 0;  // where its bytes start in the block's before and after
        std::uint16_t changes = 0;
        std::int32_t time = 0, changedAfter = -1;  // from the row's start
    };
    // The graphics controller's index, Set/Reset and Bit Mask and the latches as a row left them.
    struct Left {
        std::uint32_t index = 0, setReset = 0, bitMask = 0, latches = 0;
    };
    struct Block {
        int x = 0, y = 0, width = 0;
        std::vector<std::uint8_t> colours;
        std::uint64_t shape = 0;  // that the caller named them by, or 0
        std::uint64_t key = 0;
        std::int32_t next = kNone;  // the block before it in its bucket
        std::vector<Row> rows;      // those on the screen; none until drawn a second time
        std::vector<Left> left;     // by each of them
        int top = 0;                // the block's row of the first of them
        // What the rows' bytes held and came to, row after row: a row's bytes
        // are next to each other on the screen, from its address on.
        std::vector<std::uint32_t> before, after;
        machine::Nanoseconds pixel = 0;  // the machine's cost of a pixel then: the rows' times are in it

        [[nodiscard]] bool Draws(int bx, int by, int bwidth, std::span<const std::uint8_t> c,
                                 std::uint64_t named) const {
            if (x != bx || y != by || width != bwidth || colours.size() != c.size()) return false;
            return named != 0 ? shape == named : std::memcmp(colours.data(), c.data(), c.size()) == 0;
        }
        // Whether the bytes of rows from..to hold what they held before it.
        // A row at a time, so that a variant seen over other bytes is left early.
        [[nodiscard]] bool Holds(std::span<const std::uint32_t> planes, const Row* from, const Row* to) const {
            for (const Row* row = from; row != to; ++row) {
                if (!SameWords(planes.data() + row->address, before.data() + row->first, row->bytes)) return false;
            }
            return true;
        }
        [[nodiscard]] bool Holds(std::span<const std::uint32_t> planes) const {
            return Holds(planes, rows.data(), rows.data() + rows.size());
        }
        // Its rows on the screen among lines first.. of the block, `count` of them.
        [[nodiscard]] std::pair<const Row*, const Row*> Lines(int first, int count) const {
            if (rows.empty()) return {nullptr, nullptr};
            const int size = static_cast<int>(rows.size());
            const int from = std::clamp(first - top, 0, size), to = std::clamp(first + count - top, 0, size);
            return {rows.data() + from, rows.data() + std::max(from, to)};
        }
    };
    // The blocks kept of these colours at this place: one for each set of bytes seen under it.
    using Variants = std::array<const Block*, 8>;

    RedrawnBlocks() {
        blocks_.reserve(kBlocks);
        buckets_.fill(kNone);
    }

    // Draws the block, or puts it back as it came out before.
    void Put(machine::Machine& pc, int x, int y, int width, std::span<const std::uint8_t> colours,
             std::uint64_t shape) {
        if (!SetResetOn(pc) || !machine::Rounds::folding) {
            QuietBlock(pc, x, y, width, colours);
            return;
        }
        const std::uint64_t key = Key(x, y, width, colours, shape);
        const std::span<const std::uint32_t> planes = pc.Card().FramePlanes();
        Block* seen = nullptr;
        std::size_t variants = 0;
        for (std::int32_t at = buckets_[key % kBuckets]; at != kNone;) {
            Block& block = blocks_[static_cast<std::size_t>(at)];
            at = block.next;
            if (block.key != key || !block.Draws(x, y, width, colours, shape)) continue;
            if (!block.rows.empty() && block.pixel == PixelCost(pc.Costs()) && block.Holds(planes)) {
                PutBack(pc, block, block.rows.data(), block.rows.data() + block.rows.size());
                return;
            }
            if (!seen) seen = &block;
            ++variants;
        }
        if (!seen) {
            Add(x, y, width, colours, shape, key);
            QuietBlock(pc, x, y, width, colours);
            return;
        }
        // The same block over other bytes (a blank between glyphs of changing
        // colours) is kept beside the others, up to a few.
        Block& into =
            seen->rows.empty() || variants >= Variants().size() ? *seen : Add(x, y, width, colours, shape, key);
        Record(pc, into, colours);
    }

    // The blocks kept of these colours here, for a block drawn row by row.
    Variants Find(const machine::Machine& pc, int x, int y, int width, std::span<const std::uint8_t> colours,
                  std::uint64_t shape) const {
        Variants found{};
        if (!SetResetOn(pc) || !machine::Rounds::folding) return found;
        std::size_t n = 0;
        const std::uint64_t key = Key(x, y, width, colours, shape);
        for (std::int32_t at = buckets_[key % kBuckets]; at != kNone && n < found.size();) {
            const Block& block = blocks_[static_cast<std::size_t>(at)];
            at = block.next;
            if (block.key == key && !block.rows.empty() && block.pixel == PixelCost(pc.Costs()) &&
                block.Draws(x, y, width, colours, shape)) {
                found[n++] = &block;
            }
        }
        return found;
    }

    // Puts rows `first` on, `count` of them, of a block found so back, if one
    // of them saw their bytes as they hold now.
    static bool PutRowsBack(machine::Machine& pc, const Variants& variants, int first, int count) {
        if (!variants[0] || !SetResetOn(pc)) return false;
        const std::span<const std::uint32_t> planes = pc.Card().FramePlanes();
        for (const Block* block : variants) {
            if (!block) break;
            const auto [from, to] = block->Lines(first, count);
            if (!block->Holds(planes, from, to)) continue;
            PutBack(pc, *block, from, to);
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kBlocks = 1024;
    static constexpr std::size_t kBuckets = 4 * kBlocks;
    static constexpr std::int32_t kNone = -1;

    static bool SetResetOn(const machine::Machine& pc) {
        return (pc.Card().GraphicsRegister(kEnableSetReset) & 0x0F) == 0x0F;
    }

    // Rows from..to of a block as they came out: their bytes, the last change
    // at its time from the first row's start, the registers as the last row
    // left them, and their time.
    static void PutBack(machine::Machine& pc, const Block& block, const Row* from, const Row* to) {
        if (from == to) return;
        machine::QuietRun run(pc);
        machine::Nanoseconds time = 0, changedAfter = -1;
        for (const Row* row = from; row != to; ++row) {
            run.Put(row->address, {block.after.data() + row->first, row->bytes});
            if (row->changes != 0) run.Count(row->address, row->changes);
            if (row->changedAfter >= 0) changedAfter = time + row->changedAfter;
            time += row->time;
        }
        if (changedAfter >= 0) run.Stamp(changedAfter);
        const Left& last = block.left[static_cast<std::size_t>(to - 1 - block.rows.data())];
        run.Leave(last.index, last.setReset, last.bitMask, last.latches);
        run.Spend(time);
    }

    // Draws the block row by row, as it would be drawn at once, noting what each row does.
    static void Record(machine::Machine& pc, Block& block, std::span<const std::uint8_t> colours) {
        const machine::Vga& card = pc.Card();
        const std::span<const std::uint32_t> planes = card.FramePlanes();
        block.pixel = PixelCost(pc.Costs());
        block.rows.clear();
        block.left.clear();
        block.before.clear();
        block.after.clear();
        bool fits = true;  // a row's time in its 32 bits: at the slowest speeds a wide row might not be
        const auto width = static_cast<std::size_t>(block.width);
        for (std::size_t top = 0; top < colours.size(); top += width) {
            const std::span<const std::uint8_t> line = colours.subspan(top, std::min(width, colours.size() - top));
            const int y = block.y + static_cast<int>(top / width);
            Row row{0, 0, static_cast<std::uint16_t>(block.before.size())};
            ForEachByte(block.x, y, block.width, static_cast<int>(line.size()),
                        [&](std::uint16_t address, int, int, int) {
                            if (row.bytes == 0) row.address = address;
                            ++row.bytes;
                            block.before.push_back(planes[address]);
                        });
            if (row.bytes == 0) continue;
            if (block.rows.empty()) block.top = static_cast<int>(top / width);
            const machine::Nanoseconds rowStart = pc.Now();
            const std::uint64_t version = card.Version();
            QuietBlock(pc, block.x, y, block.width, line);
            for (int b = 0; b < row.bytes; ++b) {
                block.after.push_back(planes[row.address + b]);
                const std::uint32_t differ = block.before[row.first + b] ^ block.after[row.first + b];
                row.changes = static_cast<std::uint16_t>(
                    row.changes + machine::kBitsSet[(differ | differ >> 8 | differ >> 16 | differ >> 24) & 0xFFu]);
            }
            const machine::Nanoseconds time = pc.Now() - rowStart;
            const machine::Nanoseconds changedAfter = card.Version() != version ? card.ChangedAt() - rowStart : -1;
            fits = fits && time <= std::numeric_limits<std::int32_t>::max();
            row.time = static_cast<std::int32_t>(time);
            row.changedAfter = static_cast<std::int32_t>(changedAfter);  // within the row, so no more than its time
            const machine::Vga::Unseen unseen = card.UnseenState();
            block.left.push_back(
                {unseen[1], card.GraphicsRegister(kSetReset), card.GraphicsRegister(kBitMask), unseen[0]});
            block.rows.push_back(row);
        }
        if (!fits) {  // drawn, but not kept
            block.rows.clear();
            block.left.clear();
        }
    }

    // The place and a few words of the colours spread over them: looked up
    // for every glyph, so it reads only a fifth or so of a large one. Blocks
    // with the same key are compared whole.
    static std::uint64_t Key(int x, int y, int width, std::span<const std::uint8_t> colours, std::uint64_t shape) {
        std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) |
                          static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 16 |
                          static_cast<std::uint64_t>(static_cast<std::uint16_t>(width)) << 32 |
                          static_cast<std::uint64_t>(colours.size()) << 48;
        const auto mix = [&h](std::uint64_t word) {
            h = (h ^ word) * 0x9E3779B97F4A7C15u;
            h ^= h >> 29;
        };
        const std::size_t n = colours.size();
        if (shape != 0) {  // named: the colours need not be read
            mix(shape);
            return h;
        }
        if (n < 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, colours.data(), n);
            mix(word);
            return h;
        }
        const std::size_t step = std::max<std::size_t>(8, n / 8);
        for (std::size_t k = 0; k + 8 <= n; k += step) {
            std::uint64_t word = 0;
            std::memcpy(&word, colours.data() + k, 8);
            mix(word);
        }
        std::uint64_t last = 0;
        std::memcpy(&last, colours.data() + n - 8, 8);
        mix(last);
        return h;
    }

    Block& Add(int x, int y, int width, std::span<const std::uint8_t> colours, std::uint64_t shape, std::uint64_t key) {
        // The slots are taken in turn, as UnchangingRuns takes its own.
        if (blocks_.size() < kBlocks) {
            blocks_.emplace_back();
        } else {
            std::int32_t* link = &buckets_[blocks_[next_].key % kBuckets];
            while (*link != static_cast<std::int32_t>(next_)) link = &blocks_[static_cast<std::size_t>(*link)].next;
            *link = blocks_[next_].next;
        }
        Block& block = blocks_[next_];
        block.x = x;
        block.y = y;
        block.width = width;
        block.colours.assign(colours.begin(), colours.end());
        block.shape = shape;
        block.key = key;
        block.rows.clear();
        std::int32_t& bucket = buckets_[key % kBuckets];
        block.next = bucket;
        bucket = static_cast<std::int32_t>(next_);
        next_ = (next_ + 1) % kBlocks;
        return block;
    }

    std::vector<Block> blocks_;  // never more than kBlocks: a block stays where it is
    std::size_t next_ = 0;
    // Each bucket's blocks chained through Block::next, the newest first.
    std::array<std::int32_t, kBuckets> buckets_{};
};

RedrawnBlocks redrawnBlocks;

}  // namespace

void SaveVideoMode() {
    graphicsEntered = false;
    machine::Registers r;
    r.ax = 0x0F00;
    machine::pc().Interrupt(0x10, r);
    savedVideoMode = r.al();
}

void RestoreVideoMode() {
    machine::Registers r;
    r.ax = savedVideoMode;
    machine::pc().Interrupt(0x10, r);
}

void SetGraphicsMode() {
    graphicsEntered = true;
    machine::Registers r;
    r.ax = 0x0012;
    machine::pc().Interrupt(0x10, r);
    SetGraphicsRegister(machine::pc(), kEnableSetReset, 0x0F);
}

void PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    if (!OnScreen(x, y)) return;
    auto& pc = machine::pc();
    // Nearly always nothing is due within a pixel's six operations.
    if (pc.Quiet(PixelCost(pc.Costs()))) {
        const Pixel one{x, y, colour};
        QuietPixels(pc, {&one, 1});
    } else {
        PixelOperations(pc, x, y, colour);
    }
}

void PutPixels(std::span<const Pixel> pixels) {
    auto& pc = machine::pc();
    if (pc.Quiet(static_cast<machine::Nanoseconds>(pixels.size()) * PixelCost(pc.Costs()))) {
        QuietPixels(pc, pixels);
    } else {
        for (const Pixel& p : pixels) PutPixel(p.x, p.y, p.colour);
    }
}

void PutPixelBlock(std::int16_t x, std::int16_t y, int width, std::span<const std::uint8_t> colours) {
    PutPixelBlock(x, y, width, colours, 0);
}

void PutPixelBlock(std::int16_t x, std::int16_t y, int width, std::span<const std::uint8_t> colours,
                   std::uint64_t shape) {
    if (width <= 0 || colours.empty()) return;
    auto& pc = machine::pc();
    const machine::Nanoseconds pixel = PixelCost(pc.Costs());
    if (pc.Quiet(static_cast<machine::Nanoseconds>(colours.size()) * pixel)) {
        if (width > 1 && colours.size() > static_cast<std::size_t>(width)) {  // lines are drawn once
            redrawnBlocks.Put(pc, x, y, width, colours, shape);
        } else {
            QuietBlock(pc, x, y, width, colours);
        }
        return;
    }
    // Something is due within the block: row by row, and pixel by pixel in
    // the row it falls in, as far as the pixels before it go quietly.
    const bool kept = width > 1 && colours.size() > static_cast<std::size_t>(width);
    const RedrawnBlocks::Variants variants =
        kept ? redrawnBlocks.Find(pc, x, y, width, colours, shape) : RedrawnBlocks::Variants{};
    const auto n = static_cast<std::size_t>(width);
    const auto lines = static_cast<int>((colours.size() + n - 1) / n);
    for (std::size_t top = 0; top < colours.size(); top += n) {
        const std::span<const std::uint8_t> row = colours.subspan(top, std::min(n, colours.size() - top));
        const auto py = static_cast<std::int16_t>(y + static_cast<int>(top / n));
        const int line = static_cast<int>(top / n);
        const machine::Nanoseconds rowCost = static_cast<machine::Nanoseconds>(n) * pixel;
        if (variants[0] && pc.Quiet(rowCost)) {
            // As many whole rows as surely go before the one due, at once.
            const int quiet =
                pc.Quiet(static_cast<machine::Nanoseconds>(lines - line) * rowCost)
                    ? lines - line
                    : static_cast<int>(std::min<machine::Nanoseconds>(lines - line, pc.QuietTime() / rowCost));
            if (RedrawnBlocks::PutRowsBack(pc, variants, line, quiet)) {
                top += static_cast<std::size_t>(quiet - 1) * n;
                continue;
            }
        }
        if (pc.Quiet(static_cast<machine::Nanoseconds>(row.size()) * pixel)) {
            if (!RedrawnBlocks::PutRowsBack(pc, variants, line, 1)) QuietBlock(pc, x, py, width, row);
            continue;
        }
        for (std::size_t c = 0; c < row.size();) {
            const int px = x + static_cast<int>(c);
            const auto rest = static_cast<machine::Nanoseconds>(row.size() - c);
            // Pixels all on the screen each take their time: those before the one due go at once.
            if (py >= 0 && py <= 479 && px >= 0 && px + rest <= 640) {
                const std::size_t quiet = pc.Quiet(rest * pixel)
                                              ? row.size() - c
                                              : static_cast<std::size_t>(std::min(rest, pc.QuietTime() / pixel));
                if (quiet > 0) {
                    QuietBlock(pc, px, py, static_cast<int>(quiet), row.subspan(c, quiet));
                    c += quiet;
                    continue;
                }
            }
            PutPixel(static_cast<std::int16_t>(px), py, row[c]);
            ++c;
        }
    }
}

std::uint8_t GetPixel(std::int16_t x, std::int16_t y) {
    machine::Registers r;
    r.ax = 0x0D00;
    r.bx = 0;
    r.cx = static_cast<std::uint16_t>(x);
    r.dx = static_cast<std::uint16_t>(y);
    machine::pc().Interrupt(0x10, r);
    return r.al();
}

void SetDacColour(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    auto& pc = machine::pc();
    pc.Out(0x3C8, index);
    pc.DisableInterrupts();
    pc.Out(0x3C9, red);
    pc.Out(0x3C9, green);
    pc.Out(0x3C9, blue);
    pc.EnableInterrupts();
}

void SetPaletteRegister(std::uint8_t reg, std::uint8_t value) {
    auto& pc = machine::pc();
    (void)pc.In(0x3DA);
    pc.Out(0x3C0, reg);
    pc.Out(0x3C0, value);
    pc.Out(0x3C0, 0x20);
}

void InitPalette() {
    for (std::uint8_t k = 1; k <= 15; ++k) {
        const PaletteEntry& c = kPalette[k - 1];
        SetDacColour(k, c.red, c.green, c.blue);
    }
    for (std::uint8_t k = 1; k <= 15; ++k) SetPaletteRegister(k, k);
}

namespace {

// The pixels from..to of a line as pieces of kLineChunk: blocks `width` wide,
// placed by `at`.
template <class At>
void PutLine(int from, int to, std::uint8_t colour, At at) {
    std::array<std::uint8_t, kLineChunk> colours;
    colours.fill(colour);
    for (int i = from; i <= to; i += static_cast<int>(kLineChunk)) {
        const auto n = static_cast<std::size_t>(std::min<int>(kLineChunk, to - i + 1));
        at(static_cast<std::int16_t>(i), std::span<const std::uint8_t>(colours).first(n));
    }
}

}  // namespace

void HLine(std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour) {
    PutLine(x1, x2, colour, [y](std::int16_t x, std::span<const std::uint8_t> piece) {
        PutPixelBlock(x, y, static_cast<int>(piece.size()), piece);
    });
}

void VLine(std::int16_t y1, std::int16_t y2, std::int16_t x, std::uint8_t colour) {
    PutLine(y1, y2, colour,
            [x](std::int16_t y, std::span<const std::uint8_t> piece) { PutPixelBlock(x, y, 1, piece); });
}

void WipeScreen() {
    for (std::int16_t i = 0; i <= 240; ++i) {
        const auto right = static_cast<std::int16_t>(640 - i);
        const auto bottom = static_cast<std::int16_t>(480 - i);
        HLine(i, right, i, 1);
        VLine(i, bottom, i, 1);
        HLine(i, right, bottom, 1);
        VLine(i, bottom, right, 1);
    }
}

}  // namespace display
