// Pictures of the right sizes for benchmarks; what they show does not change the cost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "images/image_loader.h"

inline void FillPictures() {
    auto fill = [](images::Image& image, int w, int h) {
        image.width = static_cast<std::uint8_t>(w);
        image.height = static_cast<std::uint8_t>(h);
        for (int p = 0; p < w * h; ++p) image.pixels[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p % 16);
    };
    for (auto& tile : images::DigitTiles) fill(tile, 43, 60);
    fill(images::copyd, 85, 60);
    fill(images::slug4d, 64, 35);
    fill(images::auto42d, 75, 22);
    fill(images::exit, 60, 40);
}
