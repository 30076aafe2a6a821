#include "board/answer.h"

#include <charconv>

#include "board/secrets.h"

namespace board {

using ojson = nlohmann::ordered_json;

std::string Dump(const ojson& value) { return value.dump(-1, ' ', false, ojson::error_handler_t::replace); }

Response Json(int status, const ojson& value) {
    Response response;
    response.status = status;
    response.body = Dump(value) + "\n";
    return response;
}

Response Error(int status, const std::string& message) { return Json(status, {{"error", message}}); }

std::optional<std::int64_t> WholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

Response NoContent() {
    Response response;
    response.status = 204;
    response.contentType.clear();
    return response;
}

std::string Header(const Request& request, const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

std::optional<std::string> BearerToken(const Request& request) {
    const std::string value = Header(request, "authorization");
    if (!value.starts_with("Bearer ") || value.size() == 7) return std::nullopt;
    return value.substr(7);
}

std::optional<Response> RefusedOperator(const Request& request, const std::optional<std::string>& operatorTokenHash) {
    const std::optional<std::string> token = BearerToken(request);
    if (!token) return Error(401, "an operator token is needed");
    if (!operatorTokenHash || !TokenMatches(*token, *operatorTokenHash)) return Error(403, "not the operator token");
    return std::nullopt;
}

}  // namespace board
