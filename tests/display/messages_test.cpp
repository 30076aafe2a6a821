/*
 * Checks messages in two languages against the room their entries have and the font that draws
 * them. The first test walks a table of expected capacities, fonts and start columns and applies
 * font and screen limits with the three small helpers above it. The second joins four one-letter
 * messages into a word for each language, because those letters are drawn one by one.
 */
#include "display/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// How an entry is drawn: to the console, or in large, small or doubled text.
enum class Font { Console, Large, Small, Doubled };

// A space counts as drawable in every font. Large has capital letters but no digits, '!' or '.',
// so "A1" passes for Small and fails for Large. Lower case and umlauts fail everywhere.
bool FontHas(Font font, char ch) {
    if (ch == ' ' || (ch >= 'A' && ch <= 'Z')) return true;
    return font != Font::Large && ((ch >= '0' && ch <= '9') || ch == '!' || ch == '.');
}

// Pixels from the start of one character to the start of the next. Less the glyph width below,
// this leaves a gap of 2 columns for Large and Doubled and 1 for the others.
int Pitch(Font font) { return font == Font::Large ? 20 : font == Font::Doubled ? 12 : 6; }
int GlyphWidth(Font font) { return font == Font::Large ? 18 : font == Font::Doubled ? 10 : 5; }

TEST(MessageTable, EveryTextFitsItsEntryAndItsFont) {
    struct Entry {
        const char* name;
        const display::Message* message;
        int capacity;
        Font font;
        int x;  // where the text starts; -1 where it follows other text
    };
    const Entry entries[] = {
        {"TextLoading", &display::TextLoading, 13, Font::Console, -1},
        {"TextSaveFailed", &display::TextSaveFailed, 48, Font::Console, -1},
        {"TextAllSolved", &display::TextAllSolved, 27, Font::Large, 10},
        {"TextAverageWas", &display::TextAverageWas, 41, Font::Doubled, 20},
        {"TextSeconds", &display::TextSeconds, 8, Font::Doubled, -1},
        {"TextReachedRank", &display::TextReachedRank, 23, Font::Doubled, 10},
        {"TextTypeName", &display::TextTypeName, 30, Font::Large, 10},
        {"TextRankLabel", &display::TextRankLabel, 6, Font::Doubled, 50},
        {"TextCredit", &display::TextCredit, 52, Font::Small, 100},
        {"TextElapsed", &display::TextElapsed, 8, Font::Large, 475},
        {"TextTimeLabel", &display::TextTimeLabel, 5, Font::Large, 495},
        {"TextAverageLabel", &display::TextAverageLabel, 8, Font::Large, 475},
        {"TextTimeLetter1", &display::TextTimeLetter1, 1, Font::Large, 475},
        {"TextTimeLetter2", &display::TextTimeLetter2, 1, Font::Large, 475},
        {"TextTimeLetter3", &display::TextTimeLetter3, 1, Font::Large, 475},
        {"TextTimeLetter4", &display::TextTimeLetter4, 1, Font::Large, 475},
        {"TextFaster", &display::TextFaster, 13, Font::Small, 543},
        {"TextSlower", &display::TextSlower, 33, Font::Small, 500},
        {"TextPressLeft", &display::TextPressLeft, 37, Font::Large, 10},
        {"TextStatus", &display::TextStatus, 32, Font::Large, 10},
        {"TextContinue", &display::TextContinue, 11, Font::Large, 200},
        {"TextOnceAgain", &display::TextOnceAgain, 14, Font::Large, 150},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(e.message->capacity, e.capacity) << e.name;
        // Index 1 holds the German text and index 2 the English one; both must fit the same
        // capacity.
        for (const std::uint8_t language : {std::uint8_t{1}, std::uint8_t{2}}) {
            const std::string_view text = (*e.message)[language];
            SCOPED_TRACE(std::string(e.name) + (language == 1 ? " German \"" : " English \"") + std::string(text) +
                         "\"");
            EXPECT_FALSE(text.empty());
            EXPECT_LE(text.size(), static_cast<std::size_t>(e.capacity));
            // Console entries skip the glyph and width checks, so they may hold lower case and
            // other characters that FontHas refuses.
            if (e.font == Font::Console) continue;
            for (char ch : text) EXPECT_TRUE(FontHas(e.font, ch)) << "no glyph for '" << ch << "'";
            // Character i starts one pitch right of x; the last one must end on the screen.
            if (e.x >= 0) {
                // This can be tighter than the capacity: a Large text at 475 ends at 475 + 20 * n
                // + 17, so 7 characters end at 632 and fit, while 8 would end at 652.
                EXPECT_LE(e.x + Pitch(e.font) * static_cast<int>(text.size()) + GlyphWidth(e.font) - 1, 639);
            }
        }
    }
}

TEST(MessageTable, TimeLettersSpellTheWordDownwards) {
    const display::Message* letters[] = {&display::TextTimeLetter1, &display::TextTimeLetter2,
                                         &display::TextTimeLetter3, &display::TextTimeLetter4};
    std::string german, english;
    // Whole texts are appended, so an empty letter or one with a second character also breaks the
    // comparison.
    for (const display::Message* letter : letters) {
        german += (*letter)[1];
        english += (*letter)[2];
    }
    EXPECT_EQ(german, "ZEIT");
    EXPECT_EQ(english, "TIME");
}

}  // namespace
