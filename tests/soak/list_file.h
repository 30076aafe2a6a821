// Reading back the highscore file as it lies on disk: is it one whole list?
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "scores/highscore_table.h"
#include "scores/real48.h"

namespace soak {

inline std::optional<std::vector<std::uint8_t>> ReadListFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty when `bytes` are ten records of names of at most 20 characters and
// non-zero times, in ascending order of time; otherwise what is wrong.
inline std::string WholeListFault(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != scores::kFileSize) return "the file holds " + std::to_string(bytes.size()) + " bytes";
    scores::Real48 previous;
    for (std::size_t k = 0; k < scores::kHighscoreCount; ++k) {
        const std::uint8_t* record = bytes.data() + k * scores::kRecordSize;
        if (record[0] > scores::kNameLength) return "record " + std::to_string(k + 1) + ": name length above 20";
        scores::Real48 time;
        std::copy_n(record + 1 + scores::kNameLength, 6, time.bytes.begin());
        if (time.bytes[0] == 0) return "record " + std::to_string(k + 1) + ": time zero";
        if (k > 0 && scores::Real48Less(time, previous)) return "record " + std::to_string(k + 1) + " out of order";
        previous = time;
    }
    return {};
}

// The meaningful bytes of the list in memory as the file must hold them.
inline bool FileHoldsTable(const std::vector<std::uint8_t>& bytes, const scores::HighscoreTable& table) {
    if (bytes.size() != scores::kFileSize) return false;
    for (int k = 1; k <= scores::kHighscoreCount; ++k) {
        const std::uint8_t* record = bytes.data() + static_cast<std::size_t>(k - 1) * scores::kRecordSize;
        const scores::HighscoreEntry& entry = table[k];
        if (record[0] != entry.name.length) return false;
        if (!std::equal(entry.name.chars.begin(), entry.name.chars.begin() + entry.name.length, record + 1))
            return false;
        if (!std::equal(entry.seconds.bytes.begin(), entry.seconds.bytes.end(), record + 1 + scores::kNameLength)) {
            return false;
        }
    }
    return true;
}

}  // namespace soak
