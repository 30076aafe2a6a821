// Reading and writing whole files the way every part of zifron does: reads
// with a size cap, writes that leave the old file or the new one and never
// follow a planted link, and appends of whole lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

struct FileRead {
    std::optional<std::string> bytes;  // none: it could not be opened, or it is larger than the cap
    bool tooLarge = false;
};

// The whole file, if it holds at most `limit` bytes; never more than that is read.
FileRead ReadFile(const std::filesystem::path& path, std::size_t limit = kNoLimit);
// The same as bytes, for the machine's files.
std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& path, std::size_t limit = kNoLimit);
// The last `limit` bytes of the file from the start of a line (all of it when smaller).
std::optional<std::string> ReadTail(const std::filesystem::path& path, std::size_t limit);

// Writes `contents` to a new file of a name of its own beside `path`, flushes
// it and renames it over `path`: the file is the old one or the new one, never
// a part. The temporary file is gone again on every failure.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error);

// Adds `line` at the end of `path` in one write (O_APPEND): writers at once
// each add their line whole. `firstLine` goes before it when the file is new.
bool AppendLine(const std::string& path, std::string_view line, std::string_view firstLine, std::string& error);

}  // namespace host
