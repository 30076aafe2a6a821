#include "board/zip_file.h"

#include <zip.h>

#include <stdexcept>

namespace board {

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw std::runtime_error("zip: cannot make a buffer");
    zip_source_keep(buffer);  // still ours after the archive is closed, to read back
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw std::runtime_error("zip: cannot open an archive in memory");
    }
    for (const auto& [name, bytes] : files) {
        // The bytes stay in `files` until the archive is written.
        zip_source_t* file = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!file || zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8) < 0) {
            if (file) zip_source_free(file);
            zip_discard(archive);
            zip_source_free(buffer);
            throw std::runtime_error("zip: cannot add " + name);
        }
    }
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("zip: cannot write the archive");
    }
    std::string out;
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        out.resize(stat.size);
        const zip_int64_t read = zip_source_read(buffer, out.data(), stat.size);
        zip_source_close(buffer);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) out.clear();
    }
    zip_source_free(buffer);
    if (out.empty()) throw std::runtime_error("zip: cannot read the archive back");
    return out;
}

}  // namespace board
