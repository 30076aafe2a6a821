#include "scores/highscore_table.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "display/messages.h"
#include "machine/machine.h"

namespace scores {

HighscoreTable highscores;

namespace {

using FileImage = std::array<std::uint8_t, kFileSize>;

// Closes a handle however the block is left.
struct OpenFile {
    int handle;
    explicit OpenFile(int h) : handle(h) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (handle >= 0) machine::pc().Files().Close(handle);
    }
};

// The file a save is written to: removed unless it has become the list,
// also when the run ends in the middle of the save.
struct TempFile {
    bool created = false;
    bool renamed = false;
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (created && !renamed) machine::pc().Files().Delete(kHighscoreTempFile);
    }
};

FileImage ListToBytes() {
    FileImage image{};
    for (int k = 1; k <= kHighscoreCount; ++k) {
        const HighscoreEntry& entry = highscores[k];
        auto record = std::span(image).subspan(static_cast<std::size_t>(k - 1) * kRecordSize, kRecordSize);
        record[0] = entry.name.length;
        std::copy(entry.name.chars.begin(), entry.name.chars.end(), record.begin() + 1);
        std::copy(entry.seconds.bytes.begin(), entry.seconds.bytes.end(), record.begin() + 1 + kNameLength);
    }
    return image;
}

void ListFromBytes(const FileImage& image) {
    for (int k = 1; k <= kHighscoreCount; ++k) {
        HighscoreEntry& entry = highscores[k];
        const auto record = std::span(image).subspan(static_cast<std::size_t>(k - 1) * kRecordSize, kRecordSize);
        // Only the first `length` name bytes mean anything; a length above 20
        // was never written by us and is read as 20.
        const std::size_t length = std::min<std::size_t>(record[0], kNameLength);
        SetName(entry.name, std::string_view(reinterpret_cast<const char*>(record.data() + 1), length));
        std::copy_n(record.begin() + 1 + kNameLength, entry.seconds.bytes.size(), entry.seconds.bytes.begin());
    }
    // The rest of the program counts on ascending times; equal ones keep
    // their order.
    std::stable_sort(highscores.entries.begin(), highscores.entries.end(),
                     [](const HighscoreEntry& a, const HighscoreEntry& b) { return Real48Less(a.seconds, b.seconds); });
}

// Writes the list to a file of its own and puts that over the old one, so
// that the list on disk is always either the old one or the new one, whole.
bool ReplaceListFile(const FileImage& image) {
    machine::Dos& files = machine::pc().Files();
    const std::optional<unsigned> permissions = files.Permissions(kHighscoreFile);
    if (permissions) {
        // A list we may not write stays as it is.
        const OpenFile probe{files.Open(kHighscoreFile, machine::Dos::Access::ReadWrite)};
        if (probe.handle < 0) return false;
    }
    TempFile temp;
    {
        OpenFile out{files.Create(kHighscoreTempFile, permissions.value_or(0666))};
        if (out.handle < 0) return false;
        temp.created = true;
        if (files.Write(out.handle, image) != static_cast<int>(image.size())) return false;
        if (files.Commit(out.handle) != 0) return false;
        const int handle = out.handle;
        out.handle = -1;
        if (files.Close(handle) != 0) return false;
    }
    if (permissions && files.SetPermissions(kHighscoreTempFile, *permissions) != 0) return false;
    if (files.Rename(kHighscoreTempFile, kHighscoreFile) != 0) return false;
    temp.renamed = true;
    return true;
}

}  // namespace

std::string_view NameText(const HighscoreName& name) {
    return {name.chars.data(), std::min<std::size_t>(name.length, kNameLength)};
}

void SetName(HighscoreName& name, std::string_view text) {
    text = text.substr(0, kNameLength);
    name.chars.fill(0);
    std::copy(text.begin(), text.end(), name.chars.begin());
    name.length = static_cast<std::uint8_t>(text.size());
}

void SetDefaultHighscores() {
    for (int k = 1; k <= kHighscoreCount; ++k) {
        SetName(highscores[k].name, "QUIRNBAK" + std::to_string(k));
        highscores[k].seconds = ToReal48(20 * k + 5);
    }
}

void LoadHighscores() {
    machine::Dos& files = machine::pc().Files();
    FileImage image{};
    int got = 0;
    {
        const OpenFile in{files.Open(kHighscoreFile, machine::Dos::Access::ReadWrite)};
        if (in.handle < 0) {
            SetDefaultHighscores();
            return;
        }
        got = files.Read(in.handle, image);
    }
    // A short or unreadable file holds no whole list: the built-in one stands in.
    if (got != static_cast<int>(image.size())) {
        SetDefaultHighscores();
        return;
    }
    ListFromBytes(image);
}

void SaveHighscores() {
    if (!ReplaceListFile(ListToBytes())) {
        machine::pc().TextConsole().WriteLine(display::TextSaveFailed[display::language]);
    }
}

}  // namespace scores
