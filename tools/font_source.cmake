# Turns the text-art font (assets/font/vga8x16.txt) into a C++ source with the
# character generator's table. Run as a script, so that the native and the page
# build make it the same way without a tool of their own:
#   cmake -DFONT=<text art> -DOUT=<file.cpp> -P font_source.cmake
# Read whole and split at line ends: the comments hold semicolons, which
# file(STRINGS) would take as list separators.
file(READ ${FONT} content)
string(REPLACE ";" "," content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
set(rows "")
set(expected 0)
set(inGlyph -1)
set(glyphRows 0)
set(lineNumber 0)
foreach(line IN LISTS lines)
  math(EXPR lineNumber "${lineNumber} + 1")
  if(line MATCHES "^," OR line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^glyph ([0-9A-F][0-9A-F])( |$)")
    math(EXPR code "0x${CMAKE_MATCH_1}")
    if(NOT code EQUAL expected OR (inGlyph GREATER_EQUAL 0 AND NOT glyphRows EQUAL 16))
      message(FATAL_ERROR "${FONT}:${lineNumber}: glyphs must come in order 00..FF, 16 rows each")
    endif()
    math(EXPR expected "${expected} + 1")
    set(inGlyph ${code})
    set(glyphRows 0)
  elseif(line MATCHES "^[#.][#.][#.][#.][#.][#.][#.][#.]$" AND inGlyph GREATER_EQUAL 0)
    string(APPEND rows "    \"${line}\",\n")
    math(EXPR glyphRows "${glyphRows} + 1")
  else()
    message(FATAL_ERROR "${FONT}:${lineNumber}: not a glyph header or a row of 8 '#'/'.': ${line}")
  endif()
endforeach()
if(NOT expected EQUAL 256 OR NOT glyphRows EQUAL 16)
  message(FATAL_ERROR "${FONT}: needs 256 glyphs of 16 rows")
endif()
file(WRITE ${OUT}.tmp "// Made by tools/font_source.cmake from assets/font/vga8x16.txt: do not edit.
#include \"machine/text_font.h\"

namespace machine {
namespace {

constexpr const char* kArt[kFontGlyphs * kFontHeight] = {
${rows}};

constexpr std::array<std::uint8_t, kFontGlyphs * kFontHeight> Compile() {
    std::array<std::uint8_t, kFontGlyphs * kFontHeight> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        unsigned bits = 0;
        for (int x = 0; x < 8; ++x) bits = (bits << 1) | (kArt[i][x] == '#' ? 1u : 0u);
        table[i] = static_cast<std::uint8_t>(bits);
    }
    return table;
}

// Made while compiling, so that a fault in the art stops the build.
constexpr std::array<std::uint8_t, kFontGlyphs * kFontHeight> kTable = Compile();

}  // namespace

const std::array<std::uint8_t, kFontGlyphs * kFontHeight> kCharacterGenerator = kTable;

}  // namespace machine
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
