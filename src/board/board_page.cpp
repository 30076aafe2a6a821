#include "board/board_page.h"

#include "board/secrets.h"
#include "board/text.h"

namespace board {
namespace {

constexpr const char* kPageStyle =
    "body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
    "td,th{padding:.2em .8em;text-align:left}td.n{text-align:right}";

const std::string& BoardPagePolicy() {
    static const std::string policy = "default-src 'none'; style-src 'sha256-" + Sha256Base64(kPageStyle) +
                                      "'; img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

}  // namespace

Response BoardPage(Store& store, const std::string& code) {
    const std::optional<BoardRow> row = store.FindBoard(code);
    if (!row) {
        Response response;
        response.status = 404;
        response.contentType = "text/html; charset=utf-8";
        response.headers.emplace_back("Content-Security-Policy", BoardPagePolicy());
        response.body = "<!DOCTYPE html><title>No such board</title><p>No such board.</p>\n";
        return response;
    }
    const std::string title = HtmlEscaped(row->title), c = HtmlEscaped(row->code);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
        title + "</title>\n<style>" + kPageStyle + "</style></head>\n<body><h1>" + title + "</h1>\n<p>Board " + c +
        (row->seed ? ", one deal for everyone (seed " + std::to_string(*row->seed) + ")" : "") +
        ".</p>\n<table><tr><th>Rank</th><th>Name</th><th>Solved</th><th>Average (s)</th><th>Sent</th>"
        "<th>Replay</th></tr>\n";
    int rank = 0;
    for (const Entry& e : store.Entries(code, std::nullopt)) {
        const std::string id = std::to_string(e.id);
        html += "<tr><td class=\"n\">" + std::to_string(++rank) + "</td><td>" + HtmlEscaped(e.name) +
                "</td><td class=\"n\">" + std::to_string(e.solved) + "</td><td class=\"n\">" + HtmlEscaped(e.average) +
                "</td><td>" + HtmlEscaped(e.submitted) + "</td><td><a href=\"/api/boards/" + c + "/games/" + id +
                "/replay\">replay " + id + "</a></td></tr>\n";
    }
    html += "</table>\n</body></html>\n";
    Response response;
    response.contentType = "text/html; charset=utf-8";
    response.headers.emplace_back("Content-Security-Policy", BoardPagePolicy());
    response.body = std::move(html);
    return response;
}

}  // namespace board
