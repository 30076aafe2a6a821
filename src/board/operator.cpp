#include "board/operator.h"

#include "board/answer.h"
#include "board/secrets.h"
#include "board/text.h"

namespace board {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

Response List(Store& store) {
    ojson boards = ojson::array();
    for (const BoardSummary& b : store.Boards()) {
        boards.push_back({{"code", b.code},
                          {"title", b.title},
                          {"entries", b.entries},
                          {"lastEntry", b.lastEntry ? ojson(*b.lastEntry) : ojson(nullptr)},
                          {"closed", b.closed}});
    }
    return Json(200, {{"boards", boards}});
}

Response Change(Store& store, const std::string& code, const Request& request) {
    const json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || body.empty() || (body.contains("title") && !body["title"].is_string()) ||
        (body.contains("closed") && !body["closed"].is_boolean()) ||
        std::any_of(body.items().begin(), body.items().end(),
                    [](const auto& item) { return item.key() != "title" && item.key() != "closed"; })) {
        return Error(400, "the body is a JSON object with a title, closed (true or false), or both");
    }
    if (body.contains("title") && !IsShowableTitle(body["title"].get<std::string>(), kMaxTitleLength)) {
        return Error(400, "a title is 1 to 100 characters, without control characters or direction changes");
    }
    if (!store.FindBoard(code)) return Error(404, "no such board");
    if (body.contains("title")) store.Rename(code, body["title"].get<std::string>());
    if (body.contains("closed")) store.SetClosed(code, body["closed"].get<bool>());
    const std::optional<BoardRow> row = store.FindBoard(code);
    if (!row) return Error(404, "no such board");
    return Json(200, {{"code", row->code}, {"title", row->title}, {"closed", row->closed}});
}

}  // namespace

std::optional<Response> OperatorCall(Store& store, const std::optional<std::string>& operatorTokenHash,
                                     const std::vector<std::string>& s, const Request& request) {
    const std::string& m = request.method;
    const bool listing = s.size() == 2 && (m == "GET" || m == "HEAD");
    const bool changing = s.size() == 3 && (m == "PATCH" || m == "DELETE");
    const bool renewing = s.size() == 4 && s[3] == "admin-token" && m == "POST";
    if (!listing && !changing && !renewing) return std::nullopt;
    if (std::optional<Response> refused = RefusedOperator(request, operatorTokenHash)) return refused;
    if (listing) return List(store);
    const std::string& code = s[2];
    if (renewing) {
        const std::string admin = NewToken();
        if (!store.SetAdminHash(code, Sha256Hex(admin))) return Error(404, "no such board");
        return Json(201, {{"code", code}, {"adminToken", admin}});
    }
    if (m == "DELETE") return store.DeleteBoard(code) ? NoContent() : Error(404, "no such board");
    return Change(store, code, request);
}

}  // namespace board
