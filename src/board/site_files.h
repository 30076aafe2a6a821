// The built page, served from its directory: a file only from inside it, with
// its type and charset, compressed where a compressed copy is there and the
// browser takes it, and a Content-Security-Policy that lets the page's own
// scripts, styles and WebAssembly run and nothing else.
#pragma once

#include <optional>
#include <string>

namespace board {

struct SiteFile {
    int fd = -1;  // the caller's to close
    std::size_t size = 0;
    std::string contentType, encoding, policy;
};

class SiteFiles {
public:
    explicit SiteFiles(std::string directory);
    [[nodiscard]] bool Usable() const { return !root_.empty(); }
    // `path` as the request names it (decoded, without the query).
    [[nodiscard]] std::optional<SiteFile> Open(const std::string& path, const std::string& acceptEncoding) const;

private:
    std::string root_;  // canonical
};

std::string ContentTypeOf(const std::string& fileName);
// The page's policy, with a hash for each inline <style> and <script> it holds.
std::string PagePolicy(const std::string& html);

}  // namespace board
