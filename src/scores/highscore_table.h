// The ten best results in memory for the whole run, and their file
// "zifron1.dat": ten 27-byte records, rank 1 first, no header.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "scores/real48.h"

namespace scores {

constexpr int kHighscoreCount = 10;
constexpr std::size_t kNameLength = 20;
constexpr std::size_t kRecordSize = 1 + kNameLength + 6;
constexpr std::size_t kFileSize = kHighscoreCount * kRecordSize;
constexpr const char* kHighscoreFile = "zifron1.dat";
// Where a save is written before it replaces the list.
constexpr const char* kHighscoreTempFile = "zifron1.new";

// A short string of at most 20 characters; the bytes past `length` are zero.
struct HighscoreName {
    std::uint8_t length = 0;
    std::array<char, kNameLength> chars{};
};

struct HighscoreEntry {
    HighscoreName name;
    Real48 seconds;
};

// Indexed by rank, 1 to 10; always sorted by ascending time.
struct HighscoreTable {
    std::array<HighscoreEntry, kHighscoreCount> entries{};

    HighscoreEntry& operator[](int rank) { return entries[static_cast<std::size_t>(rank - 1)]; }
    const HighscoreEntry& operator[](int rank) const { return entries[static_cast<std::size_t>(rank - 1)]; }
};

extern HighscoreTable highscores;

std::string_view NameText(const HighscoreName& name);
// The first 20 characters of `text`.
void SetName(HighscoreName& name, std::string_view text);

void SetDefaultHighscores();
void LoadHighscores();
void SaveHighscores();

}  // namespace scores
