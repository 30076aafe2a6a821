// The window host for real: the game in a window on a virtual X display
// (Xvfb), driven with real input events (xdotool), screenshots taken with the
// PrintScreen key, closed as a window manager closes it. Skips when Xvfb or
// xdotool is not installed, or the build has no window.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_zifron.h"
#include "x_close.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    static std::optional<Picture> Load(const fs::path& path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
        image.format = PNG_FORMAT_RGBA;
        Picture p;
        p.width = static_cast<int>(image.width);
        p.height = static_cast<int>(image.height);
        p.rgba.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
        return p;
    }
};

// Pixels that differ inside x0..x1, y0..y1 (inclusive).
int Differences(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    if (a.width != b.width || a.height != b.height) return (x1 - x0 + 1) * (y1 - y0 + 1);
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4;
            if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2]) ++n;
        }
    }
    return n;
}

// Both screens show the same thing there, but for a pointer (7 x 7) somewhere.
bool Shows(const Picture& screen, const Picture& reference, int x0, int y0, int x1, int y1) {
    return Differences(screen, reference, x0, y0, x1, y1) <= 49;
}

// The title screen's column of six buttons; the play screen's board.
bool ShowsTitle(const Picture& screen, const Picture& reference) { return Shows(screen, reference, 290, 85, 351, 376); }
bool ShowsBoard(const Picture& screen, const Picture& reference) { return Shows(screen, reference, 0, 0, 385, 425); }

// A program started with its standard output going to a file.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const fs::path& directory, const fs::path& output,
          const std::string& display) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(127);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_WRONLY);
            if (out < 0 || null < 0) _exit(127);
            dup2(out, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            std::vector<std::string> copy = arguments;
            std::vector<char*> argv;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, if the program ends within `limit`.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        do {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < until);
        return std::nullopt;
    }
    [[nodiscard]] bool Running() {
        int status = 0;
        if (exited_ || waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Xvfb on the first free display number from `first` on (tests that may run
// side by side start apart, so that they never race for the same number).
class VirtualDisplay {
public:
    explicit VirtualDisplay(int first = 91) {
        for (int n = first; n < first + 49 && !child_; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                continue;
            }
            name_ = ":" + std::to_string(n);
            child_.emplace(std::vector<std::string>{"Xvfb", name_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                           fs::temp_directory_path(), "/dev/null", "");
            const auto until = Clock::now() + 10s;
            while (Clock::now() < until && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                std::this_thread::sleep_for(50ms);
            }
            if (!child_->Running()) child_.reset();  // taken after all: try the next number
        }
    }
    [[nodiscard]] bool Up() const { return child_.has_value(); }
    [[nodiscard]] const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::optional<Child> child_;
};

// Runs a command with DISPLAY set; gives its standard output.
std::string Command(const std::string& display, const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

fs::path ScreenshotName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "zifron-%04d.png", number);
    return name;
}

TEST(Window, PlaysInARealWindowAndClosesThroughTheExitHandler) {
#ifndef ZIFRON_HAVE_SDL
    GTEST_SKIP() << "this build has no window (SDL2 not found)";
#endif
    if (!OnPath("Xvfb") || !OnPath("xdotool")) {
        GTEST_SKIP() << "the window test needs Xvfb and xdotool (apt-get install xvfb xdotool)";
    }
    VirtualDisplay display;
    if (!display.Up()) GTEST_SKIP() << "Xvfb did not start";

    // What the screens look like, from a headless run with the same seed.
    testing_support::PlayDirectory reference;
    testing_support::RunZifron(reference.Path(),
                               "wait 3000\nscreenshot title.png\nclick 320 105\nwait 3000\nscreenshot play.png\n",
                               {"--seed", "5"});
    const auto title = Picture::Load(reference.Path() / "title.png");
    const auto play = Picture::Load(reference.Path() / "play.png");
    ASSERT_TRUE(play) << "the headless run showed no play screen";

    testing_support::PlayDirectory directory;
    const fs::path output = directory.Path() / "stdout.txt";
    Child game({ZIFRON_BINARY, "--seed", "5", "--mute", "--mouse", "seamless", "--scale", "1"}, directory.Path(),
               output, display.Name());
    const std::string window = Command(display.Name(), "timeout 20 xdotool search --sync --name '^ZIFRON I$'");
    ASSERT_FALSE(window.empty()) << "no window titled ZIFRON I appeared";
    const unsigned long id = std::stoul(window);
    const std::string w = std::to_string(id);

    // Look at the screen until the play screen shows; click start on the
    // title screen on the way (a build without one goes straight to play).
    bool titleSeen = false, playSeen = false;
    int shots = 0;
    const auto until = Clock::now() + 40s;
    while (!playSeen && Clock::now() < until && game.Running()) {
        Command(display.Name(), "xdotool key --window " + w + " Print");
        const fs::path shot = directory.Path() / ScreenshotName(shots + 1);
        const auto shotUntil = Clock::now() + 3s;
        while (!fs::exists(shot) && Clock::now() < shotUntil) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(50ms);  // written to the end
        const auto screen = Picture::Load(shot);
        if (fs::exists(shot)) ++shots;
        if (screen && title && !titleSeen && ShowsTitle(*screen, *title)) {
            titleSeen = true;
            Command(display.Name(), "xdotool mousemove --window " + w + " 320 105 click 1");
        } else if (screen && ShowsBoard(*screen, *play)) {
            playSeen = true;
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(shots, 0) << "PrintScreen wrote no zifron-NNNN.png";
    // A build with a title screen shows it before the board.
    if (title && !ShowsBoard(*title, *play)) {
        EXPECT_TRUE(titleSeen) << "the title screen was never seen";
    }
    std::printf("window test: %d screenshots, title %s\n", shots, titleSeen ? "seen and clicked" : "not seen");
    ASSERT_TRUE(playSeen) << "the play screen did not show within 40 s (" << shots << " screenshots)";

    std::string error;
    ASSERT_TRUE(sdl_test::CloseWindow(display.Name(), id, error)) << error;
    const auto code = game.Wait(10s);
    ASSERT_TRUE(code) << "the run did not end after the window was closed";
    EXPECT_EQ(*code, 255);

    const std::string out = directory.Read("stdout.txt");
    EXPECT_NE(out.find("no0d.ico :loading\n"), std::string::npos) << out;
    const std::string closing =
        "\nZIFRON\n Exitcode:255\n Abbruch durch interne Prozedur      Stopped by internal procedure\n";
    ASSERT_GE(out.size(), closing.size());
    EXPECT_EQ(out.substr(out.size() - closing.size()), closing) << out;
}

}  // namespace

namespace {

// Takes PrintScreen shots until `shows` says the screen is there.
bool AwaitScreen(const std::string& display, const std::string& window, const fs::path& directory, int& shots,
                 Child& game, const std::function<bool(const Picture&)>& shows) {
    const auto until = Clock::now() + 40s;
    while (Clock::now() < until && game.Running()) {
        Command(display, "xdotool key --window " + window + " Print");
        const fs::path shot = directory / ScreenshotName(shots + 1);
        const auto shotUntil = Clock::now() + 3s;
        while (!fs::exists(shot) && Clock::now() < shotUntil) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(50ms);
        if (fs::exists(shot)) ++shots;
        const auto screen = Picture::Load(shot);
        if (screen && shows(*screen)) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

TEST(Window, AGamePlayedInTheWindowIsKeptAndReplaysHeadlessToItsEnd) {
#ifndef ZIFRON_HAVE_SDL
    GTEST_SKIP() << "this build has no window (SDL2 not found)";
#endif
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay display(141);
    if (!display.Up()) GTEST_SKIP() << "Xvfb did not start";
    testing_support::PlayDirectory reference;
    testing_support::RunZifron(reference.Path(),
                               "wait 3000\nscreenshot title.png\nclick 320 105\nwait 3000\nscreenshot play.png\n",
                               {"--seed", "5"});
    const auto title = Picture::Load(reference.Path() / "title.png");
    const auto play = Picture::Load(reference.Path() / "play.png");
    ASSERT_TRUE(title && play);

    // Start, a few picks, the pause button, N; then N to the question once again.
    testing_support::PlayDirectory directory;
    Child game({ZIFRON_BINARY, "--seed", "5", "--mute", "--mouse", "seamless", "--scale", "1", "--record", "run.zifron-replay"},
               directory.Path(), directory.Path() / "stdout.txt", display.Name());
    const std::string w = Command(display.Name(), "timeout 20 xdotool search --sync --name '^ZIFRON I$' | head -1");
    ASSERT_FALSE(w.empty());
    const std::string window = std::to_string(std::stoul(w));
    int shots = 0;
    auto run = [&](const std::string& what) { Command(display.Name(), "xdotool " + what); };
    ASSERT_TRUE(AwaitScreen(display.Name(), window, directory.Path(), shots, game,
                            [&](const Picture& p) { return ShowsTitle(p, *title); }));
    run("mousemove --window " + window + " 320 105 click 1");
    ASSERT_TRUE(AwaitScreen(display.Name(), window, directory.Path(), shots, game,
                            [&](const Picture& p) { return ShowsBoard(p, *play); }));
    run("mousemove --window " + window + " 600 300 click 1");  // the start prompt
    std::this_thread::sleep_for(500ms);
    for (const char* cell : {"30 40", "83 40", "136 40", "30 110"}) {
        run("mousemove --window " + window + " " + cell + " click 1");
        std::this_thread::sleep_for(400ms);
    }
    run("mousemove --window " + window + " 590 450 click 1");
    std::this_thread::sleep_for(1500ms);
    run("key --window " + window + " n");
    std::this_thread::sleep_for(1500ms);
    run("key --window " + window + " n");
    const auto code = game.Wait(15s);
    ASSERT_TRUE(code) << "the run did not end at N, N";
    EXPECT_EQ(*code, 0);

    // The game's replay and its history line, in the directory it played in.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(directory.Path() / "replays")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    const auto history = testing_support::Lines(directory.Read("history.csv"));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_NE(history[1].find(kept[0].filename().string()), std::string::npos) << history[1];

    // Both replays, headless, end as the window's run did.
    for (const fs::path& replay : {kept[0], directory.Path() / "run.zifron-replay"}) {
        const auto verified = testing_support::RunZifron(directory.Path(), "", {"--verify", replay.string()});
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
        EXPECT_NE(verified.out.find(": consistent\n"), std::string::npos) << verified.out;
    }

    // Watched in the window, four times as fast: the title says so, and it ends by itself.
    Child watching({ZIFRON_BINARY, "--replay", kept[0].string(), "--speed", "4", "--mute", "--scale", "1"},
                   directory.Path(), directory.Path() / "watch.txt", display.Name());
    const std::string shown = Command(display.Name(), "timeout 20 xdotool search --sync --name 'replay' | head -1");
    ASSERT_FALSE(shown.empty()) << "no window said it shows a replay";
    const auto watched = watching.Wait(30s);
    ASSERT_TRUE(watched) << "the replay did not end";
    EXPECT_EQ(*watched, 255);
}

}  // namespace
