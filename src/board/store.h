// Where boards and their entries are kept: one schema, in SQLite or in
// PostgreSQL. Every call either does what it says or throws; a database that
// cannot be reached throws StoreUnavailable, which the service answers with 503.
// Opening a store brings an older database's schema forward to this one, step
// by step and all at once; a newer one is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

constexpr int kSchemaVersion = 2;

struct StoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct BoardRow {
    std::string code;
    std::string title;
    std::optional<std::uint32_t> seed;
    std::string adminHash;  // SHA-256 of the admin token, hex
};

struct Entry {
    std::int64_t id = 0;
    std::string name;  // UTF-8
    int solved = 0;
    std::string average;    // seconds per task as the game shows it
    std::string submitted;  // UTC, ISO 8601
};

struct NewEntry {
    std::string board;
    std::string name;
    int solved = 0;
    std::string average;
    std::int64_t averageMillis = 0;  // for the ranking
    std::string replayHash;
    std::string replay;       // as the board keeps it: the submitted one without its comments
    std::string submitted;    // UTC, ISO 8601
    std::string fingerprint;  // of what decided the game: one game, one entry
    std::string facts;        // the game's solves, JSON
};

class Store {
public:
    virtual ~Store() = default;
    // False when the code is taken.
    virtual bool AddBoard(const BoardRow& row) = 0;
    virtual std::optional<BoardRow> FindBoard(const std::string& code) = 0;
    // Ranked: smaller average first, equal averages in submission order.
    virtual std::vector<Entry> Entries(const std::string& code, std::optional<int> limit) = 0;
    virtual bool HasReplay(const std::string& code, const std::string& replayHash) = 0;
    // The new entry, or nothing when the board already holds that replay or
    // that game, or its admin removed that game. Returns only once the entry is durable.
    virtual std::optional<Entry> AddEntry(const NewEntry& entry) = 0;
    virtual std::optional<std::string> Replay(const std::string& code, std::int64_t id) = 0;
    // The entry's solves as AddEntry took them; nothing for an entry from before they were kept.
    virtual std::optional<std::string> Facts(const std::string& code, std::int64_t id) = 0;
    // The entry's game stays refused on the board.
    virtual bool RemoveEntry(const std::string& code, std::int64_t id) = 0;
    virtual bool WasRemoved(const std::string& code, const std::string& fingerprint) = 0;
    // Throws StoreUnavailable unless the database answers now.
    virtual void Ping() = 0;
};

// The version a database's meta table gives, when this program can bring it forward.
int SchemaVersion(const std::string& text);

// "postgresql://..." or "postgres://..." for PostgreSQL, anything else is a
// SQLite file (":memory:" too).
std::unique_ptr<Store> OpenStore(const std::string& url);
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url);
// The store as the start line names it, without a password.
std::string DescribeStore(const std::string& url);

}  // namespace board
