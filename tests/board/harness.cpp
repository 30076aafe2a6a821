#include "board/harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace board_test {
namespace {

namespace fs = std::filesystem;

// A server that answers before it has read the whole body closes on a client still writing.
const bool kPipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    // The value only gives the lambda a variable to initialise, so that it runs with the program's
    // other statics. An ignored signal stays ignored across exec, so the servers started here
    // inherit it.
    return true;
}();

using testing_support::ReadWholeFile;

// Makes one shell word of the text. A quote inside closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

BoardServer::BoardServer(std::string database, std::vector<std::string> arguments)
    : database_(std::move(database)), arguments_(std::move(arguments)) {
    // Port 0 lets the system pick a free port, so that test programs can run side by side; Start
    // reads the choice back from the log.
    Start(0);
}

BoardServer::~BoardServer() { Stop(); }

void BoardServer::Start(int port) {
    ++starts_;
    const fs::path log = scratch_.Path() / ("server" + std::to_string(starts_) + ".log");
    std::vector<std::string> args = {ZIFRON_BOARD_BINARY, "serve",
                                     "--listen",          "127.0.0.1:" + std::to_string(port),
                                     "--database",        database_,
                                     "--pictures",        ZIFRON_PLAY_DIR,
                                     "--work-dir",        scratch_.Path().string()};
    if (std::find(arguments_.begin(), arguments_.end(), "--zifron") == arguments_.end()) {
        args.insert(args.end(), {"--zifron", ZIFRON_BINARY});
    }
#ifdef ZIFRON_SANITIZED
    // The sanitizers reserve terabytes of address space and slow the verifier down.
    args.insert(args.end(), {"--verify-memory", "0", "--sandbox", "sanitizer"});
    if (std::find(arguments_.begin(), arguments_.end(), "--cpu-per-machine-second") == arguments_.end()) {
        args.insert(args.end(), {"--cpu-per-machine-second", "0.2"});
    }
#endif
    args.insert(args.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = ReadWholeFile(log);
        const auto at = text.find("listening on http://127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = std::stoi(text.substr(at + 30));
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("zifron-board did not start: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("zifron-board did not say where it listens: " + ReadWholeFile(log));
}

void BoardServer::Stop() {
    // Nothing is running after Kill or an earlier Stop, so the destructor and Restart may call
    // this in any state.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            // The status now says killed by a signal, so the check below also reports a server
            // that took more than ten seconds to end.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // Stopped by its signal, it ends in order: a crash or a sanitizer's report on the way out is a fault.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "zifron-board did not end in order: " << Log();
}

// Waits until the process is gone, so Restart can follow directly. Unlike Stop it does not look at
// how the server ended.
void BoardServer::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void BoardServer::Restart() {
    Stop();
    // Stop and Kill leave port_ alone, so clients made before the restart still point to the right
    // place.
    Start(port_);
}

// Each call makes a separate client, so threads can each take their own. It carries the port of
// this moment and gives up after 5 seconds connecting or 60 reading.
std::unique_ptr<httplib::Client> BoardServer::Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_connection_timeout(5);
    client->set_read_timeout(60);
    return client;
}

std::unique_ptr<httplib::Client> BoardServer::ClientFrom(const std::string& source) const {
    auto client = Client();
    client->set_socket_options([source](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(sock, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        ::bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from);
    });
    return client;
}

namespace {
double StatusMiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return -1;
}
}  // namespace

double BoardServer::MemoryMiB() const { return StatusMiB(pid_, "VmRSS"); }
double BoardServer::PeakMemoryMiB() const { return StatusMiB(pid_, "VmHWM"); }

std::string BoardServer::Log() const {
    std::string all;
    // Starts are numbered from 1, so the logs are joined in the order the servers ran.
    for (int i = 1; i <= starts_; ++i) all += ReadWholeFile(scratch_.Path() / ("server" + std::to_string(i) + ".log"));
    return all;
}

// Each step that fails leaves its reason in why_ and ready_ false, so a test can ask Ready before
// it uses the cluster.
Postgres::Postgres() {
    // Newest first; the first version with both programs is used.
    for (const char* version : {"17", "16", "15", "14", "13"}) {
        const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
        if (fs::exists(bin + "/initdb") && fs::exists(bin + "/pg_ctl")) {
            bin_ = bin;
            break;
        }
    }
    if (bin_.empty()) {
        why_ = "no PostgreSQL server (Debian: postgresql)";
        return;
    }
    // PostgreSQL refuses to run as root, so root hands the directory to nobody, user 65534, and
    // Run then issues the commands as that user.
    asNobody_ = ::geteuid() == 0;
    if (asNobody_ && ::chown(scratch_.Path().c_str(), 65534, 65534) != 0) {
        why_ = "cannot hand the cluster's directory to nobody";
        return;
    }
    const std::string data = (scratch_.Path() / "data").string();
    if (!Run(bin_ + "/initdb -D " + Quoted(data) + " -A trust -U board -E UTF8 --no-sync")) {
        why_ = "initdb failed: " + ReadWholeFile(scratch_.Path() / "command.log");
        return;
    }
    Start();
    // The query is tried only if pg_ctl succeeded, and shows that the cluster takes connections on
    // its socket.
    ready_ =
        ready_ && Run(bin_ + "/psql -h " + Quoted(scratch_.Path().string()) + " -U board -d postgres -c 'SELECT 1'");
    if (!ready_) why_ = "the cluster did not start: " + ReadWholeFile(scratch_.Path() / "server.log");
}

Postgres::~Postgres() {
    // The pid file is there while the cluster runs, so one stopped earlier is left alone. This
    // body runs before scratch_ is destroyed, so the cluster stops while its directory is still
    // there. An immediate stop skips the orderly shutdown.
    if (!bin_.empty() && fs::exists(scratch_.Path() / "data" / "postmaster.pid")) {
        Run(bin_ + "/pg_ctl -D " + Quoted((scratch_.Path() / "data").string()) + " -m immediate -w stop");
    }
}

// The command goes through a shell, so callers must quote the paths in it. Each run overwrites
// command.log, which therefore has to be read before the next one.
bool Postgres::Run(const std::string& command) {
    const std::string log = (scratch_.Path() / "command.log").string();
    const std::string line = (asNobody_ ? "runuser -u nobody -- " : "") + command + " >" + Quoted(log) + " 2>&1";
    return std::system(line.c_str()) == 0;
}

void Postgres::Start() {
    const std::string dir = scratch_.Path().string();
    // A Unix socket only, and little memory: several test programs run their clusters side by side.
    const std::string settings = "-k " + dir + " -c listen_addresses= -c max_connections=200 -c shared_buffers=16MB";
    // The settings travel as one quoted word behind -o, which pg_ctl passes on to the server. The
    // directory given with -k is the one psql later gets as -h.
    ready_ = Run(bin_ + "/pg_ctl -D " + Quoted(dir + "/data") + " -l " + Quoted(dir + "/server.log") + " -o " +
                 Quoted(settings) + " -w -t 30 start");
}

// Disconnects the clients and waits for the end. ready_ is not touched and keeps what the last
// start found.
void Postgres::Stop() {
    Run(bin_ + "/pg_ctl -D " + Quoted((scratch_.Path() / "data").string()) + " -m fast -w -t 30 stop");
}

std::string Postgres::NewDatabase() {
    const std::string name = "board" + std::to_string(++databases_);
    if (!Run(bin_ + "/psql -h " + Quoted(scratch_.Path().string()) + " -U board -d postgres -c 'CREATE DATABASE " +
             name + "'")) {
        throw std::runtime_error("CREATE DATABASE failed: " + ReadWholeFile(scratch_.Path() / "command.log"));
    }
    return "postgresql:///" + name + "?host=" + scratch_.Path().string() + "&user=board";
}

Postgres& SharedPostgres() {
    static Postgres cluster;
    return cluster;
}

Ran RunBoard(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {ZIFRON_BOARD_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const testing_support::RunResult result = testing_support::RunCaptured(std::move(command));
    return {result.exitCode, result.out, result.err};
}

NewBoard MakeBoard(const std::string& database, const std::string& title, std::optional<std::uint32_t> seed) {
    std::vector<std::string> args = {"new-board", "--database", database, "--title", title};
    // This tests whether a seed was given, not its value, so seed 0 is passed on too.
    if (seed) args.insert(args.end(), {"--seed", std::to_string(*seed)});
    const Ran ran = RunBoard(args);
    // With exceptions off, output that is not JSON gives a discarded value, which is no object, so
    // the check below reports it together with the output.
    const auto made = nlohmann::json::parse(ran.out, nullptr, false);
    if (ran.code != 0 || !made.is_object()) throw std::runtime_error("new-board failed: " + ran.out);
    return {made["code"].get<std::string>(), made["adminToken"].get<std::string>()};
}

// Escapes each byte, letters too: "a b" becomes %61%20%62.
std::string Encoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        char escaped[4];
        // The cast keeps a byte above 127 from being printed as a negative number with more digits
        // than the buffer holds; % with two digits and the closing zero fill it exactly.
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        out += escaped;
    }
    return out;
}

void OnEachStore::Open(std::vector<std::string> arguments, bool withOperator) {
    if (GetParam() == "sqlite") {
        database = (scratch.Path() / "board.sqlite").string();
    } else {
        Postgres& pg = SharedPostgres();
        if (!pg.Ready()) throw std::runtime_error("PostgreSQL: " + pg.Why());
        database = pg.NewDatabase();
    }
    if (withOperator) {
        const std::string tokenFile = (scratch.Path() / "operator.token").string();
        const Ran made = RunBoard({"operator-token", tokenFile});
        if (made.code != 0) throw std::runtime_error("operator-token failed: " + made.err);
        operatorToken = made.out.substr(0, made.out.find('\n'));
        arguments.insert(arguments.begin(), {"--operator-token-file", tokenFile});
    }
    server = std::make_unique<BoardServer>(database, std::move(arguments));
    client = server->Client();
}

httplib::Result OnEachStore::Submit(const NewBoard& board, const std::string& name, const std::string& replay) {
    return client->Post(("/api/boards/" + board.code + "/games?name=" + Encoded(name)).c_str(), replay, "text/plain");
}

}  // namespace board_test

namespace board_test {

Connection::Connection(int port, const std::string& source) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A handshake the server's kernel drops is retried for minutes: give up sooner.
    const timeval connecting{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &connecting, sizeof connecting);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

Connection::~Connection() { ::close(fd_); }

bool Connection::Send(const std::string& bytes) {
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string Connection::ReadToEnd(int seconds) {
    const timeval wait{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
        all.append(buffer, static_cast<std::size_t>(got));
    return all;
}

bool Connection::ClosedWithin(int seconds) {
    const timeval wait{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) continue;
        return got == 0 || errno == ECONNRESET;
    }
}

std::string Exchange(int port, const std::string& request, const std::string& source) {
    Connection c(port, source);
    if (!c.Send(request)) return {};
    return c.ReadToEnd();
}

int StatusOf(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
    return std::atoi(answer.c_str() + 9);
}

std::string HeaderOf(const std::string& answer, const std::string& name) {
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    std::string lowerHead = head, lowerName = name;
    for (char& c : lowerHead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lowerHead.find("\r\n" + lowerName + ":");
    if (at == std::string::npos) return {};
    const auto start = head.find_first_not_of(' ', at + 3 + name.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

void RaiseOpenFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace board_test
