#include "board/board_page.h"

#include "board/deal.h"
#include "board/secrets.h"
#include "board/text.h"

namespace board {
namespace {

// Colours with a contrast of at least 4.5:1 on the white, links and the muted text alike.
constexpr const char* kPageStyle =
    "body{font-family:sans-serif;margin:2em;color:#111;background:#fff}a{color:#0645ad}"
    "a:visited{color:#5a2d91}table{border-collapse:collapse}"
    "td,th{padding:.2em "
    ".8em;text-align:left}td.n{text-align:right}caption{font-weight:bold;text-align:left}.closed{color:#8a1c1c;font-"
    "weight:600}";

// Asks for the list at most once every 10 s while the page is shown, with the
// list's ETag, so that an unchanged board costs a 304 and no body.
constexpr const char* kScript = R"js('use strict';
(function () {
  const table = document.getElementById('entries');
  if (!table) return;
  const code = table.dataset.board;
  const page = table.dataset.page || '';
  const api = new URL('/api/boards/' + encodeURIComponent(code), location.href).href;
  const self = new URL('/b/' + encodeURIComponent(code), location.href).href;
  let tag = null;
  let asking = false;

  function pageLink(values) {
    const url = new URL(page, location.href);
    url.searchParams.set('board', self);
    for (const [name, value] of Object.entries(values)) url.searchParams.set(name, value);
    return url.href;
  }
  function cell(text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }
  function anchor(href, text) {
    const a = document.createElement('a');
    a.href = href;
    a.textContent = text;
    return a;
  }
  function show(list) {
    const body = table.tBodies[0];
    body.replaceChildren();
    list.entries.forEach((entry, index) => {
      const id = String(entry.id);
      const row = document.createElement('tr');
      row.append(cell(String(index + 1), 'n'), cell(String(entry.name)), cell(String(entry.solved), 'n'),
        cell(String(entry.average), 'n'), cell(String(entry.submitted)));
      const links = document.createElement('td');
      if (page) links.append(anchor(pageLink({ entry: id }), 'watch ' + id), ' ');
      links.append(anchor('/api/boards/' + encodeURIComponent(code) + '/games/' + encodeURIComponent(id) + '/replay',
        'replay ' + id));
      row.append(links);
      body.append(row);
    });
    const closed = document.getElementById('closed');
    if (closed) closed.hidden = !list.closed;
    const play = document.getElementById('play');
    if (play) play.hidden = list.closed;
  }
  async function refresh() {
    if (asking || document.hidden) return;
    asking = true;
    try {
      const response = await fetch(api, { cache: 'no-store', headers: tag ? { 'If-None-Match': tag } : {} });
      if (response.status === 200) {
        const list = await response.json();
        tag = response.headers.get('ETag');
        show(list);
      }
    } catch {
      // asked again at the next turn
    } finally {
      asking = false;
    }
  }
  for (const a of document.querySelectorAll('a[data-page-link]')) {
    const url = new URL(a.href);
    url.searchParams.set('board', self);
    a.href = url.href;
  }
  setInterval(refresh, 10000);
})();
)js";

const std::string& BoardPagePolicy() {
    static const std::string policy = "default-src 'none'; style-src 'sha256-" + Sha256Base64(kPageStyle) +
                                      "'; script-src 'self'; connect-src 'self'; img-src 'self'; base-uri 'none';"
                                      " form-action 'none'; frame-ancestors 'none'";
    return policy;
}

// `value` as a query string carries it.
std::string QueryEscaped(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

Response PrivateBoardPage(const std::string& why) {
    Response response;
    response.status = 403;
    response.contentType = "text/html; charset=utf-8";
    response.headers.emplace_back("Content-Security-Policy", BoardPagePolicy());
    response.body = "<!DOCTYPE html><title>A private board</title><p>" + HtmlEscaped(why) + ".</p>\n";
    return response;
}

Response BoardPage(Store& store, const std::string& code, const std::optional<std::string>& pageUrl,
                   const std::string& boardUrl) {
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
    // A board of daily deals lists today's games first; the page asks it for today's deal itself.
    const bool daily = row->dealEvery != DealEvery::Never;
    const std::string today = daily ? DealDay(row->dealEvery, row->timeZone, BoardNow()) : "";
    std::string play;
    if (pageUrl) {
        const std::string link =
            *pageUrl + (pageUrl->find('?') == std::string::npos ? "?" : "&") + "board=" + QueryEscaped(boardUrl);
        play = HtmlEscaped(link + (row->seed && !daily ? "&seed=" + std::to_string(*row->seed) : ""));
    }
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
        title + "</title>\n<style>" + kPageStyle + "</style>\n<script src=\"" + kBoardScriptPath +
        "\" defer></script></head>\n<body><h1>" + title + "</h1>\n<p>Board " + c +
        (daily ? ", a new deal every " + std::string(DealEveryName(row->dealEvery)) + " (" +
                     HtmlEscaped(row->timeZone) + "), the same for everyone"
         : row->seed ? ", one deal for everyone (seed " + std::to_string(*row->seed) + ")"
                     : "") +
        ".";
    if (!play.empty()) {
        // A closed board takes no games: nothing to play for it.
        html += " <a id=\"play\" data-page-link href=\"" + play + "\"" + (row->closed ? " hidden" : "") + ">" +
                (daily       ? "Play today's deal"
                 : row->seed ? "Play the board's deal"
                             : "Play for this board") +
                "</a>";
    }
    html += "</p>\n<p id=\"closed\" class=\"closed\"" + std::string(row->closed ? "" : " hidden") +
            ">This board is closed: it takes no more games.</p>\n"
            "<table id=\"entries\" data-board=\"" +
            c + "\" data-page=\"" + (pageUrl ? HtmlEscaped(*pageUrl) : "") + "\">" +
            (daily ? "<caption>Today, " + today + "</caption>" : "") +
            "<thead><tr><th>Rank</th><th>Name</th><th>Solved</th><th>Average (s)</th><th>Sent</th>"
            "<th>Replay</th></tr></thead>\n<tbody>\n";
    const auto rows = [&](const std::vector<Entry>& entries) {
        std::string out;
        int rank = 0;
        for (const Entry& e : entries) {
            const std::string id = std::to_string(e.id);
            out += "<tr><td class=\"n\">" + std::to_string(++rank) + "</td><td>" + HtmlEscaped(e.name) +
                   "</td><td class=\"n\">" + std::to_string(e.solved) + "</td><td class=\"n\">" +
                   HtmlEscaped(e.average) + "</td><td>" + HtmlEscaped(e.submitted) + "</td><td>";
            if (pageUrl) {
                out += "<a data-page-link href=\"" +
                       HtmlEscaped(*pageUrl + (pageUrl->find('?') == std::string::npos ? "?" : "&") +
                                   "board=" + QueryEscaped(boardUrl) + "&entry=" + id) +
                       "\">watch " + id + "</a> ";
            }
            out += "<a href=\"/api/boards/" + c + "/games/" + id + "/replay\">replay " + id + "</a></td></tr>\n";
        }
        return out;
    };
    html += rows(daily ? store.DayEntries(code, today, std::nullopt) : store.Entries(code, std::nullopt));
    html += "</tbody></table>\n";
    if (daily) {
        html +=
            "<table id=\"best\"><caption>Best of all days</caption><thead><tr><th>Rank</th><th>Name</th>"
            "<th>Solved</th><th>Average (s)</th><th>Sent</th><th>Replay</th></tr></thead>\n<tbody>\n" +
            rows(store.Entries(code, std::nullopt)) + "</tbody></table>\n";
    }
    html += "</body></html>\n";
    Response response;
    response.contentType = "text/html; charset=utf-8";
    response.headers.emplace_back("Content-Security-Policy", BoardPagePolicy());
    response.body = std::move(html);
    return response;
}

Response BoardScript() {
    Response response;
    response.contentType = "text/javascript; charset=utf-8";
    response.headers.emplace_back("Cache-Control", "max-age=3600");
    response.body = kScript;
    return response;
}

}  // namespace board
