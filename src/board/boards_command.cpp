#include "board/boards_command.h"

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "board/secrets.h"
#include "board/service.h"
#include "board/store.h"
#include "board/text.h"

namespace board {
namespace {

using json = nlohmann::json;

int Say(const char* why) {
    std::fprintf(stderr,
                 "zifron-board: %s\nusage: zifron-board boards list|close|open|rename|delete|admin-token "
                 "--database URL [CODE] [--title TEXT]\n",
                 why);
    return 2;
}

}  // namespace

int BoardsCommand(const std::string& database, const std::vector<std::string>& arguments,
                  const std::optional<std::string>& title) {
    if (arguments.empty()) return Say("boards needs an action");
    const std::string& action = arguments[0];
    Request request;
    if (action == "list") {
        if (arguments.size() != 1) return Say("list takes no board");
        request.method = "GET";
        request.path = "/api/boards";
    } else {
        if (arguments.size() != 2) return Say("which board?");
        const std::string path = "/api/boards/" + arguments[1];
        if (action == "close" || action == "open") {
            request = {"PATCH", path, {}, {}, json{{"closed", action == "close"}}.dump(), ""};
        } else if (action == "rename") {
            if (!title) return Say("rename needs --title");
            request = {"PATCH", path, {}, {}, json{{"title", *title}}.dump(), ""};
        } else if (action == "delete") {
            request = {"DELETE", path, {}, {}, "", ""};
        } else if (action == "admin-token") {
            request = {"POST", path + "/admin-token", {}, {}, "", ""};
        } else {
            return Say("no such action");
        }
    }
    if (title && action != "rename") return Say("--title is for rename");
    try {
        std::unique_ptr<Store> store = OpenStore(database);
        // The same path as over HTTP, with the operator's right taken for granted.
        const std::string token = NewToken();
        NullVerifier none;
        ServiceSettings settings;
        settings.operatorTokenHash = Sha256Hex(token);
        Service service(*store, none, settings);
        request.headers["authorization"] = "Bearer " + token;
        const Response answer = service.Handle(request);
        if (answer.status >= 300) {
            const json body = json::parse(answer.body, nullptr, false);
            const std::string why = body.is_object() && body.contains("error") && body["error"].is_string()
                                        ? body["error"].get<std::string>()
                                        : "answered " + std::to_string(answer.status);
            std::fprintf(stderr, "zifron-board: %s\n", TerminalSafe(why).c_str());
            return 1;
        }
        const json body = answer.body.empty() ? json() : json::parse(answer.body);
        if (action == "list") {
            // One line a board, tab-separated, for a person and for cut and awk alike.
            std::printf("code\ttitle\tentries\tlast entry\tclosed\n");
            for (const json& b : body["boards"]) {
                std::printf("%s\t%s\t%lld\t%s\t%s\n", b["code"].get<std::string>().c_str(),
                            TerminalSafe(b["title"].get<std::string>()).c_str(), b["entries"].get<long long>(),
                            b["lastEntry"].is_null() ? "-" : b["lastEntry"].get<std::string>().c_str(),
                            b["closed"].get<bool>() ? "closed" : "open");
            }
        } else if (action == "admin-token") {
            std::printf("%s\n", body["adminToken"].get<std::string>().c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zifron-board: %s\n", e.what());
        return 1;
    }
}

}  // namespace board
