#include "board/site_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "board/secrets.h"

namespace board {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPageBytes = 4 << 20;

// The sources of the inline blocks `<tag ...>...</tag>`, by their hashes.
std::set<std::string> InlineHashes(const std::string& html, const std::string& tag) {
    std::set<std::string> hashes;
    const std::string open = "<" + tag, close = "</" + tag + ">";
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
        const std::size_t start = html.find('>', at);
        if (start == std::string::npos) break;
        const std::string attributes = html.substr(at + open.size(), start - at - open.size());
        if (!attributes.empty() && attributes[0] != ' ' && attributes[0] != '\t' && attributes[0] != '\n') continue;
        if (attributes.find("src=") != std::string::npos) continue;
        const std::size_t end = html.find(close, start);
        if (end == std::string::npos) break;
        hashes.insert("'sha256-" + Sha256Base64(std::string_view(html).substr(start + 1, end - start - 1)) + "'");
    }
    return hashes;
}

bool Accepts(const std::string& acceptEncoding, const std::string& coding) {
    std::size_t at = 0;
    while (at < acceptEncoding.size()) {
        std::size_t end = acceptEncoding.find(',', at);
        if (end == std::string::npos) end = acceptEncoding.size();
        std::string item;
        for (std::size_t i = at; i < end; ++i) {
            if (acceptEncoding[i] != ' ' && acceptEncoding[i] != '\t') item += acceptEncoding[i];
        }
        at = end + 1;
        const std::size_t semicolon = item.find(';');
        if (item.substr(0, semicolon) != coding) continue;
        if (semicolon == std::string::npos) return true;
        const std::string weight = item.substr(semicolon + 1);
        return !weight.starts_with("q=") || std::atof(weight.c_str() + 2) > 0;
    }
    return false;
}

}  // namespace

SiteFiles::SiteFiles(std::string directory) {
    std::error_code ec;
    const fs::path root = fs::canonical(directory, ec);
    if (!ec && fs::is_directory(root, ec)) root_ = root.string();
}

std::string ContentTypeOf(const std::string& fileName) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".webmanifest", "application/manifest+json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".zip", "application/zip"},
    };
    for (const auto& [ending, type] : kTypes) {
        if (fileName.ends_with(ending)) return type;
    }
    return "application/octet-stream";
}

std::string PagePolicy(const std::string& html) {
    std::string styles = "'self'", scripts = "'self' 'wasm-unsafe-eval'";
    for (const std::string& hash : InlineHashes(html, "style")) styles += " " + hash;
    for (const std::string& hash : InlineHashes(html, "script")) scripts += " " + hash;
    // The Board panel may be given any board's address: it fetches from there.
    return "default-src 'self'; script-src " + scripts + "; style-src " + styles +
           "; img-src 'self' data:; connect-src 'self' https: http:; worker-src 'self'; manifest-src 'self';"
           " object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::optional<SiteFile> SiteFiles::Open(const std::string& path, const std::string& acceptEncoding) const {
    if (root_.empty() || path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& part : fs::path(path)) {
        const std::string name = part.string();
        if (name == ".." || (name.size() > 1 && name[0] == '.')) return std::nullopt;
    }
    fs::path file = fs::path(root_) / fs::path(path).relative_path();
    std::error_code ec;
    if (fs::is_directory(file, ec)) file /= "index.html";
    const fs::path real = fs::canonical(file, ec);
    if (ec || !real.string().starts_with(root_ + "/") || !fs::is_regular_file(real, ec)) return std::nullopt;

    SiteFile out;
    out.contentType = ContentTypeOf(real.filename().string());
    if (out.contentType.starts_with("text/html")) {
        std::ifstream page(real, std::ios::binary);
        std::string html;
        html.assign(std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>());
        if (html.size() > kMaxPageBytes) return std::nullopt;
        out.policy = PagePolicy(html);
    }
    fs::path sent = real;
    for (const auto& [coding, ending] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
        const fs::path packed = real.string() + ending;
        if (Accepts(acceptEncoding, coding) && fs::is_regular_file(packed, ec)) {
            sent = packed;
            out.encoding = coding;
            break;
        }
    }
    out.fd = ::open(sent.c_str(), O_RDONLY | O_CLOEXEC);
    if (out.fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(out.fd, &info) != 0) {
        ::close(out.fd);
        return std::nullopt;
    }
    out.size = static_cast<std::size_t>(info.st_size);
    return out;
}

}  // namespace board
