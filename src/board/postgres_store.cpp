// The store in PostgreSQL: the same schema, a few connections kept open and
// made again when the server went away, so that several board servers can
// share one database.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "board/store.h"

namespace board {
namespace {

constexpr std::size_t kMaxConnections = 16;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Values for PQexecParams, all as text except those marked binary.
struct Params {
    std::vector<std::optional<std::string>> values;
    std::vector<int> binary;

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
};

class PostgresStore final : public Store {
public:
    explicit PostgresStore(std::string url) : url_(std::move(url)) {
        try {
            Setup();
        } catch (...) {
            for (PGconn* idle : idle_) PQfinish(idle);
            throw;
        }
    }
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
                              "INSERT INTO boards(code, title, seed, admin_hash) VALUES($1, $2, $3, $4)"
                              " ON CONFLICT(code) DO NOTHING RETURNING code",
                              Params()
                                  .Add(row.code)
                                  .Add(row.title)
                                  .Add(row.seed ? std::optional(std::to_string(*row.seed)) : std::nullopt)
                                  .Add(row.adminHash));
        return PQntuples(r.get()) == 1;
    }

    std::optional<BoardRow> FindBoard(const std::string& code) override {
        Connection c(*this);
        const Result r =
            Exec(c, "SELECT code, title, seed, admin_hash FROM boards WHERE code = $1", Params().Add(code));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        BoardRow row{PQgetvalue(r.get(), 0, 0), PQgetvalue(r.get(), 0, 1), std::nullopt, PQgetvalue(r.get(), 0, 3)};
        if (!PQgetisnull(r.get(), 0, 2)) row.seed = static_cast<std::uint32_t>(std::stoull(PQgetvalue(r.get(), 0, 2)));
        return row;
    }

    std::vector<Entry> Entries(const std::string& code, std::optional<int> limit) override {
        Connection c(*this);
        const Result r = Exec(c,
                              "SELECT id, name, solved, average, submitted FROM entries WHERE board = $1"
                              " ORDER BY average_millis, id LIMIT $2",
                              Params().Add(code).Add(limit ? std::optional(std::to_string(*limit)) : std::nullopt));
        std::vector<Entry> entries;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            entries.push_back({std::stoll(PQgetvalue(r.get(), i, 0)), PQgetvalue(r.get(), i, 1),
                               std::stoi(PQgetvalue(r.get(), i, 2)), PQgetvalue(r.get(), i, 3),
                               PQgetvalue(r.get(), i, 4)});
        }
        return entries;
    }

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
                              " replay_hash, replay, fingerprint, facts)"
                              " SELECT $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 WHERE NOT EXISTS"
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
                                  .Add(e.facts));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return Entry{std::stoll(PQgetvalue(r.get(), 0, 0)), e.name, e.solved, e.average, e.submitted};
    }

    std::optional<std::string> Replay(const std::string& code, std::int64_t id) override {
        Connection c(*this);
        const Result r = Exec(c, "SELECT replay FROM entries WHERE board = $1 AND id = $2",
                              Params().Add(code).Add(std::to_string(id)), /*binaryResult=*/true);
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return std::string(PQgetvalue(r.get(), 0, 0), static_cast<std::size_t>(PQgetlength(r.get(), 0, 0)));
    }

    std::optional<std::string> Facts(const std::string& code, std::int64_t id) override {
        Connection c(*this);
        const Result r = Exec(c, "SELECT facts FROM entries WHERE board = $1 AND id = $2 AND facts IS NOT NULL",
                              Params().Add(code).Add(std::to_string(id)));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return std::string(PQgetvalue(r.get(), 0, 0));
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
    std::size_t open_ = 0;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url) { return std::make_unique<PostgresStore>(url); }

}  // namespace board
