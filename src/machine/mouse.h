// The resident mouse driver: position in screen pixels within the ranges last
// set, buttons, and motion in mickeys scaled by the mickey-to-pixel ratios.
#pragma once

#include <cstdint>

namespace machine {

class Mouse {
public:
    static constexpr int kLeft = 1, kRight = 2, kMiddle = 4;

    // Function 03h.
    [[nodiscard]] int X() const { return x_; }
    [[nodiscard]] int Y() const { return y_; }
    [[nodiscard]] int Buttons() const { return buttons_; }
    // Function 04h, and absolute placement by a host: kept within the ranges.
    void MoveTo(int x, int y);
    // Functions 07h and 08h; a reversed pair is taken the right way round.
    void SetXRange(int min, int max);
    void SetYRange(int min, int max);
    // Function 0Fh: mickeys per 8 pixels; a ratio below 1 counts as 1.
    void SetRatio(int horizontal, int vertical);

    // Relative motion from the hardware, in mickeys; the fraction of a pixel
    // left over is kept for the next motion.
    void Move(int dxMickeys, int dyMickeys);
    void SetButton(int button, bool down);

    [[nodiscard]] int RatioX() const { return ratioX_; }
    [[nodiscard]] int RatioY() const { return ratioY_; }
    [[nodiscard]] int MinX() const { return minX_; }
    [[nodiscard]] int MaxX() const { return maxX_; }
    [[nodiscard]] int MinY() const { return minY_; }
    [[nodiscard]] int MaxY() const { return maxY_; }
    // Counts the placements the program made with function 04h, so that a host
    // whose system pointer is the mouse can follow them.
    [[nodiscard]] std::uint64_t ProgramPlacements() const { return programPlacements_; }
    void NoteProgramPlacement() { ++programPlacements_; }

private:
    static std::int64_t Step(int mickeys, int ratio, std::int64_t& remainder);
    void Clamp();

    int x_ = 320, y_ = 240;
    int buttons_ = 0;
    int minX_ = 0, maxX_ = 639, minY_ = 0, maxY_ = 479;
    int ratioX_ = 8, ratioY_ = 16;                  // the driver's defaults
    std::int64_t remainderX_ = 0, remainderY_ = 0;  // in mickeys x 8
    std::uint64_t programPlacements_ = 0;
};

}  // namespace machine
