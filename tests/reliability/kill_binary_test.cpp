// The game binary itself, killed while it saves: each round starts zifron
// headless on the same directory, resets the list on the title screen, plays
// one quick game through its script pipe, types a name and is killed (SIGKILL)
// a random moment after the Enter that makes it save. The file is then always
// one whole list: the one from before the round, or the new one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scores/highscore_table.h"
#include "soak/list_file.h"
#include "support/run_zifron.h"

namespace {

namespace fs = std::filesystem;

// zifron --headless reading its script from a pipe; state lines come back on
// its standard error.
class Zifron {
public:
    Zifron(const fs::path& directory, int seed) {
        int in[2], err[2];
        if (pipe(in) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(127);
            dup2(in[0], 0);
            dup2(err[1], 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(in[1]);
            close(err[0]);
            const std::string seedText = std::to_string(seed);
            execl(ZIFRON_BINARY, ZIFRON_BINARY, "--headless", "--script", "-", "--seed", seedText.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(err[1]);
        script_ = in[1];
        states_ = err[0];
    }
    ~Zifron() {
        Kill();
        close(script_);
        close(states_);
    }
    Zifron(const Zifron&) = delete;
    Zifron& operator=(const Zifron&) = delete;

    void Send(const std::string& lines) {
        std::size_t done = 0;
        while (done < lines.size()) {
            const ssize_t n = write(script_, lines.data() + done, lines.size() - done);
            if (n <= 0) throw std::runtime_error("the game stopped reading its script");
            done += static_cast<std::size_t>(n);
        }
    }

    // The program's state once it has done everything sent before.
    std::string State() {
        Send("state\n");
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line[0] == '{') return line;
                continue;
            }
            pollfd wait{states_, POLLIN, 0};
            if (poll(&wait, 1, 20'000) <= 0) throw std::runtime_error("no state line from the game");
            char chunk[65536];
            const ssize_t n = read(states_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("the game ended early");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int script_ = -1;
    int states_ = -1;
    std::string buffer_;
};

// The whole numbers of a JSON field's value, in order.
std::vector<int> Numbers(const std::string& json, const std::string& field) {
    const auto at = json.find("\"" + field + "\":");
    if (at == std::string::npos) throw std::runtime_error("no field " + field);
    std::vector<int> numbers;
    int depth = 0;
    for (std::size_t i = at + field.size() + 3; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '[') ++depth;
        if (c == ']') --depth;
        if ((c >= '0' && c <= '9') || c == '-') {
            std::size_t used = 0;
            numbers.push_back(std::stoi(json.substr(i), &used));
            i += used - 1;
        }
        if (depth == 0 && (c == ',' || c == ']' || c == '}')) break;
    }
    return numbers;
}

struct Move {
    std::array<std::pair<int, int>, 3> cells;
    int hits = 0;
};

// A line of three cells that solves a target, if the board has one.
std::optional<Move> SolvingLine(const std::vector<int>& board, const std::vector<int>& targets) {
    auto digit = [&](int c, int r) { return board[static_cast<std::size_t>((c - 1) * 6 + (r - 1))]; };
    // Either end first: all eight directions.
    const int directions[8][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {-1, 0}, {0, -1}, {-1, -1}, {-1, 1}};
    for (int c = 1; c <= 7; ++c) {
        for (int r = 1; r <= 6; ++r) {
            for (const auto& d : directions) {
                const int c3 = c + 2 * d[0], r3 = r + 2 * d[1];
                if (c3 < 1 || c3 > 7 || r3 < 1 || r3 > 6) continue;
                const int value = digit(c, r) * digit(c + d[0], r + d[1]);
                Move move{{{{c, r}, {c + d[0], r + d[1]}, {c3, r3}}}, 0};
                for (const int t : targets) move.hits += t == value + digit(c3, r3) || t == value - digit(c3, r3);
                if (move.hits > 0) return move;
            }
        }
    }
    return std::nullopt;
}

std::string Click(int column, int row) {
    return "click " + std::to_string((column - 1) * 53 + 32) + " " + std::to_string((row - 1) * 70 + 40) + "\n";
}

// Plays to the last solve and types `name`; false if the board has no
// solving line left (it then stays unfinished).
bool PlayToTheName(Zifron& game, const std::string& name) {
    // Title: reset the list, English, start; then end the start prompt.
    game.Send(
        "wait 2500\nclick 320 255\nwait 300\nclick 320 205\nwait 300\nclick 320 105\nwait 1500\n"
        "click 600 300\nwait 300\n");
    for (;;) {
        const std::string state = game.State();
        const std::vector<int> solved = Numbers(state, "solved");
        int free = 0;
        for (const int s : solved) free += s == 0;
        const auto move = SolvingLine(Numbers(state, "board"), Numbers(state, "targets"));
        if (!move) return false;
        for (const auto& [c, r] : move->cells) game.Send(Click(c, r));
        game.Send("wait 300\n");
        if (free < move->hits) break;  // that solve ended the game
    }
    // The name prompt takes keys typed before it is drawn.
    game.Send("wait 1500\ntext " + name + "\n");
    game.State();
    return true;
}

// A save's file written after `since`: the kill fell inside that save.
bool WrittenSince(const fs::path& path, const timespec& since) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    return info.st_mtim.tv_sec > since.tv_sec ||
           (info.st_mtim.tv_sec == since.tv_sec && info.st_mtim.tv_nsec >= since.tv_nsec);
}

int Rounds() {
    const char* text = std::getenv("KILL_GAME_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 12;
}

TEST(KillTheGame, ListOnDiskIsOldOrNewWhole) {
    testing_support::PlayDirectory directory;
    const fs::path file = directory.Path() / scores::kHighscoreFile;
    std::mt19937 random(11);
    std::optional<std::vector<std::uint8_t>> before;
    int keptOld = 0, tookNew = 0, stuck = 0, midSave = 0;
    const int rounds = Rounds();
    const auto started = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
        // No J, N, Y or Z: typed into a game that did not rank, they would answer its questions.
        const std::string name = "QUICK" + std::to_string(round);
        Zifron game(directory.Path(), round);
        if (!PlayToTheName(game, name)) {
            ++stuck;
            continue;
        }
        // The host holds the program while it waits for the next line: the
        // wait lets it take the Enter and save.
        timespec entered{};
        clock_gettime(CLOCK_REALTIME_COARSE, &entered);  // the clock file times come from
        game.Send("key Enter\nwait 2000\n");
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 12000)(random)));
        game.Kill();
        midSave += WrittenSince(directory.Path() / scores::kHighscoreTempFile, entered);

        const auto bytes = soak::ReadListFile(file);
        if (!bytes) {
            ASSERT_FALSE(before.has_value()) << "round " << round << ": the list file vanished";
            continue;
        }
        ASSERT_EQ(soak::WholeListFault(*bytes), "") << "round " << round;
        if (bytes == before) {
            ++keptOld;
            continue;
        }
        // The new list: the built-in one (reset on the title) under this round's name.
        ASSERT_EQ(std::string(bytes->begin() + 1, bytes->begin() + 1 + (*bytes)[0]), name)
            << "round " << round << ": neither the old list nor the new one";
        for (int k = 2; k <= scores::kHighscoreCount; ++k) {
            const std::uint8_t* record = bytes->data() + static_cast<std::size_t>(k - 1) * scores::kRecordSize;
            EXPECT_EQ(std::string(record + 1, record + 1 + record[0]), "QUIRNBAK" + std::to_string(k - 1));
        }
        ++tookNew;
        before = bytes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "kill the game: %d rounds in %.1f s: old list kept %d, new list %d, killed inside the save %d, "
        "no solving line %d\n",
        rounds, seconds, keptOld, tookNew, midSave, stuck);
    EXPECT_GT(tookNew, 0) << "no save ever finished before the kill";
}

}  // namespace
