#ifdef ZIFRON_HAVE_BOARD
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "board/secrets.h"
#include "board/service.h"
#include "board/store.h"
#include "fuzz/fuzz_targets.h"

namespace fuzz {
namespace {

// Says what the submitted body's "#verdict" comment says (the replay it is
// handed has no comments), or that it plays nothing.
class ScriptedVerifier final : public board::Verifier {
public:
    std::string submitted;

    board::Verdict Verify(const std::string&, machine::Nanoseconds) override {
        const auto at = submitted.find("#verdict ");
        if (at == std::string::npos) return {false, {}, -1, "no verdict", 0};
        const auto end = submitted.find('\n', at);
        nlohmann::json verdict = nlohmann::json::parse(
            submitted.substr(at + 9, end == std::string::npos ? end : end - at - 9), nullptr, false);
        if (verdict.is_discarded()) return {false, {}, -1, "no verdict", 0};
        return {true, verdict, verdict.value("consistent", false) ? 0 : 1, "", 0};
    }
};

const std::set<int> kDocumented = {200, 201, 204, 400, 401, 403, 404, 405, 409, 413, 422, 429, 503};

}  // namespace

std::string BoardRequest(Input data) {
    std::string text(data.begin(), data.end());
    const char* methods[] = {"GET", "POST", "DELETE", "OPTIONS", "HEAD", "PUT"};
    board::Request request;
    request.method = text.empty() ? "GET" : methods[static_cast<unsigned char>(text[0]) % 6];
    if (!text.empty()) text.erase(0, 1);
    const auto lineEnd = text.find('\n');
    std::string target = text.substr(0, lineEnd);
    text = lineEnd == std::string::npos ? "" : text.substr(lineEnd + 1);
    const auto query = target.find('?');
    request.path = target.substr(0, query);
    if (query != std::string::npos) {
        std::string rest = target.substr(query + 1);
        while (!rest.empty()) {
            const auto amp = rest.find('&');
            const std::string pair = rest.substr(0, amp);
            const auto eq = pair.find('=');
            request.query.emplace(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
            rest = amp == std::string::npos ? "" : rest.substr(amp + 1);
        }
    }
    while (!text.empty() && text[0] != '\n') {
        const auto end = text.find('\n');
        const std::string line = text.substr(0, end);
        text = end == std::string::npos ? "" : text.substr(end + 1);
        const auto colon = line.find(':');
        if (colon != std::string::npos) request.headers[line.substr(0, colon)] = line.substr(colon + 1);
    }
    if (!text.empty()) text.erase(0, 1);
    request.body = text;
    request.remote = "127.0.0.1";

    // Two boards, one with a deal of its own, known by codes and tokens the corpus uses.
    auto store = board::OpenSqliteStore(":memory:");
    store->AddBoard({"ACDEFG", "Club", std::nullopt, board::Sha256Hex("admin-token-of-the-club-board-000")});
    store->AddBoard({"HJKMNP", "Class", 7u, board::Sha256Hex("admin-token-of-the-class-board-00")});
    ScriptedVerifier verifier;
    verifier.submitted = request.body;
    board::ServiceSettings settings;
    settings.version = "fuzz";
    settings.operatorTokenHash = board::Sha256Hex("operator-token-for-the-fuzzer-0000");
    settings.allowOrigins = {"https://school.example"};
    settings.submissionsPerMinute = 0;
    board::Service service(*store, verifier, settings);
    // Twice: the second sees what the first stored.
    for (int round = 0; round < 2; ++round) {
        const board::Response response = service.Handle(request);
        if (!kDocumented.contains(response.status)) {
            return "status " + std::to_string(response.status) + ": " + response.body;
        }
        if (response.contentType == "application/json" &&
            nlohmann::json::parse(response.body, nullptr, false).is_discarded()) {
            return "a JSON answer that does not parse: " + response.body;
        }
        if (request.path.ends_with("/games") && response.status == 201 && round == 1)
            return "the same game taken twice";
    }
    return {};
}

}  // namespace fuzz
#endif
