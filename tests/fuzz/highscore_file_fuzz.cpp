/*
 * Writes the input to disk as the highscore file, loads it, and compares the result with a second
 * reading of the same bytes made here, independent of the loader. The loaded list must also pass
 * the checks on order, names and times, and then survive a save and a second load unchanged. The
 * list passes between these steps through the global scores::highscores, which is emptied before
 * each load so that old entries cannot pass for loaded ones. The scratch directory has to be
 * entered first, because the file names are relative.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "machine/machine.h"
#include "scores/highscore_table.h"
#include "scores/real48.h"

namespace fuzz {
namespace {

using scores::HighscoreEntry;

// A file that cannot be opened gives an empty vector, so the caller's size check reports it as 0
// bytes.
std::vector<std::uint8_t> ReadAll(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Times are compared by their bytes, not by value, so a save that re-encodes a time to an equal
// number still counts as a change.
bool SameEntry(const HighscoreEntry& a, const HighscoreEntry& b) {
    return scores::NameText(a.name) == scores::NameText(b.name) && a.seconds.bytes == b.seconds.bytes;
}

// The entry as a record of the file stands for it: the name capped at 20.
HighscoreEntry FromRecord(Input record) {
    HighscoreEntry entry;
    // The length byte can be up to 255: 200 is cut to 20, while 3 takes just the first three
    // characters. The time stands at bytes 21 to 26 whatever the length is.
    const std::size_t length = std::min<std::size_t>(record[0], scores::kNameLength);
    scores::SetName(entry.name, std::string(record.begin() + 1, record.begin() + 1 + static_cast<long>(length)));
    std::copy_n(record.begin() + 1 + scores::kNameLength, 6, entry.seconds.bytes.begin());
    return entry;
}

// Ten entries, ascending, names of at most 20 characters with nothing stale
// behind them: what the ranking and the list screen count on.
std::string CheckTable(const scores::HighscoreTable& table) {
    for (int k = 1; k <= scores::kHighscoreCount; ++k) {
        const HighscoreEntry& e = table[k];
        if (e.name.length > scores::kNameLength) return "rank " + std::to_string(k) + ": name longer than 20";
        for (std::size_t i = e.name.length; i < scores::kNameLength; ++i) {
            if (e.name.chars[i] != 0) return "rank " + std::to_string(k) + ": stale bytes after the name";
        }
        // Only a strictly smaller time fails, so equal times may share neighbouring ranks.
        if (k > 1 && scores::Real48Less(e.seconds, table[k - 1].seconds)) {
            return "rank " + std::to_string(k) + " is faster than rank " + std::to_string(k - 1);
        }
        if (!std::isfinite(scores::FromReal48(e.seconds))) return "rank " + std::to_string(k) + ": time not finite";
        // The list screen shows every time this way.
        const std::string shown = scores::FormatTime(e.seconds);
        // The point must have exactly two characters after it: in "123.45" it is at index 3, and 6
        // - 3 = 3.
        const auto point = shown.find('.');
        if (shown.size() < 6 || point == std::string::npos || shown.size() - point != 3) {
            return "rank " + std::to_string(k) + ": time shown as '" + shown + "'";
        }
    }
    return {};
}

// Same entries, in any order.
bool SameEntries(std::vector<HighscoreEntry> a, std::vector<HighscoreEntry> b) {
    // Ordering by name and then by time bytes uses the same data as SameEntry, so after sorting,
    // duplicates line up and are counted as often as they occur.
    auto before = [](const HighscoreEntry& x, const HighscoreEntry& y) {
        const auto nx = scores::NameText(x.name), ny = scores::NameText(y.name);
        return nx != ny ? nx < ny : x.seconds.bytes < y.seconds.bytes;
    };
    std::sort(a.begin(), a.end(), before);
    std::sort(b.begin(), b.end(), before);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameEntry);
}

}  // namespace

std::string HighscoreFile(Input data) {
    EnterScratchDirectory();
    // One process runs many inputs in the same directory; a file left by an earlier one would be
    // blamed on this save.
    std::filesystem::remove(scores::kHighscoreTempFile);
    {
        std::ofstream out(scores::kHighscoreFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    machine::Machine m;
    machine::UseMachine use(m);

    scores::SetDefaultHighscores();
    const scores::HighscoreTable builtIn = scores::highscores;
    scores::highscores = {};
    scores::LoadHighscores();
    const scores::HighscoreTable loaded = scores::highscores;
    if (std::string fault = CheckTable(loaded); !fault.empty()) return "after loading: " + fault;

    // A whole list is taken as it is, only put in order; anything shorter
    // leaves the built-in list.
    std::vector<HighscoreEntry> expected(builtIn.entries.begin(), builtIn.entries.end());
    // Bytes beyond kFileSize are ignored, but a file one byte short counts as no list at all.
    if (data.size() >= scores::kFileSize) {
        expected.clear();
        for (std::size_t k = 0; k < scores::kHighscoreCount; ++k) {
            expected.push_back(FromRecord(data.subspan(k * scores::kRecordSize, scores::kRecordSize)));
        }
    }
    if (!SameEntries(expected, {loaded.entries.begin(), loaded.entries.end()})) {
        return "the list loaded is not the file's (or the built-in) entries";
    }

    scores::SaveHighscores();
    const std::vector<std::uint8_t> saved = ReadAll(scores::kHighscoreFile);
    if (saved.size() != scores::kFileSize) return "saved file of " + std::to_string(saved.size()) + " bytes";
    if (std::filesystem::exists(scores::kHighscoreTempFile)) return "the file of the save was left behind";
    if (m.Files().OpenCount() != 0) return "a file left open";

    scores::highscores = {};
    scores::LoadHighscores();
    // Ranks are compared one by one here, unlike after the first load: the saved file is already
    // in order, so even entries with equal times must keep their places.
    for (int k = 1; k <= scores::kHighscoreCount; ++k) {
        if (!SameEntry(scores::highscores[k], loaded[k]))
            return "rank " + std::to_string(k) + " changed by save and load";
    }
    return {};
}

}  // namespace fuzz
