// Where boards and their entries are kept: one schema, in SQLite or in
// PostgreSQL. Every call either does what it says or throws; a database that
// cannot be reached throws StoreUnavailable, which the service answers with 503.
// Opening a store brings an older database's schema forward to this one, step
// by step and all at once; a newer one is refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/deal.h"

namespace board {

constexpr int kSchemaVersion = 4;

struct StoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct BoardRow {
    std::string code{};
    std::string title{};
    std::optional<std::uint32_t> seed{};
    std::string adminHash{};                 // SHA-256 of the admin token, hex
    bool pupilsOnly = false;                 // games are entered only under the roster's pupils
    bool isPrivate = false;                  // the list and replays only for the board's pupils and its admin
    bool closed = false;                     // read-only: no more games
    std::optional<int> retentionDays{};      // entries older than this are deleted
    DealEvery dealEvery = DealEvery::Never;  // a deal of each day or week instead of `seed`
    std::string timeZone = "UTC";            // where the board's days begin
    std::string salt{};                      // the board's own, never shown: its deals follow from it
};

// A board as the operator's list shows it.
struct BoardSummary {
    std::string code;
    std::string title;
    std::int64_t entries = 0;
    std::optional<std::string> lastEntry;  // when the newest was sent, UTC, ISO 8601
    bool closed = false;
};

// One of a board's roster; the key that enters games under the pupil is kept as its hash only.
struct Pupil {
    std::int64_t id = 0;
    std::string name;
};

struct Entry {
    std::int64_t id = 0;
    std::string name;  // UTF-8
    int solved = 0;
    std::string average;     // seconds per task as the game shows it
    std::string submitted;   // UTC, ISO 8601
    std::int64_t pupil = 0;  // 0: a name typed, no pupil
    std::string day{};       // the deal's day on a board of daily or weekly deals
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
    std::int64_t pupil = 0;
    std::string day;  // the deal's day, on a board of daily or weekly deals
};

class Store {
public:
    virtual ~Store() = default;
    // False when the code is taken.
    virtual bool AddBoard(const BoardRow& row) = 0;
    virtual std::optional<BoardRow> FindBoard(const std::string& code) = 0;
    // Ranked: smaller average first, equal averages in submission order.
    virtual std::vector<Entry> Entries(const std::string& code, std::optional<int> limit) = 0;
    // The same, of the deal of one day.
    virtual std::vector<Entry> DayEntries(const std::string& code, const std::string& day,
                                          std::optional<int> limit) = 0;
    virtual bool HasReplay(const std::string& code, const std::string& replayHash) = 0;
    // The new entry, or nothing when the board already holds that replay or
    // that game, or its admin removed that game. Returns only once the entry is durable.
    virtual std::optional<Entry> AddEntry(const NewEntry& entry) = 0;
    virtual std::optional<std::string> Replay(const std::string& code, std::int64_t id) = 0;
    // The entry's solves as AddEntry took them; nothing for an entry from before they were kept.
    virtual std::optional<std::string> Facts(const std::string& code, std::int64_t id) = 0;
    // Every entry's of the board that has them, by entry id: one read for a class's measures.
    virtual std::map<std::int64_t, std::string> AllFacts(const std::string& code) = 0;
    // The entry's game stays refused on the board.
    virtual bool RemoveEntry(const std::string& code, std::int64_t id) = 0;
    virtual bool WasRemoved(const std::string& code, const std::string& fingerprint) = 0;
    // The roster. AddPupil gives nothing when the board has a pupil of that name.
    virtual std::optional<std::int64_t> AddPupil(const std::string& code, const std::string& name,
                                                 const std::string& keyHash) = 0;
    // In the order they were added: the order of the teacher's list.
    virtual std::vector<Pupil> Pupils(const std::string& code) = 0;
    virtual std::optional<Pupil> PupilByKey(const std::string& code, const std::string& keyHash) = 0;
    // The old key stops working.
    virtual bool RenewPupilKey(const std::string& code, std::int64_t pupil, const std::string& keyHash) = 0;
    // Their entries are shown under the new name too; false when the name is taken or there is no such pupil.
    virtual bool RenamePupil(const std::string& code, std::int64_t pupil, const std::string& name) = 0;
    // The pupil and every entry and replay of theirs, with nothing of them left in the database's files.
    virtual bool RemovePupil(const std::string& code, std::int64_t pupil) = 0;
    virtual void SetBoardMode(const std::string& code, bool pupilsOnly, bool isPrivate) = 0;
    virtual void SetRetention(const std::string& code, std::optional<int> days) = 0;
    // Deletes every entry older than its board's retention; how many.
    virtual std::int64_t RemoveExpired() = 0;
    // A teacher's signed-in session, by the hash of its id; times are UTC, ISO 8601.
    virtual void AddSession(const std::string& hash, const std::string& code, const std::string& expires) = 0;
    virtual bool SessionValid(const std::string& hash, const std::string& code, const std::string& now) = 0;
    virtual void EndSessions(const std::string& code, const std::optional<std::string>& hash) = 0;
    // Every board, by code.
    virtual std::vector<BoardSummary> Boards() = 0;
    // False when there is no such board (for these four).
    virtual bool SetClosed(const std::string& code, bool closed) = 0;
    virtual bool Rename(const std::string& code, const std::string& title) = 0;
    // The old token stops working at once.
    virtual bool SetAdminHash(const std::string& code, const std::string& adminHash) = 0;
    // The board and everything it holds (entries, replays, pupils, sessions), at once.
    virtual bool DeleteBoard(const std::string& code) = 0;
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
