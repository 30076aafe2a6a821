// The store in PostgreSQL: the same schema, a few connections kept open and
// made again when the server went away, so that several board servers can
// share one database.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "board/store.h"

namespace board {
namespace {

// Keeps boards and their entries in PostgreSQL behind the Store interface. Each operation borrows
// a pooled connection for its own duration, sends one parameterized statement through Exec and
// turns the rows into plain values. The pool is the state that calls share: Take lends an idle
// connection or opens a new one, and Give takes it back or closes it. Exec sorts failures into
// StoreUnavailable, for a database that is away for now, and runtime_error for the rest. The
// constructor makes the tables and checks the schema version, so no other call runs before that.
constexpr std::size_t kMaxConnections = 16;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Values for PQexecParams, all as text except those marked binary.
struct Params {
    // Runs parallel to binary, one element each per placeholder; nullopt is sent as SQL NULL.
    std::vector<std::optional<std::string>> values;
    std::vector<int> binary;

    // Returns itself so that calls chain; the order of the calls sets the numbers, the first Add
    // being $1.
    Params& Add(std::optional<std::string> value, bool isBinary = false) {
        values.push_back(std::move(value));
        binary.push_back(isBinary ? 1 : 0);
        return *this;
    }
};

// Step N takes a database from schema version N - 1 to N; a new one takes them all.
// Entries from before version 2 have no fingerprint (it takes playing the
// replay): only games sent since are kept to one entry.
const std::vector<std::vector<const char*>> kSteps = {
    // 1.1.0: boards and their entries.
    {"CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
     "CREATE TABLE boards(code TEXT PRIMARY KEY, title TEXT NOT NULL, seed BIGINT, admin_hash TEXT NOT NULL)",
     "CREATE TABLE entries(id BIGSERIAL PRIMARY KEY,"
     " board TEXT NOT NULL REFERENCES boards(code), name TEXT NOT NULL, solved INTEGER NOT NULL,"
     " average TEXT NOT NULL, average_millis BIGINT NOT NULL, submitted TEXT NOT NULL,"
     " replay_hash TEXT NOT NULL, replay BYTEA NOT NULL, UNIQUE(board, replay_hash))",
     "CREATE INDEX entries_rank ON entries(board, average_millis, id)"},
    // One game, one entry, and a removed one stays out; each entry's solves.
    {"ALTER TABLE entries ADD COLUMN fingerprint TEXT, ADD COLUMN facts TEXT",
     "CREATE UNIQUE INDEX entries_game ON entries(board, fingerprint)",
     "CREATE TABLE removed_games(board TEXT NOT NULL REFERENCES boards(code), fingerprint TEXT NOT NULL,"
     " PRIMARY KEY(board, fingerprint))"},
    // A class: its roster, a board for its pupils only and private, its teacher's sessions.
    {"ALTER TABLE boards ADD COLUMN pupils_only BOOLEAN NOT NULL DEFAULT false,"
     " ADD COLUMN is_private BOOLEAN NOT NULL DEFAULT false, ADD COLUMN closed BOOLEAN NOT NULL DEFAULT false,"
     " ADD COLUMN retention_days INTEGER",
     "CREATE TABLE pupils(id BIGSERIAL PRIMARY KEY, board TEXT NOT NULL REFERENCES boards(code),"
     " name TEXT NOT NULL, key_hash TEXT NOT NULL UNIQUE, UNIQUE(board, name))",
     "ALTER TABLE entries ADD COLUMN pupil BIGINT REFERENCES pupils(id)",
     "CREATE INDEX entries_pupil ON entries(pupil)",
     "CREATE TABLE sessions(hash TEXT PRIMARY KEY, board TEXT NOT NULL REFERENCES boards(code),"
     " expires TEXT NOT NULL)"},
    // Deals of the day: the day an entry's deal belongs to.
    {"ALTER TABLE boards ADD COLUMN deal_every TEXT, ADD COLUMN time_zone TEXT, ADD COLUMN salt TEXT",
     "ALTER TABLE entries ADD COLUMN day TEXT", "CREATE INDEX entries_day ON entries(board, day, average_millis, id)"},
};

class PostgresStore final : public Store {
public:
    explicit PostgresStore(std::string url) : url_(std::move(url)) {
        // A constructor that throws gets no destructor call, so the connection that Setup gave
        // back on its way out has to be closed here.
        try {
            Setup();
        } catch (...) {
            for (PGconn* idle : idle_) PQfinish(idle);
            throw;
        }
    }
    // Closes idle connections only, so every call must have returned before the store is
    // destroyed.
    ~PostgresStore() override {
        for (PGconn* idle : idle_) PQfinish(idle);
    }
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    void Setup() {
        Connection c(*this);
        Exec(c, "BEGIN", {});
        try {
            // Servers starting at once on one database: the first migrates, the others then find it done.
            Exec(c, "SELECT pg_advisory_xact_lock(7212025)", {});
            int found = 0;
            if (!PQgetisnull(Exec(c, "SELECT to_regclass('meta')", {}).get(), 0, 0)) {
                const Result version = Exec(c, "SELECT value FROM meta WHERE key = 'schema_version'", {});
                found = SchemaVersion(PQntuples(version.get()) ? PQgetvalue(version.get(), 0, 0) : "");
            }
            for (int step = found + 1; step <= kSchemaVersion; ++step) {
                for (const char* statement : kSteps[step - 1]) Exec(c, statement, {});
                Exec(c,
                     "INSERT INTO meta(key, value) VALUES('schema_version', $1)"
                     " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     Params().Add(std::to_string(step)));
            }
            Exec(c, "COMMIT", {});
        } catch (...) {
            c.broken = true;  // closed rather than handed back inside a failed transaction
            throw;
        }
    }

    bool AddBoard(const BoardRow& row) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "INSERT INTO boards(code, title, seed, admin_hash, deal_every, time_zone, salt)"
                              " VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT(code) DO NOTHING RETURNING code",
                              Params()
                                  .Add(row.code)
                                  .Add(row.title)
                                  .Add(row.seed ? std::optional(std::to_string(*row.seed)) : std::nullopt)
                                  .Add(row.adminHash)
                                  .Add(std::string(DealEveryName(row.dealEvery)))
                                  .Add(row.timeZone)
                                  .Add(row.salt));
        return PQntuples(r.get()) == 1;
    }

    std::optional<BoardRow> FindBoard(const std::string& code) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "SELECT code, title, seed, admin_hash, pupils_only, is_private, closed, retention_days,"
                              " deal_every, time_zone, salt FROM boards WHERE code = $1",
                              Params().Add(code));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        BoardRow row{PQgetvalue(r.get(), 0, 0), PQgetvalue(r.get(), 0, 1),         std::nullopt,
                     PQgetvalue(r.get(), 0, 3), *PQgetvalue(r.get(), 0, 4) == 't', *PQgetvalue(r.get(), 0, 5) == 't'};
        if (!PQgetisnull(r.get(), 0, 2)) row.seed = static_cast<std::uint32_t>(std::stoull(PQgetvalue(r.get(), 0, 2)));
        row.closed = *PQgetvalue(r.get(), 0, 6) == 't';
        if (!PQgetisnull(r.get(), 0, 7)) row.retentionDays = std::stoi(PQgetvalue(r.get(), 0, 7));
        row.dealEvery = DealEveryFrom(PQgetvalue(r.get(), 0, 8)).value_or(DealEvery::Never);
        if (!PQgetisnull(r.get(), 0, 9)) row.timeZone = PQgetvalue(r.get(), 0, 9);
        row.salt = PQgetvalue(r.get(), 0, 10);
        return row;
    }

    std::vector<Entry> Entries(const std::string& code, std::optional<int> limit) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "SELECT id, name, solved, average, submitted, coalesce(pupil, 0), day FROM entries"
                              " WHERE board = $1 ORDER BY average_millis, id LIMIT $2",
                              Params().Add(code).Add(limit ? std::optional(std::to_string(*limit)) : std::nullopt));
        return Rows(r);
    }

    std::vector<Entry> DayEntries(const std::string& code, const std::string& day, std::optional<int> limit) override {
        Connection c(*this);
        const Result r =
            Exec(c,
                 "SELECT id, name, solved, average, submitted, coalesce(pupil, 0), day FROM entries"
                 " WHERE board = $1 AND day = $3"
                 " ORDER BY average_millis, id LIMIT $2",
                 Params().Add(code).Add(limit ? std::optional(std::to_string(*limit)) : std::nullopt).Add(day));
        return Rows(r);
    }

    static std::vector<Entry> Rows(const Result& r) {
        std::vector<Entry> entries;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            entries.push_back({std::stoll(PQgetvalue(r.get(), i, 0)), PQgetvalue(r.get(), i, 1),
                               std::stoi(PQgetvalue(r.get(), i, 2)), PQgetvalue(r.get(), i, 3),
                               PQgetvalue(r.get(), i, 4), std::stoll(PQgetvalue(r.get(), i, 5)),
                               PQgetvalue(r.get(), i, 6)});
        }
        return entries;
    }

    // Tells only how things stand now: another server may add the same replay right after, so the
    // unique constraint behind AddEntry has the last word.
    bool HasReplay(const std::string& code, const std::string& replayHash) override {
        Connection c(*this);
        const Result r =
            Exec(c, "SELECT 1 FROM entries WHERE board = $1 AND replay_hash = $2", Params().Add(code).Add(replayHash));
        return PQntuples(r.get()) > 0;
    }

    std::optional<Entry> AddEntry(const NewEntry& e) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "INSERT INTO entries(board, name, solved, average, average_millis, submitted,"
                              " replay_hash, replay, fingerprint, facts, pupil, day)"
                              " SELECT $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11::bigint, $12 WHERE NOT EXISTS"
                              " (SELECT 1 FROM removed_games WHERE board = $1 AND fingerprint = $9)"
                              " ON CONFLICT DO NOTHING RETURNING id",
                              Params()
                                  .Add(e.board)
                                  .Add(e.name)
                                  .Add(std::to_string(e.solved))
                                  .Add(e.average)
                                  .Add(std::to_string(e.averageMillis))
                                  .Add(e.submitted)
                                  .Add(e.replayHash)
                                  .Add(e.replay, true)
                                  .Add(e.fingerprint)
                                  .Add(e.facts)
                                  .Add(e.pupil ? std::optional(std::to_string(e.pupil)) : std::nullopt)
                                  .Add(e.day.empty() ? std::nullopt : std::optional(e.day)));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return Entry{std::stoll(PQgetvalue(r.get(), 0, 0)), e.name, e.solved, e.average, e.submitted, e.pupil, e.day};
    }

    std::optional<std::string> Replay(const std::string& code, std::int64_t id) override {
        Connection c(*this);
        const Result r = Exec(c, "SELECT replay FROM entries WHERE board = $1 AND id = $2",
                              Params().Add(code).Add(std::to_string(id)), /*binaryResult=*/true);
        if (PQntuples(r.get()) == 0) return std::nullopt;
        // The binary result holds the raw bytes, which may include zeros, so the length must come
        // from PQgetlength and not from a terminator.
        return std::string(PQgetvalue(r.get(), 0, 0), static_cast<std::size_t>(PQgetlength(r.get(), 0, 0)));
    }

    std::optional<std::string> Facts(const std::string& code, std::int64_t id) override {
        Connection c(*this);
        const Result r = Exec(c, "SELECT facts FROM entries WHERE board = $1 AND id = $2 AND facts IS NOT NULL",
                              Params().Add(code).Add(std::to_string(id)));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return std::string(PQgetvalue(r.get(), 0, 0));
    }

    std::map<std::int64_t, std::string> AllFacts(const std::string& code) override {
        Connection c(*this);
        const Result r =
            Exec(c, "SELECT id, facts FROM entries WHERE board = $1 AND facts IS NOT NULL", Params().Add(code));
        std::map<std::int64_t, std::string> facts;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            facts.emplace(std::strtoll(PQgetvalue(r.get(), i, 0), nullptr, 10), PQgetvalue(r.get(), i, 1));
        }
        return facts;
    }

    bool RemoveEntry(const std::string& code, std::int64_t id) override {
        Connection c(*this);
        const Result r =
            Exec(c,
                 "WITH gone AS (DELETE FROM entries WHERE board = $1 AND id = $2"
                 " RETURNING board, fingerprint), kept AS (INSERT INTO removed_games(board, fingerprint)"
                 " SELECT board, fingerprint FROM gone WHERE fingerprint IS NOT NULL ON CONFLICT DO NOTHING)"
                 " SELECT 1 FROM gone",
                 Params().Add(code).Add(std::to_string(id)));
        return PQntuples(r.get()) > 0;
    }

    bool WasRemoved(const std::string& code, const std::string& fingerprint) override {
        Connection c(*this);
        const Result r = Exec(c, "SELECT 1 FROM removed_games WHERE board = $1 AND fingerprint = $2",
                              Params().Add(code).Add(fingerprint));
        return PQntuples(r.get()) > 0;
    }

    std::optional<std::int64_t> AddPupil(const std::string& code, const std::string& name,
                                         const std::string& keyHash) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "INSERT INTO pupils(board, name, key_hash) VALUES($1, $2, $3)"
                              " ON CONFLICT DO NOTHING RETURNING id",
                              Params().Add(code).Add(name).Add(keyHash));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return std::stoll(PQgetvalue(r.get(), 0, 0));
    }

    std::vector<Pupil> Pupils(const std::string& code) override {
        Connection c(*this);
        const Result r = Exec(c, "SELECT id, name FROM pupils WHERE board = $1 ORDER BY id", Params().Add(code));
        std::vector<Pupil> pupils;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            pupils.push_back({std::stoll(PQgetvalue(r.get(), i, 0)), PQgetvalue(r.get(), i, 1)});
        }
        return pupils;
    }

    std::optional<Pupil> PupilByKey(const std::string& code, const std::string& keyHash) override {
        Connection c(*this);
        const Result r =
            Exec(c, "SELECT id, name FROM pupils WHERE board = $1 AND key_hash = $2", Params().Add(code).Add(keyHash));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return Pupil{std::stoll(PQgetvalue(r.get(), 0, 0)), PQgetvalue(r.get(), 0, 1)};
    }

    bool RenewPupilKey(const std::string& code, std::int64_t pupil, const std::string& keyHash) override {
        Connection c(*this);
        const Result r = Exec(c, "UPDATE pupils SET key_hash = $3 WHERE board = $1 AND id = $2 RETURNING id",
                              Params().Add(code).Add(std::to_string(pupil)).Add(keyHash));
        return PQntuples(r.get()) > 0;
    }

    bool RenamePupil(const std::string& code, std::int64_t pupil, const std::string& name) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "WITH renamed AS (UPDATE pupils SET name = $3 WHERE board = $1 AND id = $2"
                              " AND NOT EXISTS (SELECT 1 FROM pupils WHERE board = $1 AND name = $3) RETURNING id),"
                              " shown AS (UPDATE entries SET name = $3 WHERE pupil IN (SELECT id FROM renamed))"
                              " SELECT 1 FROM renamed",
                              Params().Add(code).Add(std::to_string(pupil)).Add(name));
        return PQntuples(r.get()) > 0;
    }

    bool RemovePupil(const std::string& code, std::int64_t pupil) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "WITH gone AS (DELETE FROM entries WHERE board = $1 AND pupil = $2)"
                              " DELETE FROM pupils WHERE board = $1 AND id = $2 RETURNING id",
                              Params().Add(code).Add(std::to_string(pupil)));
        return PQntuples(r.get()) > 0;
    }

    void SetBoardMode(const std::string& code, bool pupilsOnly, bool isPrivate) override {
        Connection c(*this);
        Exec(c, "UPDATE boards SET pupils_only = $2, is_private = $3 WHERE code = $1",
             Params().Add(code).Add(pupilsOnly ? "true" : "false").Add(isPrivate ? "true" : "false"));
    }

    void SetRetention(const std::string& code, std::optional<int> days) override {
        Connection c(*this);
        Exec(c, "UPDATE boards SET retention_days = $2::integer WHERE code = $1",
             Params().Add(code).Add(days ? std::optional(std::to_string(*days)) : std::nullopt));
    }

    std::int64_t RemoveExpired() override {
        Connection c(*this);
        const Result r = Exec(c,
                              "DELETE FROM entries e USING boards b WHERE b.code = e.board"
                              " AND b.retention_days IS NOT NULL AND e.submitted < to_char(now() AT TIME ZONE 'UTC'"
                              " - make_interval(days => b.retention_days), 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
                              " RETURNING e.id",
                              {});
        return PQntuples(r.get());
    }

    void AddSession(const std::string& hash, const std::string& code, const std::string& expires) override {
        Connection c(*this);
        Exec(c, "INSERT INTO sessions(hash, board, expires) VALUES($1, $2, $3)",
             Params().Add(hash).Add(code).Add(expires));
    }

    bool SessionValid(const std::string& hash, const std::string& code, const std::string& now) override {
        Connection c(*this);
        Exec(c, "DELETE FROM sessions WHERE expires <= $1", Params().Add(now));
        const Result r = Exec(c, "SELECT 1 FROM sessions WHERE hash = $1 AND board = $2", Params().Add(hash).Add(code));
        return PQntuples(r.get()) > 0;
    }

    void EndSessions(const std::string& code, const std::optional<std::string>& hash) override {
        Connection c(*this);
        Exec(c, "DELETE FROM sessions WHERE board = $1 AND ($2::text IS NULL OR hash = $2)",
             Params().Add(code).Add(hash));
    }

    std::vector<BoardSummary> Boards() override {
        Connection c(*this);
        const Result r = Exec(c,
                              "SELECT b.code, b.title, b.closed, count(e.id), max(e.submitted) FROM boards b"
                              " LEFT JOIN entries e ON e.board = b.code GROUP BY b.code ORDER BY b.code",
                              {});
        std::vector<BoardSummary> boards;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            BoardSummary b{PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1), std::stoll(PQgetvalue(r.get(), i, 3)),
                           std::nullopt, PQgetvalue(r.get(), i, 2)[0] == 't'};
            if (!PQgetisnull(r.get(), i, 4)) b.lastEntry = PQgetvalue(r.get(), i, 4);
            boards.push_back(std::move(b));
        }
        return boards;
    }

    bool SetClosed(const std::string& code, bool closed) override {
        Connection c(*this);
        return PQntuples(Exec(c, "UPDATE boards SET closed = $2 WHERE code = $1 RETURNING code",
                              Params().Add(code).Add(closed ? "true" : "false"))
                             .get()) > 0;
    }

    bool Rename(const std::string& code, const std::string& title) override {
        Connection c(*this);
        return PQntuples(
                   Exec(c, "UPDATE boards SET title = $2 WHERE code = $1 RETURNING code", Params().Add(code).Add(title))
                       .get()) > 0;
    }

    bool SetAdminHash(const std::string& code, const std::string& adminHash) override {
        Connection c(*this);
        return PQntuples(Exec(c, "UPDATE boards SET admin_hash = $2 WHERE code = $1 RETURNING code",
                              Params().Add(code).Add(adminHash))
                             .get()) > 0;
    }

    bool DeleteBoard(const std::string& code) override {
        Connection c(*this);
        // One statement, so one transaction: the board goes with all it holds or not at all.
        const Result r = Exec(c,
                              "WITH e AS (DELETE FROM entries WHERE board = $1),"
                              " g AS (DELETE FROM removed_games WHERE board = $1),"
                              " s AS (DELETE FROM sessions WHERE board = $1),"
                              " p AS (DELETE FROM pupils WHERE board = $1)"
                              " DELETE FROM boards WHERE code = $1 RETURNING code",
                              Params().Add(code));
        return PQntuples(r.get()) > 0;
    }

    void Ping() override {
        Connection c(*this);
        Exec(c, "SELECT 1", {});
    }

private:
    // A connection taken from the pool for one call; one that broke is closed
    // instead of going back.
    class Connection {
    public:
        explicit Connection(PostgresStore& store) : store_(store), conn_(store.Take(reused)) {}
        ~Connection() {
            if (conn_) store_.Give(conn_, broken);
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        [[nodiscard]] PGconn* get() const { return conn_; }
        // A kept connection the database dropped while it was idle is made again.
        void Renew() {
            store_.Give(std::exchange(conn_, nullptr), true);
            bool again = false;
            conn_ = store_.Take(again, /*fresh=*/true);
            reused = false;
            broken = false;
        }
        bool broken = false;
        bool reused = false;

    private:
        PostgresStore& store_;
        PGconn* conn_;
    };

    PGconn* Take(bool& reused, bool fresh = false) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || open_ < kMaxConnections; });
        while (!idle_.empty()) {
            PGconn* conn = idle_.back();
            idle_.pop_back();
            // A server that went away while the connection was idle said so, or
            // closed it: read what came, without waiting, before using it.
            if (!fresh && PQconsumeInput(conn) == 1 && PQstatus(conn) == CONNECTION_OK) {
                reused = true;
                return conn;
            }
            PQfinish(conn);
            --open_;
        }
        ++open_;
        lock.unlock();
        reused = false;
        // Notices (a table there already, a connection ended) are no news for the log.
        const char* keys[] = {"dbname", "connect_timeout", "options", nullptr};
        const char* values[] = {url_.c_str(), "5", "-c client_min_messages=warning", nullptr};
        PGconn* conn = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string message = conn ? PQerrorMessage(conn) : "out of memory";
            PQfinish(conn);
            Give(nullptr, true);
            throw StoreUnavailable("postgresql: " + message);
        }
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        return conn;
    }

    void Give(PGconn* conn, bool broken) {
        std::lock_guard lock(mutex_);
        if (conn && !broken && PQstatus(conn) == CONNECTION_OK) {
            idle_.push_back(conn);
        } else {
            if (conn) PQfinish(conn);
            --open_;
        }
        // One call frees one connection or one slot, enough for one waiter.
        freed_.notify_one();
    }

    static Result Exec(Connection& c, const char* sql, const Params& params, bool binaryResult = false) {
        try {
            return ExecOnce(c, sql, params, binaryResult);
        } catch (const StoreUnavailable&) {
            // The database restarted since this connection was last used: the
            // first request after it is answered on a new one.
            if (!c.reused) throw;
            c.Renew();
            return ExecOnce(c, sql, params, binaryResult);
        }
    }

    static Result ExecOnce(Connection& c, const char* sql, const Params& params, bool binaryResult) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const auto& value : params.values) {
            values.push_back(value ? value->data() : nullptr);
            lengths.push_back(value ? static_cast<int>(value->size()) : 0);
        }
        Result r(PQexecParams(c.get(), sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                              params.binary.data(), binaryResult ? 1 : 0),
                 &PQclear);
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        const std::string message = std::string("postgresql: ") + PQerrorMessage(c.get());
        // Class 08 (connection), 57P0x (shutting down), 53 (resources): the
        // database is away for now, not wrong.
        const bool away = PQstatus(c.get()) != CONNECTION_OK || !state || std::strncmp(state, "08", 2) == 0 ||
                          std::strncmp(state, "57P0", 4) == 0 || std::strncmp(state, "53", 2) == 0;
        if (away) {
            c.broken = true;
            throw StoreUnavailable(message);
        }
        throw std::runtime_error(message);
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<PGconn*> idle_;
    // Counts idle, lent and still connecting ones together; guarded by mutex_, as is idle_.
    std::size_t open_ = 0;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url) { return std::make_unique<PostgresStore>(url); }

}  // namespace board
