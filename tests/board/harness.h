// The board's test rig: the real zifron-board started as a process on
// loopback, a PostgreSQL cluster of its own on a Unix socket, and plain HTTP.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/run_zifron.h"

namespace board_test {

using Scratch = testing_support::ScratchDirectory;

class BoardServer {
public:
    // `zifron-board serve --listen 127.0.0.1:0` with the build's program and pictures, and `arguments`.
    explicit BoardServer(std::string database, std::vector<std::string> arguments = {});
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    [[nodiscard]] pid_t Pid() const { return pid_; }
    // Its --work-dir, where the verifications' directories go.
    [[nodiscard]] std::filesystem::path WorkDir() const { return scratch_.Path(); }
    [[nodiscard]] std::unique_ptr<httplib::Client> Client() const;
    // A client whose connections come from `source`, another address on loopback (127.x.y.z).
    [[nodiscard]] std::unique_ptr<httplib::Client> ClientFrom(const std::string& source) const;
    // The server's resident memory now and at its peak, in MiB, from /proc.
    [[nodiscard]] double MemoryMiB() const;
    [[nodiscard]] double PeakMemoryMiB() const;
    [[nodiscard]] std::string Log() const;
    void Kill();  // SIGKILL, no goodbye
    void Stop();  // SIGTERM, and a check that it ended in order
    // Starts it again on the same database and port.
    void Restart();

private:
    void Start(int port);

    std::string database_;
    std::vector<std::string> arguments_;
    Scratch scratch_;
    pid_t pid_ = -1;
    int port_ = 0;
    int starts_ = 0;
};

// A cluster of its own, made and run as an unprivileged user when run as root.
class Postgres {
public:
    Postgres();
    ~Postgres();
    Postgres(const Postgres&) = delete;
    Postgres& operator=(const Postgres&) = delete;
    [[nodiscard]] bool Ready() const { return ready_; }
    [[nodiscard]] const std::string& Why() const { return why_; }
    // A database of its own for each call, so that tests do not see each other's boards.
    std::string NewDatabase();
    void Stop();
    void Start();

private:
    bool Run(const std::string& command);
    std::string bin_;
    Scratch scratch_;
    bool asNobody_ = false;
    bool ready_ = false;
    std::string why_;
    int databases_ = 0;
};

// The one cluster of the test program, made on first use.
Postgres& SharedPostgres();

// `zifron-board ARGS...`, its standard output and exit code.
struct Ran {
    int code = -1;
    std::string out, err;
};
Ran RunBoard(const std::vector<std::string>& arguments);

// The board made with new-board: its code and admin token.
struct NewBoard {
    std::string code;
    std::string adminToken;
};
NewBoard MakeBoard(const std::string& database, const std::string& title, std::optional<std::uint32_t> seed = {});

std::string Encoded(const std::string& text);

// The opening of a test run once on each store ("sqlite", "postgresql"): a scratch directory, a
// database of the test's kind in it, and the server on that database.
class OnEachStore : public ::testing::TestWithParam<std::string> {
protected:
    // Starts the server with `arguments`; with `withOperator`, an operator's token first, in a file the
    // server is told of.
    void Open(std::vector<std::string> arguments, bool withOperator = false);
    httplib::Result Submit(const NewBoard& board, const std::string& name, const std::string& replay);

    Scratch scratch;
    std::string database, operatorToken;
    std::unique_ptr<BoardServer> server;
    std::unique_ptr<httplib::Client> client;
};

// The parameters of an OnEachStore test and their names.
inline auto EachStore() { return ::testing::Values(std::string("sqlite"), std::string("postgresql")); }
inline std::string StoreName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// A raw connection to the server, to send as slowly or as oddly as a client may.
class Connection {
public:
    explicit Connection(int port, const std::string& source = "127.0.0.1");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    [[nodiscard]] bool Connected() const { return connected_; }
    bool Send(const std::string& bytes);
    // Everything until the server closes (or `seconds` pass).
    std::string ReadToEnd(int seconds = 15);
    // Whether the server closed the connection (read nothing more within `seconds`).
    bool ClosedWithin(int seconds);

private:
    int fd_;
    bool connected_ = false;
};

// A whole request on a connection of its own, and the whole answer.
std::string Exchange(int port, const std::string& request, const std::string& source = "127.0.0.1");
// The status of an answer's first line; 0 when there is none.
int StatusOf(const std::string& answer);
// The value of a header in a raw answer; empty when it is not there.
std::string HeaderOf(const std::string& answer, const std::string& name);
// Files this test program may open raised to its hard limit.
void RaiseOpenFileLimit();

}  // namespace board_test
