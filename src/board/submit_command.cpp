#include "board/submit_command.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "board/text.h"

namespace board {
namespace {

struct Answer {
    long status = 0;
    std::string body;
    std::optional<int> retryAfter;
    std::string error;  // when there was no answer
};

std::size_t TakeBody(char* data, std::size_t size, std::size_t count, void* into) {
    auto& answer = *static_cast<Answer*>(into);
    // Enough for any answer of a board; more is no board's.
    if (answer.body.size() + size * count > (1 << 20)) return 0;
    answer.body.append(data, size * count);
    return size * count;
}

std::size_t TakeHeader(char* data, std::size_t size, std::size_t count, void* into) {
    auto& answer = *static_cast<Answer*>(into);
    const std::string line(data, size * count);
    constexpr std::string_view kName = "retry-after:";
    if (line.size() > kName.size()) {
        std::string name = line.substr(0, kName.size());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == kName) {
            int seconds = -1;
            if (std::sscanf(line.c_str() + kName.size(), " %d", &seconds) == 1 && seconds >= 0) {
                answer.retryAfter = seconds;
            }
        }
    }
    return size * count;
}

std::string Encoded(CURL* curl, const std::string& text) {
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(curl, text.data(), static_cast<int>(text.size())), &curl_free);
    return escaped ? escaped.get() : "";
}

Answer Post(const std::string& url, const std::string& replay, const std::string& pupilKey) {
    Answer answer;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        answer.error = "no HTTP client";
        return answer;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
    headers = curl_slist_append(headers, "Expect:");
    // In a header, not the address: the key stays out of every log on the way.
    if (!pupilKey.empty()) headers = curl_slist_append(headers, ("X-Pupil-Key: " + pupilKey).c_str());
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, replay.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(replay.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TakeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TakeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        answer.error = error[0] ? error : curl_easy_strerror(rc);
        return answer;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace

std::optional<std::string> GamesAddress(const std::string& boardAddress) {
    const auto scheme = boardAddress.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const auto pathStart = boardAddress.find('/', scheme + 3);
    if (pathStart == std::string::npos) return std::nullopt;
    const std::string origin = boardAddress.substr(0, pathStart);
    std::string path = boardAddress.substr(pathStart);
    if (const auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
    while (path.ends_with("/")) path.pop_back();
    for (const std::string prefix : {"/api/boards/", "/b/"}) {
        if (path.starts_with(prefix)) {
            const std::string code = path.substr(prefix.size());
            if (code.empty() || code.find('/') != std::string::npos) return std::nullopt;
            return origin + "/api/boards/" + code + "/games";
        }
    }
    return std::nullopt;
}

std::optional<PupilLink> ReadPupilLink(const std::string& link) {
    const auto hash = link.find("#pupil=");
    const auto query = link.find("?board=");
    if (hash == std::string::npos || query == std::string::npos || query > hash) return std::nullopt;
    PupilLink pupil{link.substr(query + 7, hash - query - 7), link.substr(hash + 7)};
    if (const auto more = pupil.board.find('&'); more != std::string::npos) pupil.board.resize(more);
    if (pupil.key.empty() || pupil.key.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    if (!GamesAddress(pupil.board)) return std::nullopt;
    return pupil;
}

int SubmitReplay(const SubmitSettings& settings) {
    const std::optional<std::string> games = GamesAddress(settings.address);
    if (!games) {
        std::fprintf(stderr,
                     "zifron-board: the URL is the board's address, http://HOST:PORT/b/CODE or "
                     "http://HOST:PORT/api/boards/CODE\n");
        return 2;
    }
    std::ifstream file(settings.file, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "zifron-board: cannot read %s\n", TerminalSafe(settings.file).c_str());
        return 2;
    }
    const std::string replay((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string url;
    {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        url = settings.pupilKey.empty() ? *games + "?name=" + Encoded(curl.get(), settings.name) : *games;
    }
    Answer answer;
    for (int attempt = 1;; ++attempt) {
        answer = Post(url, replay, settings.pupilKey);
        const bool busy = answer.status == 429 || answer.status == 503;
        if (!busy || attempt >= settings.attempts) break;
        const int wait = std::min(settings.longestWait, std::max(1, answer.retryAfter.value_or(5)));
        std::fprintf(stderr, "zifron-board: the board is busy (%ld): waiting %d s to try again (try %d of %d)\n",
                     answer.status, wait, attempt + 1, settings.attempts);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::seconds(wait));
    }
    curl_global_cleanup();
    if (!answer.error.empty()) {
        std::fprintf(stderr, "zifron-board: no answer from %s: %s\n", TerminalSafe(settings.address).c_str(),
                     TerminalSafe(answer.error).c_str());
        return 2;
    }
    std::string shown = TerminalSafe(answer.body);
    if (!shown.ends_with("\n")) shown += "\n";
    std::printf("%ld %s", answer.status, shown.c_str());
    return answer.status == 201 ? 0 : 1;
}

}  // namespace board
