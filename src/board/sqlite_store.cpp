// The store in one SQLite file: WAL, and every commit synced before it returns.
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "board/store.h"

namespace board {
namespace {

// Owns one prepared statement and finalizes it when it goes out of scope; a copy would finalize it
// twice. Errors become exceptions through Fail. If preparing fails the handle stays null and the
// destructor does not run, so nothing is left behind.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) Fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be bound, as Setup
    // does. Parameters count from 1, while the columns read below count from 0.
    Statement& Bind(int index, const std::string& text) {
        Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // An empty string is bound as a blob of length 0, not as NULL, because data() is never null.
    Statement& BindBlob(int index, const std::string& bytes) {
        Check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    Statement& BindNull(int index) {
        Check(sqlite3_bind_null(statement_, index));
        return *this;
    }
    // True while there is a row.
    bool Step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail();
        return false;
    }
    // Returns the stored bytes by length, so it serves text and replay blobs alike. SQLite gives a
    // null pointer for NULL and for an empty blob, and both become an empty string; IsNull tells
    // them apart.
    [[nodiscard]] std::string Text(int column) const {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }
    [[nodiscard]] std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
    [[nodiscard]] bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) Fail();
    }
    // Reads the connection's latest error, so it must run before any other call on that
    // connection. Busy, locked, I/O and full errors become StoreUnavailable, which the service
    // answers with 503; other errors end as a 500.
    [[noreturn]] void Fail() {
        const int rc = sqlite3_errcode(db_);
        const std::string message = std::string("sqlite: ") + sqlite3_errmsg(db_);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_IOERR || rc == SQLITE_FULL) {
            throw StoreUnavailable(message);
        }
        throw std::runtime_error(message);
    }

    // Borrowed from the store, which has to outlive the statement.
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Step N takes a database from schema version N - 1 to N; a new one takes them all.
// Entries from before version 2 have no fingerprint (it takes playing the
// replay): only games sent since are kept to one entry.
const char* const kSteps[kSchemaVersion] = {
    // 1.1.0: boards and their entries.
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE boards(code TEXT PRIMARY KEY, title TEXT NOT NULL, seed INTEGER, admin_hash TEXT NOT NULL);"
    "CREATE TABLE entries(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " board TEXT NOT NULL REFERENCES boards(code), name TEXT NOT NULL, solved INTEGER NOT NULL,"
    " average TEXT NOT NULL, average_millis INTEGER NOT NULL, submitted TEXT NOT NULL,"
    " replay_hash TEXT NOT NULL, replay BLOB NOT NULL, UNIQUE(board, replay_hash));"
    "CREATE INDEX entries_rank ON entries(board, average_millis, id);",
    // One game, one entry, and a removed one stays out; each entry's solves.
    "ALTER TABLE entries ADD COLUMN fingerprint TEXT;"
    "ALTER TABLE entries ADD COLUMN facts TEXT;"
    "CREATE UNIQUE INDEX entries_game ON entries(board, fingerprint);"
    "CREATE TABLE removed_games(board TEXT NOT NULL REFERENCES boards(code), fingerprint TEXT NOT NULL,"
    " PRIMARY KEY(board, fingerprint));",
    // A class: its roster, a board for its pupils only and private, its teacher's sessions.
    "ALTER TABLE boards ADD COLUMN pupils_only INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE boards ADD COLUMN is_private INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE boards ADD COLUMN closed INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE boards ADD COLUMN retention_days INTEGER;"
    "CREATE TABLE pupils(id INTEGER PRIMARY KEY AUTOINCREMENT, board TEXT NOT NULL REFERENCES boards(code),"
    " name TEXT NOT NULL, key_hash TEXT NOT NULL UNIQUE, UNIQUE(board, name));"
    "ALTER TABLE entries ADD COLUMN pupil INTEGER REFERENCES pupils(id);"
    "CREATE INDEX entries_pupil ON entries(pupil);"
    "CREATE TABLE sessions(hash TEXT PRIMARY KEY, board TEXT NOT NULL REFERENCES boards(code),"
    " expires TEXT NOT NULL);",
    // Deals of the day: the day an entry's deal belongs to.
    "ALTER TABLE boards ADD COLUMN deal_every TEXT;"
    "ALTER TABLE boards ADD COLUMN time_zone TEXT;"
    "ALTER TABLE boards ADD COLUMN salt TEXT;"
    "ALTER TABLE entries ADD COLUMN day TEXT;"
    "CREATE INDEX entries_day ON entries(board, day, average_millis, id);",
};

class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle, which holds the message and must be closed.
            // The message is copied first; closing a null handle does nothing.
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("sqlite: cannot open " + path + ": " + message);
        }
        try {
            Setup();
        } catch (...) {
            // The destructor does not run when the constructor throws, so the connection is closed
            // by hand.
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStore() override { sqlite3_close(db_); }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    void Setup() {
        sqlite3_busy_timeout(db_, 5000);
        // Another server making the same new file holds it without the busy handler being asked: wait for it here.
        for (int attempt = 0;; ++attempt) {
            try {
                Exec("PRAGMA journal_mode=WAL");
                break;
            } catch (const StoreUnavailable&) {
                if (attempt == 100) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
        // What is deleted is overwritten, not left in free pages: a removed pupil leaves no trace.
        Exec("PRAGMA secure_delete=ON");
        // A second server opening the file waits here, and then finds it migrated.
        Exec("BEGIN IMMEDIATE");
        try {
            Migrate();
            Exec("COMMIT");
        } catch (...) {
            Rollback();
            throw;
        }
    }

    void Migrate() {
        int found = 0;
        if (Statement(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'").Step()) {
            Statement version(db_, "SELECT value FROM meta WHERE key = 'schema_version'");
            found = SchemaVersion(version.Step() ? version.Text(0) : "");
        }
        for (int step = found + 1; step <= kSchemaVersion; ++step) {
            Exec(kSteps[step - 1]);
            Statement(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('schema_version', ?1)")
                .Bind(1, std::to_string(step))
                .Step();
        }
    }

    bool AddBoard(const BoardRow& row) override {
        std::lock_guard lock(mutex_);
        Statement insert(db_,
                         "INSERT INTO boards(code, title, seed, admin_hash, deal_every, time_zone, salt)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(code) DO NOTHING RETURNING code");
        insert.Bind(1, row.code).Bind(2, row.title).Bind(4, row.adminHash);
        insert.Bind(5, std::string(DealEveryName(row.dealEvery))).Bind(6, row.timeZone).Bind(7, row.salt);
        if (row.seed) {
            insert.Bind(3, static_cast<std::int64_t>(*row.seed));
        } else {
            insert.BindNull(3);
        }
        const bool added = insert.Step();
        while (insert.Step()) {
        }
        return added;
    }

    std::optional<BoardRow> FindBoard(const std::string& code) override {
        std::lock_guard lock(mutex_);
        Statement select(
            db_,
            "SELECT code, title, seed, admin_hash, pupils_only, is_private, closed, retention_days, deal_every,"
            " time_zone, salt FROM boards WHERE code = ?1");
        select.Bind(1, code);
        if (!select.Step()) return std::nullopt;
        BoardRow row{select.Text(0), select.Text(1),     std::nullopt,
                     select.Text(3), select.Int(4) != 0, select.Int(5) != 0};
        if (!select.IsNull(2)) row.seed = static_cast<std::uint32_t>(select.Int(2));
        row.closed = select.Int(6) != 0;
        if (!select.IsNull(7)) row.retentionDays = static_cast<int>(select.Int(7));
        row.dealEvery = DealEveryFrom(select.Text(8)).value_or(DealEvery::Never);
        if (!select.IsNull(9)) row.timeZone = select.Text(9);
        row.salt = select.Text(10);
        return row;
    }

    std::vector<Entry> Entries(const std::string& code, std::optional<int> limit) override {
        std::lock_guard lock(mutex_);
        Statement select(db_,
                         "SELECT id, name, solved, average, submitted, coalesce(pupil, 0), day FROM entries"
                         " WHERE board = ?1 ORDER BY average_millis, id LIMIT ?2");
        select.Bind(1, code).Bind(2, static_cast<std::int64_t>(limit.value_or(-1)));
        return Rows(select);
    }

    std::vector<Entry> DayEntries(const std::string& code, const std::string& day, std::optional<int> limit) override {
        std::lock_guard lock(mutex_);
        Statement select(db_,
                         "SELECT id, name, solved, average, submitted, coalesce(pupil, 0), day FROM entries"
                         " WHERE board = ?1 AND day = ?3"
                         " ORDER BY average_millis, id LIMIT ?2");
        select.Bind(1, code).Bind(2, static_cast<std::int64_t>(limit.value_or(-1))).Bind(3, day);
        return Rows(select);
    }

    static std::vector<Entry> Rows(Statement& select) {
        std::vector<Entry> entries;
        while (select.Step()) {
            entries.push_back({select.Int(0), select.Text(1), static_cast<int>(select.Int(2)), select.Text(3),
                               select.Text(4), select.Int(5), select.Text(6)});
        }
        return entries;
    }

    bool HasReplay(const std::string& code, const std::string& replayHash) override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT 1 FROM entries WHERE board = ?1 AND replay_hash = ?2");
        return select.Bind(1, code).Bind(2, replayHash).Step();
    }

    std::optional<Entry> AddEntry(const NewEntry& e) override {
        std::lock_guard lock(mutex_);
        Statement insert(db_,
                         "INSERT INTO entries(board, name, solved, average, average_millis, submitted, replay_hash,"
                         " replay, fingerprint, facts, pupil, day)"
                         " SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12"
                         " WHERE NOT EXISTS (SELECT 1 FROM removed_games WHERE board = ?1 AND fingerprint = ?9)"
                         " ON CONFLICT DO NOTHING RETURNING id");
        insert.Bind(1, e.board).Bind(2, e.name).Bind(3, static_cast<std::int64_t>(e.solved)).Bind(4, e.average);
        insert.Bind(5, e.averageMillis).Bind(6, e.submitted).Bind(7, e.replayHash).BindBlob(8, e.replay);
        insert.Bind(9, e.fingerprint).Bind(10, e.facts);
        if (e.pupil != 0) {
            insert.Bind(11, e.pupil);
        } else {
            insert.BindNull(11);
        }
        if (e.day.empty()) {
            insert.BindNull(12);
        } else {
            insert.Bind(12, e.day);
        }
        if (!insert.Step()) return std::nullopt;
        const std::int64_t id = insert.Int(0);
        while (insert.Step()) {
        }
        return Entry{id, e.name, e.solved, e.average, e.submitted, e.pupil, e.day};
    }

    std::optional<std::string> Replay(const std::string& code, std::int64_t id) override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT replay FROM entries WHERE board = ?1 AND id = ?2");
        select.Bind(1, code).Bind(2, id);
        if (!select.Step()) return std::nullopt;
        return select.Text(0);
    }

    std::optional<std::string> Facts(const std::string& code, std::int64_t id) override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT facts FROM entries WHERE board = ?1 AND id = ?2 AND facts IS NOT NULL");
        select.Bind(1, code).Bind(2, id);
        if (!select.Step()) return std::nullopt;
        return select.Text(0);
    }

    std::map<std::int64_t, std::string> AllFacts(const std::string& code) override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT id, facts FROM entries WHERE board = ?1 AND facts IS NOT NULL");
        select.Bind(1, code);
        std::map<std::int64_t, std::string> facts;
        while (select.Step()) facts.emplace(select.Int(0), select.Text(1));
        return facts;
    }

    bool RemoveEntry(const std::string& code, std::int64_t id) override {
        std::lock_guard lock(mutex_);
        Exec("BEGIN IMMEDIATE");
        try {
            Statement(db_,
                      "INSERT OR IGNORE INTO removed_games(board, fingerprint) SELECT board, fingerprint"
                      " FROM entries WHERE board = ?1 AND id = ?2 AND fingerprint IS NOT NULL")
                .Bind(1, code)
                .Bind(2, id)
                .Step();
            bool removed = false;
            {
                Statement remove(db_, "DELETE FROM entries WHERE board = ?1 AND id = ?2 RETURNING id");
                remove.Bind(1, code).Bind(2, id);
                removed = remove.Step();
                while (remove.Step()) {
                }
            }
            Exec("COMMIT");
            return removed;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    bool WasRemoved(const std::string& code, const std::string& fingerprint) override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT 1 FROM removed_games WHERE board = ?1 AND fingerprint = ?2");
        return select.Bind(1, code).Bind(2, fingerprint).Step();
    }

    std::optional<std::int64_t> AddPupil(const std::string& code, const std::string& name,
                                         const std::string& keyHash) override {
        std::lock_guard lock(mutex_);
        Statement insert(db_,
                         "INSERT INTO pupils(board, name, key_hash) VALUES(?1, ?2, ?3)"
                         " ON CONFLICT DO NOTHING RETURNING id");
        insert.Bind(1, code).Bind(2, name).Bind(3, keyHash);
        if (!insert.Step()) return std::nullopt;
        const std::int64_t id = insert.Int(0);
        while (insert.Step()) {
        }
        return id;
    }

    std::vector<Pupil> Pupils(const std::string& code) override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT id, name FROM pupils WHERE board = ?1 ORDER BY id");
        select.Bind(1, code);
        std::vector<Pupil> pupils;
        while (select.Step()) pupils.push_back({select.Int(0), select.Text(1)});
        return pupils;
    }

    std::optional<Pupil> PupilByKey(const std::string& code, const std::string& keyHash) override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT id, name FROM pupils WHERE board = ?1 AND key_hash = ?2");
        select.Bind(1, code).Bind(2, keyHash);
        if (!select.Step()) return std::nullopt;
        return Pupil{select.Int(0), select.Text(1)};
    }

    bool RenewPupilKey(const std::string& code, std::int64_t pupil, const std::string& keyHash) override {
        std::lock_guard lock(mutex_);
        Statement update(db_, "UPDATE pupils SET key_hash = ?3 WHERE board = ?1 AND id = ?2 RETURNING id");
        update.Bind(1, code).Bind(2, pupil).Bind(3, keyHash);
        const bool done = update.Step();
        while (update.Step()) {
        }
        return done;
    }

    bool RenamePupil(const std::string& code, std::int64_t pupil, const std::string& name) override {
        std::lock_guard lock(mutex_);
        Exec("BEGIN IMMEDIATE");
        try {
            bool done = false;
            {
                Statement update(db_,
                                 "UPDATE OR IGNORE pupils SET name = ?3 WHERE board = ?1 AND id = ?2 RETURNING id");
                update.Bind(1, code).Bind(2, pupil).Bind(3, name);
                done = update.Step();
                while (update.Step()) {
                }
            }
            if (done)
                Statement(db_, "UPDATE entries SET name = ?2 WHERE pupil = ?1").Bind(1, pupil).Bind(2, name).Step();
            Exec("COMMIT");
            return done;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    bool RemovePupil(const std::string& code, std::int64_t pupil) override {
        std::lock_guard lock(mutex_);
        Exec("BEGIN IMMEDIATE");
        bool done = false;
        try {
            Statement(db_, "DELETE FROM entries WHERE board = ?1 AND pupil = ?2").Bind(1, code).Bind(2, pupil).Step();
            Statement remove(db_, "DELETE FROM pupils WHERE board = ?1 AND id = ?2 RETURNING id");
            remove.Bind(1, code).Bind(2, pupil);
            done = remove.Step();
            while (remove.Step()) {
            }
        } catch (...) {
            Rollback();
            throw;
        }
        Exec("COMMIT");
        // The WAL held the pages as they were: written back and emptied, nothing of them stays.
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return done;
    }

    void SetBoardMode(const std::string& code, bool pupilsOnly, bool isPrivate) override {
        std::lock_guard lock(mutex_);
        Statement(db_, "UPDATE boards SET pupils_only = ?2, is_private = ?3 WHERE code = ?1")
            .Bind(1, code)
            .Bind(2, std::int64_t{pupilsOnly})
            .Bind(3, std::int64_t{isPrivate})
            .Step();
    }

    void SetRetention(const std::string& code, std::optional<int> days) override {
        std::lock_guard lock(mutex_);
        Statement update(db_, "UPDATE boards SET retention_days = ?2 WHERE code = ?1");
        update.Bind(1, code);
        if (days) {
            update.Bind(2, std::int64_t{*days});
        } else {
            update.BindNull(2);
        }
        update.Step();
    }

    std::int64_t RemoveExpired() override {
        std::lock_guard lock(mutex_);
        Statement remove(db_,
                         "DELETE FROM entries WHERE id IN (SELECT e.id FROM entries e JOIN boards b ON b.code = e.board"
                         " WHERE b.retention_days IS NOT NULL AND e.submitted <"
                         " strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || b.retention_days || ' days')) RETURNING id");
        std::int64_t removed = 0;
        while (remove.Step()) ++removed;
        if (removed > 0) Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return removed;
    }

    void AddSession(const std::string& hash, const std::string& code, const std::string& expires) override {
        std::lock_guard lock(mutex_);
        Statement(db_, "INSERT INTO sessions(hash, board, expires) VALUES(?1, ?2, ?3)")
            .Bind(1, hash)
            .Bind(2, code)
            .Bind(3, expires)
            .Step();
    }

    bool SessionValid(const std::string& hash, const std::string& code, const std::string& now) override {
        std::lock_guard lock(mutex_);
        Statement(db_, "DELETE FROM sessions WHERE expires <= ?1").Bind(1, now).Step();
        return Statement(db_, "SELECT 1 FROM sessions WHERE hash = ?1 AND board = ?2")
            .Bind(1, hash)
            .Bind(2, code)
            .Step();
    }

    void EndSessions(const std::string& code, const std::optional<std::string>& hash) override {
        std::lock_guard lock(mutex_);
        Statement end(db_, "DELETE FROM sessions WHERE board = ?1 AND (?2 IS NULL OR hash = ?2)");
        end.Bind(1, code);
        if (hash) {
            end.Bind(2, *hash);
        } else {
            end.BindNull(2);
        }
        end.Step();
    }

    std::vector<BoardSummary> Boards() override {
        std::lock_guard lock(mutex_);
        Statement select(db_,
                         "SELECT b.code, b.title, b.closed, count(e.id), max(e.submitted) FROM boards b"
                         " LEFT JOIN entries e ON e.board = b.code GROUP BY b.code ORDER BY b.code");
        std::vector<BoardSummary> boards;
        while (select.Step()) {
            BoardSummary b{select.Text(0), select.Text(1), select.Int(3), std::nullopt, select.Int(2) != 0};
            if (!select.IsNull(4)) b.lastEntry = select.Text(4);
            boards.push_back(std::move(b));
        }
        return boards;
    }

    bool SetClosed(const std::string& code, bool closed) override {
        std::lock_guard lock(mutex_);
        return Changed(Statement(db_, "UPDATE boards SET closed = ?2 WHERE code = ?1 RETURNING code")
                           .Bind(1, code)
                           .Bind(2, std::int64_t{closed ? 1 : 0}));
    }

    bool Rename(const std::string& code, const std::string& title) override {
        std::lock_guard lock(mutex_);
        return Changed(
            Statement(db_, "UPDATE boards SET title = ?2 WHERE code = ?1 RETURNING code").Bind(1, code).Bind(2, title));
    }

    bool SetAdminHash(const std::string& code, const std::string& adminHash) override {
        std::lock_guard lock(mutex_);
        return Changed(Statement(db_, "UPDATE boards SET admin_hash = ?2 WHERE code = ?1 RETURNING code")
                           .Bind(1, code)
                           .Bind(2, adminHash));
    }

    bool DeleteBoard(const std::string& code) override {
        std::lock_guard lock(mutex_);
        Exec("BEGIN IMMEDIATE");
        try {
            Statement(db_, "DELETE FROM entries WHERE board = ?1").Bind(1, code).Step();
            Statement(db_, "DELETE FROM removed_games WHERE board = ?1").Bind(1, code).Step();
            Statement(db_, "DELETE FROM sessions WHERE board = ?1").Bind(1, code).Step();
            Statement(db_, "DELETE FROM pupils WHERE board = ?1").Bind(1, code).Step();
            const bool deleted =
                Changed(Statement(db_, "DELETE FROM boards WHERE code = ?1 RETURNING code").Bind(1, code));
            Exec("COMMIT");
            // As for a removed pupil: nothing of the board stays in the files.
            Exec("PRAGMA wal_checkpoint(TRUNCATE)");
            return deleted;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    void Ping() override {
        std::lock_guard lock(mutex_);
        Statement ping(db_, "SELECT count(*) FROM meta");
        while (ping.Step()) {
        }
    }

private:
    static bool Changed(Statement& statement) {
        const bool found = statement.Step();
        while (statement.Step()) {
        }
        return found;
    }
    void Exec(const char* sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            const std::string message = std::string("sqlite: ") + (error ? error : "error") + " in " + sql;
            sqlite3_free(error);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_IOERR || rc == SQLITE_FULL) {
                throw StoreUnavailable(message);
            }
            throw std::runtime_error(message);
        }
    }
    // After a failure, which may have ended the transaction already.
    void Rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace

int SchemaVersion(const std::string& text) {
    for (int version = 1; version <= kSchemaVersion; ++version) {
        if (text == std::to_string(version)) return version;
    }
    throw std::runtime_error("database schema version " + text + ", this program knows " +
                             std::to_string(kSchemaVersion) + " and those before it");
}

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

// Only the two PostgreSQL prefixes are recognised; any other text is taken as the path of a SQLite
// file, which is created if it does not exist.
std::unique_ptr<Store> OpenStore(const std::string& url) {
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return OpenPostgresStore(url);
    return OpenSqliteStore(url);
}

}  // namespace board
