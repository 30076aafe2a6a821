// The glyphs of the two fonts, drawn as text art and turned into cell tables
// at compile time: '#' ink (1), 'o' highlight (31, large font only), '.' background (0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace display {

// Glyphs are square, so one number serves as row count and row width: 18 * 18 = 324 bytes for a
// large glyph, 5 * 5 = 25 for a small one. Changing a size means redrawing the art, since Cells
// refuses a row of another width.
inline constexpr int kLargeSize = 18;
inline constexpr int kSmallSize = 5;
// 26 letters and the space. LargeGlyphNumber in fonts.cpp returns 27 for whatever is not a
// capital, so the space must stay glyph 27.
inline constexpr int kLargeGlyphs = 27;
// 26 letters, the space, two marks and ten digits. SmallGlyphNumber computes its results from this
// order: '0' is 48 - 18 = 30 and '9' is 57 - 18 = 39, the last glyph, so a new glyph can only go
// at the end without renumbering.
inline constexpr int kSmallGlyphs = 39;

using LargeArt = std::array<std::string_view, kLargeSize>;
using SmallArt = std::array<std::string_view, kSmallSize>;
using LargeGlyph = std::array<std::uint8_t, kLargeSize * kLargeSize>;
using SmallGlyph = std::array<std::uint8_t, kSmallSize * kSmallSize>;

namespace glyph_art {

// A malformed row stops the build: a throw is not allowed in a constant expression.
constexpr std::uint8_t CellValue(char c, bool highlightAllowed) {
    // The values are factors: the text routines multiply them by the colour and keep the low byte.
    // Background is therefore 0 whatever the colour, and ink is the colour's own low byte.
    if (c == '.') return 0;
    if (c == '#') return 1;
    // With colour 5 a highlight becomes 31 * 5 = 155, whose low five bits are 27, or minus 5
    // modulo 32. For the small font the flag is false, and an 'o' falls through to the throw.
    if (c == 'o' && highlightAllowed) return 31;
    throw "glyph art may hold only '#', '.' and, in the large font, 'o'";
}

// Flattens the art row by row, left to right. DrawDoubleText relies on that order when it takes k
// / kSmallSize as the row and k % kSmallSize as the column.
template <std::size_t N>
constexpr std::array<std::uint8_t, N * N> Cells(const std::array<std::string_view, N>& rows, bool highlightAllowed) {
    std::array<std::uint8_t, N * N> cells{};
    for (std::size_t r = 0; r < N; ++r) {
        // Checked before the row is indexed: a short row would be read past its end, and a long
        // one would silently lose its right edge.
        if (rows[r].size() != N) throw "glyph art row of the wrong width";
        // In the large A, row 2 has its first 'o' at column 12, so cell 2 * 18 + 12 = 48 becomes
        // 31.
        for (std::size_t c = 0; c < N; ++c) cells[r * N + c] = CellValue(rows[r][c], highlightAllowed);
    }
    return cells;
}

// One piece of art shared by many entries of kLarge. All 18 rows are spelled out because an
// omitted one would be an empty view of width 0, which Cells refuses.
inline constexpr LargeArt kBlank = {
    "..................", "..................", "..................", "..................", "..................",
    "..................", "..................", "..................", "..................", "..................",
    "..................", "..................", "..................", "..................", "..................",
    "..................", "..................", "..................",
};

// Glyphs 1..26 are A..Z, glyph 27 the space.
inline constexpr std::array<LargeArt, kLargeGlyphs> kLarge = {{
    {  // A
        "....##########....",
        "..##############..",
        ".###########oo###.",
        ".#############o##.",
        "#######....####o##",
        "######......###o##",
        "######......######",
        "######......######",
        "#######....#######",
        "##################",
        "##################",
        "##################",
        "#######....#######",
        "######......######",
        "######......######",
        "######......######",
        "######......######",
        ".####........####.",
    },
    kBlank,  // B
    kBlank,  // C
    kBlank,  // D
    kBlank,  // E
    kBlank,  // F
    kBlank,  // G
    kBlank,  // H
    kBlank,  // I
    kBlank,  // J
    kBlank,  // K
    kBlank,  // L
    kBlank,  // M
    kBlank,  // N
    {  // O
        "....##########....",
        "..##############..",
        ".###########oo###.",
        ".######....###o##.",
        "######......###o##",
        "######......###o##",
        "#####........#####",
        "#####........#####",
        "#####........#####",
        "#####........#####",
        "#####........#####",
        "#####........#####",
        "######......######",
        "######......######",
        ".######....######.",
        ".################.",
        "..##############..",
        "....##########....",
    },
    kBlank,  // P
    kBlank,  // Q
    kBlank,  // R
    kBlank,  // S
    {  // T
        "..##############..",
        ".#############oo#.",
        "################o#",
        "####..######..####",
        "####..######..####",
        ".##...######...##.",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        "......######......",
        ".......####.......",
    },
    kBlank,  // U
    kBlank,  // V
    kBlank,  // W
    kBlank,  // X
    kBlank,  // Y
    kBlank,  // Z
    kBlank,  // space
}};

// Glyphs 1..26 are A..Z, then space, "!", "." and the digits 0..9.
inline constexpr std::array<SmallArt, kSmallGlyphs> kSmall = {{
    {".###.", "#...#", "#####", "#...#", "#...#"},  // A
    {"####.", "#...#", "####.", "#...#", "####."},  // B
    {".####", "#....", "#....", "#....", ".####"},  // C
    {"####.", "#...#", "#...#", "#...#", "####."},  // D
    {"#####", "#....", "####.", "#....", "#####"},  // E
    {"#####", "#....", "####.", "#....", "#...."},  // F
    {".####", "#....", "#..##", "#...#", ".####"},  // G
    {"#...#", "#...#", "#####", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##.#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#"},  // M
    {"#...#", "##..#", "#.#.#", "#..##", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "####.", "#....", "#...."},  // P
    {".###.", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "####.", "#..#.", "#...#"},  // R
    {".####", "#....", ".###.", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"},  // X
    {"#...#", ".#.#.", "..#..", "..#..", "..#.."},  // Y
    {"#####", "...#.", "..#..", ".#...", "#####"},  // Z
    {".....", ".....", ".....", ".....", "....."},  // space
    {".###.", ".###.", "..#..", ".....", "..#.."},  // !
    {".....", ".....", ".....", ".....", "..#.."},  // .
    {".###.", "#...#", "#...#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#.."},  // 1
    {".##..", "#..#.", "..#..", ".#...", "####."},  // 2
    {".###.", "#...#", "...#.", "#...#", ".###."},  // 3
    {"#....", "#.#..", "#.#..", "#####", "..#.."},  // 4
    {"####.", "#....", "####.", "....#", "####."},  // 5
    {".####", "#....", "####.", "#...#", ".###."},  // 6
    {"#####", "...#.", "..#..", ".#...", ".#..."},  // 7
    {".###.", "#...#", ".###.", "#...#", ".###."},  // 8
    {".###.", "#...#", ".####", "....#", ".###."},  // 9
}};

// Keeps the order of kLarge, so glyph numbers carry over unchanged. LargeFont is constexpr, so
// this runs in the compiler and leaves no conversion for start-up.
constexpr std::array<LargeGlyph, kLargeGlyphs> LargeTable() {
    std::array<LargeGlyph, kLargeGlyphs> table{};
    for (std::size_t g = 0; g < table.size(); ++g) table[g] = Cells(kLarge[g], true);
    return table;
}

// An entry missing at the end of kSmall would consist of empty rows and fail in Cells, so the
// glyph count and the art cannot drift apart.
constexpr std::array<SmallGlyph, kSmallGlyphs> SmallTable() {
    std::array<SmallGlyph, kSmallGlyphs> table{};
    for (std::size_t g = 0; g < table.size(); ++g) table[g] = Cells(kSmall[g], false);
    return table;
}

}  // namespace glyph_art

// Glyph g (counted from 1) is element g - 1.
inline constexpr std::array<LargeGlyph, kLargeGlyphs> LargeFont = glyph_art::LargeTable();
// '7' is glyph 55 - 18 = 37 and so element 36. There is no glyph 0: subtracting 1 from it would
// wrap to a huge index.
inline constexpr std::array<SmallGlyph, kSmallGlyphs> SmallFont = glyph_art::SmallTable();

}  // namespace display
