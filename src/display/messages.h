// Every text that depends on the language, German and English, and the one
// selector that picks between them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace display {

extern std::uint8_t language;  // 1 German, 2 English

struct Message {
    std::uint8_t capacity;
    std::array<std::string_view, 2> versions;  // German, English

    // entry[language]
    [[nodiscard]] constexpr std::string_view operator[](std::uint8_t lang) const { return versions[lang == 1 ? 0 : 1]; }
};

extern const Message TextLoading, TextSaveFailed, TextAllSolved, TextAverageWas, TextSeconds, TextReachedRank,
    TextTypeName, TextRankLabel, TextCredit, TextElapsed, TextTimeLabel, TextAverageLabel, TextTimeLetter1,
    TextTimeLetter2, TextTimeLetter3, TextTimeLetter4, TextFaster, TextSlower, TextPressLeft, TextStatus, TextContinue,
    TextOnceAgain;

// Printed in both languages at once, in code page 437.
extern const std::string_view TextOpenErrorGerman, TextOpenErrorEnglish, TextSizeErrorGerman, TextSizeErrorEnglish;

}  // namespace display
