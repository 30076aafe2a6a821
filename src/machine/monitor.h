// What the monitor shows, whatever the mode: the 640 x 480 graphics screen of
// mode 12h, or the 720 x 400 picture a VGA puts out for the 80 x 25 text
// modes (9 x 16 cells, the font of its character generator, the attribute
// colours through palette and DAC, the blinking cursor). Other modes show
// black. Hosts ask for the rows that changed and convert only those.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "machine/cost.h"
#include "machine/vga.h"
#include "machine/video_bios.h"

namespace machine {

class Monitor {
public:
    static constexpr int kTextWidth = TextScreen::kColumns * 9;
    static constexpr int kTextHeight = TextScreen::kRows * 16;
    static constexpr int kMaxHeight = Vga::kHeight;
    // The card's cursor blinks every 8 frames of its 70 Hz text modes.
    static constexpr Nanoseconds kCursorPhase = 8'000'000'000 / 70;

    Monitor(const Vga& card, const VideoBios& bios) : card_(card), bios_(bios) {}

    // Brings the picture up to the machine's state at machine time `now`.
    // Cheap: the rows are looked at only when a host asks for them.
    void Follow(Nanoseconds now);

    [[nodiscard]] bool ShowsText() const { return kind_ == Kind::Text; }
    // In a graphics mode the picture is the card's frame as it stands.
    [[nodiscard]] bool ShowsGraphics() const { return kind_ == Kind::Graphics; }
    [[nodiscard]] const Vga& Card() const { return card_; }
    [[nodiscard]] int Width() const { return kind_ == Kind::Text ? kTextWidth : Vga::kWidth; }
    [[nodiscard]] int Height() const { return kind_ == Kind::Text ? kTextHeight : Vga::kHeight; }
    // Whether the picture is known to have stayed as it is since machine time
    // `time`: a host that finds it changed can tell whether its drawing has
    // paused since. Only the graphics frame is stamped with its changes.
    [[nodiscard]] bool UnchangedSince(Nanoseconds time) const {
        return kind_ == Kind::Graphics && card_.ChangedAt() <= time;
    }
    // Changes whenever a pixel of the picture or its size changes.
    [[nodiscard]] std::uint64_t Version() const {
        // Each part only grows, and every change makes one of them grow.
        return kindChanges_ + cursorChanges_ + card_.Version() + bios_.Text().Version();
    }
    // Changes whenever a pixel of the row changes, and for every row when the
    // picture's size does.
    [[nodiscard]] std::uint64_t RowVersion(int y) const {
        if (rowsAt_ != Version()) UpdateRows();
        return rows_[y].version;
    }

    // Rows firstRow..lastRow as 0xAABBGGRR words (R in the lowest byte) into
    // `out`, which holds the whole picture, Width() words a row.
    void RenderRgbaRows(std::span<std::uint32_t> out, int firstRow, int lastRow) const;
    void RenderRgba(std::span<std::uint32_t> out) const { RenderRgbaRows(out, 0, Height() - 1); }

    // Whether a shown cursor is lit at machine time `now`.
    [[nodiscard]] static bool CursorLit(Nanoseconds now) { return (now / kCursorPhase) % 2 == 0; }

private:
    enum class Kind : std::uint8_t { Blank, Graphics, Text };
    struct Row {
        Kind kind = Kind::Blank;
        std::uint64_t source = 0;  // the version of what the row shows, in the card or the text screen
        std::uint32_t cursor = 0;  // the cursor lit on this row: column and lines, or 0
        std::uint64_t version = 0;
    };

    void RenderTextRows(std::span<std::uint32_t> out, int firstRow, int lastRow) const;
    void UpdateRows() const;

    const Vga& card_;
    const VideoBios& bios_;
    Kind kind_ = Kind::Blank;
    VideoBios::CursorLines cursor_;  // as drawn now: not shown while unlit
    std::uint32_t cursorKey_ = 0;    // the same as one number, 0 for none
    std::uint64_t kindChanges_ = 0, cursorChanges_ = 0;
    // The rows as of Version() == rowsAt_; brought up to date when asked for.
    mutable std::array<Row, kMaxHeight> rows_{};
    mutable std::optional<std::uint64_t> rowsAt_;
};

}  // namespace machine
