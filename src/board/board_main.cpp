// zifron-board: a shared list for a class or a club that takes only games it
// has played itself from their replays.
//   zifron-board serve [--config FILE] [--listen HOST:PORT] [--database URL] [--site DIR] ...
//   zifron-board new-board --database URL --title TEXT [--seed N | --daily | --weekly] [--time-zone ZONE]
//   zifron-board operator-token FILE
//   zifron-board boards list|close|open|rename|delete|admin-token --database URL [CODE] [--title TEXT]
//   zifron-board submit URL FILE --name NAME
//   zifron-board submit --pupil-link LINK FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/boards_command.h"
#include "board/cpus.h"
#include "board/secrets.h"
#include "board/serve.h"
#include "board/service.h"
#include "board/store.h"
#include "board/submit_command.h"
#include "board/verifier.h"
#include "host/command_line.h"

namespace {

namespace fs = std::filesystem;

// Options as name -> values; a settings file gives the same names, one
// `name = value` a line, and the command line goes over it.
using Options = std::multimap<std::string, std::string>;

// One option of a command: a new option is one row. A value name of nullptr
// makes a flag (given: "true").
struct Row {
    const char* name;
    const char* value;
    const char* help;
    bool required = false;
    bool repeats = false;  // every value is kept, in order
};

struct Command {
    const char* name;
    const char* positional;  // names of the arguments it takes, or nullptr
    std::vector<Row> options;
};

// serve's rows are also the names its settings file may hold.
const std::vector<Command> kCommands = {
    {"serve",
     nullptr,
     {
         {"config", "FILE", "settings, one `name = value` a line; the command line goes over them"},
         {"listen", "HOST:PORT", "where to listen (default 127.0.0.1:8090)"},
         {"database", "URL", "the boards: a SQLite file or postgresql://... (default board.sqlite)"},
         {"site", "DIR", "the built page, served at /"},
         {"page-url", "URL", "the game's page elsewhere, for the board pages' play and watch links"},
         {"allow-origin", "ORIGIN", "a page elsewhere that may use the boards", false, true},
         {"operator-token-file", "FILE", "the hash of the token that may make boards over HTTP"},
         {"zifron", "PROGRAM", "the program that verifies (default: beside zifron-board)"},
         {"pictures", "DIR", "the game's pictures (default: found beside the program)"},
         {"verifiers", "N", "replays verified at once (default: one a CPU the server may use)"},
         {"rate", "PER_MINUTE", "submissions a minute from one client (default 30; 0: no limit)"},
         {"burst", "N", "submissions from one client at once (default 40)"},
         {"timeout", "SECONDS", "how long a client may take over its request's headers (default 10)"},
         {"cpu-per-machine-second", "F", "CPU seconds a verification may spend per second of the longest game"},
         {"verify-memory", "MIB", "memory a verification may use (0: no limit)"},
         {"work-dir", "DIR", "where verifications play (default: the temporary directory)"},
         {"proxy", "ADDRESS", "the reverse proxy in front, whose X-Forwarded-For counts"},
         {"longest-game", "MINUTES", "the most play a game may take, which prices a verification (default 60)"},
         {"sandbox", "strict|sanitizer", "how verifiers are fenced (sanitizer: for sanitizer builds only)"},
         // The front's limits and the metrics' token.
         {"body-timeout", "SECONDS", "how long a client may take over a request's body (default 30)"},
         {"max-connections", "N", "connections held at once, the idle closed first past it (default 16384)"},
         {"verify-queue", "N", "submissions that may wait for a verifier (default 32)"},
         {"metrics-token-file", "FILE", "the hash of the token that may read /api/metrics from elsewhere"},
     }},
    {"new-board",
     nullptr,
     {
         {"database", "URL", "the boards: a SQLite file or postgresql://...", true},
         {"title", "TEXT", "the board's title", true},
         {"seed", "N", "every game of the board starts from this seed"},
         {"daily", nullptr, "a new deal every day, the same for everyone"},
         {"weekly", nullptr, "a new deal every week (from Monday)"},
         {"time-zone", "ZONE", "where the board's days begin, like Europe/Berlin (default UTC)"},
     }},
    {"operator-token", "FILE", {}},
    {"boards",
     "list|close|open|rename|delete|admin-token [CODE]",
     {
         {"database", "URL", "the boards: a SQLite file or postgresql://...", true},
         {"title", "TEXT", "the board's new title, for rename"},
     }},
    {"submit",
     "[URL] FILE",
     {{"name", "NAME", "the name the game is entered under"},
      {"pupil-link", "LINK", "a pupil's link from the teacher: the game is entered under that pupil"}}},
};

std::string UsageText() {
    std::string lines, options;
    for (const Command& command : kCommands) {
        CLI::App app;
        host::PrepareApp(app);
        for (const Row& row : command.options) {
            CLI::Option* option = row.value
                                      ? app.add_option("--" + std::string(row.name), row.help)->type_name(row.value)
                                      : app.add_flag("--" + std::string(row.name), row.help);
            option->required(row.required);
            if (row.repeats) option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        }
        const std::string head = std::string(lines.empty() ? "usage: " : "       ") + "zifron-board " + command.name +
                                 (command.positional ? std::string(" ") + command.positional : "");
        lines += head + host::OptionSummary(app, head.size(), 26) + "\n";
        if (!command.options.empty()) options += std::string("\n") + command.name + ":\n" + host::OptionLines(app);
    }
    return lines + options;
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "zifron-board: %s\n%s", why.c_str(), UsageText().c_str());
    return 2;
}

// Reads a command's arguments by its rows: an option it does not have is an error.
bool ParseOptions(const Command& command, const std::vector<std::string>& arguments, Options& options,
                  std::vector<std::string>& positional, bool& help, std::string& error) {
    CLI::App app;
    host::PrepareApp(app);
    for (const Row& row : command.options) {
        const std::string name = row.name;
        CLI::Option* option =
            row.value ? app.add_option_function<std::vector<std::string>>(
                               "--" + name,
                               [&options, name](const std::vector<std::string>& values) {
                                   for (const std::string& value : values) options.emplace(name, value);
                               })
                            ->type_name(row.value)
                            ->allow_extra_args(false)
                      : app.add_flag_callback("--" + name, [&options, name] { options.emplace(name, "true"); });
        if (row.repeats) option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    if (command.positional) app.add_option("arguments", positional);
    app.add_flag("--help,-h", help);
    error = host::ParseArguments(app, arguments);
    // Checked here rather than by CLI11, so that --help needs none of them.
    for (const Row& row : command.options) {
        if (error.empty() && !help && row.required && !options.contains(row.name)) {
            error = "--" + std::string(row.name) + " is required";
        }
    }
    return error.empty();
}

bool ReadSettingsFile(const std::string& path, Options& options, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    Options fromFile;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // Carriage returns count as blanks, so a file with Windows line ends reads the same. A
        // line of blanks alone becomes empty and is skipped below.
        const auto trim = [](std::string s) {
            const auto first = s.find_first_not_of(" \t\r");
            if (first == std::string::npos) return std::string();
            return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
        };
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The first equals sign divides the line, so a value may hold more of them: `database =
        // a?b=c` gives the value `a?b=c`.
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": not name = value";
            return false;
        }
        fromFile.emplace(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    }
    // A name on the command line replaces all its lines; a name the file repeats keeps every line.
    const Options given = options;
    // Tested against the copy, because `options` grows in this loop. With two allow-origin lines
    // in the file, a test against `options` would find the first one already there and drop the
    // second.
    for (const auto& [name, value] : fromFile) {
        if (!given.contains(name)) options.emplace(name, value);
    }
    return true;
}

// For options that hold a single value; allow-origin, which may be repeated, is read with
// equal_range instead.
std::optional<std::string> One(const Options& options, const std::string& name) {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

// The whole text has to be the number: "8090" reads, while "8090x", " 8090" and an empty text do
// not. A number too large for T fails, and so does a minus sign when T is unsigned. "12x" may
// still leave 12 in `value`, so use it only after true.
template <typename T>
bool Number(const std::string& text, T& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && ptr == text.data() + text.size();
}

// Follows Linux's link to the running executable, so the result does not depend on how the program
// was called. Where the link cannot be read, the current directory takes its place.
fs::path ProgramDirectory() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Where the pictures are: beside the board in a build, in the games layout installed.
std::optional<std::string> FindPictures() {
    // The first directory that holds the pictures wins, and the current one is tried before those
    // around the program. The paths with ".." are tidied only once one has been chosen.
    const fs::path dir = ProgramDirectory();
    for (const fs::path& candidate :
         {fs::current_path(), dir / "play", dir, dir / "../share/games/zifron", dir / "../../share/games/zifron",
          dir / "../../../share/games/zifron", dir / "../share/zifron", dir / "../../share/zifron"}) {
        if (board::HoldsPictures(candidate.string())) return candidate.lexically_normal().string();
    }
    return std::nullopt;
}

// A file the service manager handed over (systemd's LoadCredential= of the
// directory /etc/zifron-board/credentials, named after it); empty if none.
std::string CredentialFile(const std::string& name) {
    const char* directory = std::getenv("CREDENTIALS_DIRECTORY");
    if (!directory || !*directory) return {};
    const fs::path file = fs::path(directory) / ("zifron-board_" + name);
    std::error_code ec;
    return fs::is_regular_file(file, ec) ? file.string() : std::string();
}

// Takes both forms of the file: the "sha256:" line that OperatorToken writes, whose 64 digits are
// used as they are, or the token itself, which is hashed here. Only the first line is read. Either
// way the caller gets the hash alone.
std::optional<std::string> ReadOperatorTokenHash(const std::string& path, std::string& error) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        error = "cannot read the operator token from " + path;
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.starts_with("sha256:") && line.size() == 7 + 64) return line.substr(7);
    if (line.size() < 32) {
        error = path + ": an operator token has at least 32 characters";
        return std::nullopt;
    }
    return board::Sha256Hex(line);
}

int Serve(Options options) {
    std::string error;
    if (const auto config = One(options, "config")) {
        if (!ReadSettingsFile(*config, options, error)) return Usage(error);
    }
    const std::vector<Row>& rows = kCommands.front().options;
    for (const auto& [name, value] : options) {
        if (std::none_of(rows.begin(), rows.end(), [&name](const Row& row) { return name == row.name; })) {
            return Usage("unknown option --" + name);
        }
    }
    board::ServerSettings server;
    const std::string listen = One(options, "listen").value_or("127.0.0.1:8090");
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || !Number(listen.substr(colon + 1), server.port) || server.port < 0 ||
        server.port > 65535) {
        return Usage("--listen is HOST:PORT");
    }
    server.host = listen.substr(0, colon);
    server.front.siteDir = One(options, "site");
    int headerSeconds = 10, bodySeconds = 30;
    if (const auto t = One(options, "timeout"); t && (!Number(*t, headerSeconds) || headerSeconds < 1)) {
        return Usage("--timeout is a number of seconds");
    }
    server.front.limits.headers = std::chrono::seconds(headerSeconds);
    // The front's limits.
    if (const auto t = One(options, "body-timeout"); t && (!Number(*t, bodySeconds) || bodySeconds < 1)) {
        return Usage("--body-timeout is a number of seconds");
    }
    server.front.limits.body = std::chrono::seconds(bodySeconds);
    if (const auto m = One(options, "max-connections");
        m && (!Number(*m, server.front.limits.total) || server.front.limits.total < 1)) {
        return Usage("--max-connections is a number above 0");
    }

    board::VerifierSettings verify;
    verify.zifron = One(options, "zifron").value_or((ProgramDirectory() / "zifron").string());
    if (::access(verify.zifron.c_str(), X_OK) != 0) return Usage("no program to verify with at " + verify.zifron);
    const std::optional<std::string> pictures = One(options, "pictures") ? One(options, "pictures") : FindPictures();
    if (!pictures || !board::HoldsPictures(*pictures)) return Usage("no pictures found; give --pictures DIR");
    verify.pictures = *pictures;
    verify.workDir = One(options, "work-dir").value_or(fs::temp_directory_path().string());
    if (const auto f = One(options, "cpu-per-machine-second");
        f && (!Number(*f, verify.cpuPerMachineSecond) || !(verify.cpuPerMachineSecond > 0))) {
        return Usage("--cpu-per-machine-second is a number above 0");
    }
    if (const auto m = One(options, "verify-memory"); m && !Number(*m, verify.memoryMiB)) {
        return Usage("--verify-memory is a number of MiB (0: no limit)");
    }
    // The verifiers' fence and the most play one may take, the board's own bound.
    if (const auto l = One(options, "longest-game");
        l &&
        (!Number(*l, verify.longestGameMinutes) || verify.longestGameMinutes < 1 || verify.longestGameMinutes > 1440)) {
        return Usage("--longest-game is a number of minutes of play, 1 to 1440");
    }
    if (const auto s = One(options, "sandbox")) {
        if (*s != "strict" && *s != "sanitizer") return Usage("--sandbox is strict or sanitizer");
        verify.sandbox = *s == "strict" ? board::SandboxMode::Strict : board::SandboxMode::Sanitizer;
    }

    board::ServiceSettings service;
    service.version = ZIFRON_VERSION;
    service.verifiers = board::UsableCpus();
    if (const auto v = One(options, "verifiers"); v && (!Number(*v, service.verifiers) || service.verifiers < 1)) {
        return Usage("--verifiers is a number above 0");
    }
    if (const auto r = One(options, "rate");
        r && (!Number(*r, service.submissionsPerMinute) || service.submissionsPerMinute < 0)) {
        return Usage("--rate is submissions a minute from one address (0: no limit)");
    }
    if (const auto b = One(options, "burst"); b && (!Number(*b, service.burst) || service.burst < 1)) {
        return Usage("--burst is a number of submissions, at least 1");
    }
    for (auto [it, end] = options.equal_range("allow-origin"); it != end; ++it)
        service.allowOrigins.push_back(it->second);
    service.servesSite = server.front.siteDir.has_value();
    service.pageUrl = One(options, "page-url");
    if (!service.pageUrl && service.servesSite) service.pageUrl = "/";
    if (service.pageUrl && !service.pageUrl->starts_with("/") && !service.pageUrl->starts_with("https://") &&
        !service.pageUrl->starts_with("http://")) {
        return Usage("--page-url is an http:// or https:// address");
    }
    service.proxy = One(options, "proxy");
    server.front.limits.proxy = service.proxy.value_or("");
    if (const auto file = One(options, "operator-token-file").value_or(CredentialFile("operator-token"));
        !file.empty()) {
        service.operatorTokenHash = ReadOperatorTokenHash(file, error);
        if (!service.operatorTokenHash) return Usage(error);
    }
    // The verification queue and the metrics' token.
    if (const auto q = One(options, "verify-queue"); q && !Number(*q, service.verifyWaiting)) {
        return Usage("--verify-queue is the number of submissions that may wait for a verifier");
    }
    if (const auto file = One(options, "metrics-token-file")) {
        service.metricsTokenHash = ReadOperatorTokenHash(*file, error);
        if (!service.metricsTokenHash) return Usage(error);
    }
    // Workers for the store's calls besides those waiting for or running a verification.
    server.front.workers = service.verifiers + service.verifyWaiting + 8;
    server.version = service.version;
    server.verifiers = service.verifiers;

    std::unique_ptr<board::Store> store;
    const std::string database = One(options, "database").value_or("board.sqlite");
    server.store = board::DescribeStore(database);
    try {
        store = board::OpenStore(database);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zifron-board: %s\n", e.what());
        return 1;
    }
    std::unique_ptr<board::ProcessVerifier> verifier;
    try {
        verifier = std::make_unique<board::ProcessVerifier>(verify);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zifron-board: %s\n", e.what());
        return 1;
    }
    if (verifier->Root().Path().empty()) return Usage("cannot make a directory for the verifiers in " + verify.workDir);
    server.sandbox = board::SandboxDescription();
    board::Service api(*store, *verifier, service);
    return board::Serve(api, server);
}

int NewBoard(const Options& options) {
    const auto database = One(options, "database");
    const auto title = One(options, "title");
    if (!database || !title) return Usage("new-board needs --database and --title");
    nlohmann::json body = {{"title", *title}};
    if (const auto seed = One(options, "seed")) {
        std::uint32_t value = 0;
        if (!Number(*seed, value)) return Usage("--seed is a whole number from 0 to 4294967295");
        body["seed"] = value;
    }
    const bool daily = One(options, "daily").has_value(), weekly = One(options, "weekly").has_value();
    if (daily && weekly) return Usage("a board has --daily or --weekly, not both");
    if (daily || weekly) body["every"] = daily ? "day" : "week";
    if (const auto zone = One(options, "time-zone")) body["timeZone"] = *zone;
    try {
        // A new machine's state directory may not be there yet.
        if (!database->starts_with("postgresql://") && !database->starts_with("postgres://")) {
            const fs::path parent = fs::path(*database).parent_path();
            if (!parent.empty()) fs::create_directories(parent);
        }
        std::unique_ptr<board::Store> store = board::OpenStore(*database);
        // The same path as over HTTP, with the operator's right taken for granted.
        const std::string token = board::NewToken();
        board::NullVerifier none;
        board::ServiceSettings settings;
        settings.operatorTokenHash = board::Sha256Hex(token);
        board::Service service(*store, none, settings);
        board::Request request;
        request.method = "POST";
        request.path = "/api/boards";
        request.headers["authorization"] = "Bearer " + token;
        request.body = body.dump();
        const board::Response answer = service.Handle(request);
        std::fputs(answer.body.c_str(), answer.status == 201 ? stdout : stderr);
        return answer.status == 201 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zifron-board: %s\n", e.what());
        return 1;
    }
}

// Keeps only the hash in the file and prints the token, which cannot be got back from the file
// later. An existing file is overwritten, so the token whose hash it held is lost with it.
int OperatorToken(const std::vector<std::string>& positional) {
    if (positional.size() != 1) return Usage("operator-token needs the file to keep its hash in");
    const std::string token = board::NewToken();
    const int fd = ::open(positional[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string line = "sha256:" + board::Sha256Hex(token) + "\n";
    // A short write counts as a failure too, since ReadOperatorTokenHash needs all 64 digits. The
    // token is printed only after this, so nobody is handed one whose hash was not written.
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "zifron-board: cannot write %s\n", positional[0].c_str());
        return 1;
    }
    ::close(fd);
    std::printf("%s\n", token.c_str());
    return 0;
}

int Submit(const Options& options, const std::vector<std::string>& positional) {
    const auto name = One(options, "name");
    if (const auto link = One(options, "pupil-link")) {
        if (positional.size() != 1 || name) return Usage("submit --pupil-link LINK takes FILE, and no name");
        const std::optional<board::PupilLink> pupil = board::ReadPupilLink(*link);
        if (!pupil) return Usage("a pupil's link is the one the teacher gave out, with #pupil=... at its end");
        return board::SubmitReplay({pupil->board, positional[0], "", pupil->key});
    }
    if (positional.size() != 2 || !name) return Usage("submit needs URL FILE --name NAME, or --pupil-link LINK FILE");
    return board::SubmitReplay({positional[0], positional[1], *name, ""});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("which command?");
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    const auto command =
        std::find_if(kCommands.begin(), kCommands.end(), [&name](const Command& c) { return name == c.name; });
    if (command == kCommands.end()) return Usage("unknown command " + name);
    Options options;
    std::vector<std::string> positional;
    bool help = false;
    std::string error;
    if (!ParseOptions(*command, std::vector<std::string>(argv + 2, argv + argc), options, positional, help, error)) {
        return Usage(error);
    }
    if (help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (name == "serve") return Serve(options);
    if (name == "new-board") return NewBoard(options);
    if (name == "operator-token") return OperatorToken(positional);
    if (name == "boards") return board::BoardsCommand(*One(options, "database"), positional, One(options, "title"));
    return Submit(options, positional);
}
