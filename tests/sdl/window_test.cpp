// The window host for real: the game in a window on a virtual X display
// (Xvfb), driven with real input events (xdotool), screenshots taken with the
// PrintScreen key, closed as a window manager closes it. Skips when Xvfb or
// xdotool is not installed, or the build has no window.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/messages.h"
#include "display/vga_driver.h"
#include "host/options.h"
#include "machine/text_font.h"
#include "scores/highscore_table.h"
#include "support/run_zifron.h"
#include "x_close.h"
#ifdef ZIFRON_HAVE_SDL
#include <SDL.h>

#include "host/sdl/sdl_host.h"
#include "host/sdl/shared_surface.h"
#endif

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

// A program started with its standard output going to a file, and its
// standard error to the same name with ".stderr" added (a sanitizer's report
// lands there).
class Child {
public:
    Child(const std::vector<std::string>& arguments, const fs::path& directory, const fs::path& output,
          const std::string& display) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(127);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((output.string() + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0) _exit(127);
            dup2(out, 1);
            dup2(err, 2);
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
    ~Child() { Stop(SIGKILL); }
    void Stop(int signal) {
        if (pid_ > 0 && !exited_) {
            kill(pid_, signal);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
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

// Xvfb on a display of its own.
class VirtualDisplay {
public:
    // The server picks a free display number itself and says which once it
    // listens, so that windows of tests running side by side, here or in
    // another build, never meet on one display.
    VirtualDisplay() {
        const fs::path said =
            fs::temp_directory_path() / ("zifron-display-" + std::to_string(getpid()) + "-" + std::to_string(++made_));
        child_.emplace(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
            fs::temp_directory_path(), said, "");
        const auto until = Clock::now() + 10s;
        std::string number;
        while (Clock::now() < until && child_->Running()) {
            std::ifstream in(said);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find('\n') != std::string::npos) {
                number = text.substr(0, text.find('\n'));
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        std::error_code ignored;
        fs::remove(said, ignored);
        if (number.empty() || !child_->Running()) {
            child_.reset();
            return;
        }
        name_ = ":" + number;
    }
    // Asked to end, the server takes its lock file and socket with it; killed,
    // it would leave them and use up the display numbers for the next runs.
    ~VirtualDisplay() {
        if (child_) child_->Stop(SIGTERM);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    [[nodiscard]] bool Up() const { return child_.has_value(); }
    [[nodiscard]] const std::string& Name() const { return name_; }

private:
    static inline int made_ = 0;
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

// Every window test needs SDL in the build, Xvfb and xdotool on the machine,
// and a display of its own.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ZIFRON_HAVE_SDL
        GTEST_SKIP() << "this build has no window (SDL2 not found)";
#endif
        if (!OnPath("Xvfb") || !OnPath("xdotool")) {
            GTEST_SKIP() << "the window tests need Xvfb and xdotool (apt-get install xvfb xdotool)";
        }
        display_.emplace();
        if (!display_->Up()) GTEST_SKIP() << "Xvfb did not start";
    }
    [[nodiscard]] VirtualDisplay& Display() { return *display_; }

private:
    std::optional<VirtualDisplay> display_;
};

// The title and the play screen of seed 5, from a headless run.
struct ReferenceScreens {
    testing_support::PlayDirectory directory;
    std::optional<Picture> title, play;
    ReferenceScreens() {
        testing_support::RunZifron(directory.Path(),
                                   "wait 3000\nscreenshot title.png\nclick 320 105\nwait 3000\nscreenshot play.png\n",
                                   {"--seed", "5"});
        title = Picture::Load(directory.Path() / "title.png");
        play = Picture::Load(directory.Path() / "play.png");
    }
};

TEST_F(Window, PlaysInARealWindowAndClosesThroughTheExitHandler) {
    VirtualDisplay& display = Display();

    // What the screens look like, from a headless run with the same seed.
    const ReferenceScreens reference;
    const std::optional<Picture>& title = reference.title;
    const std::optional<Picture>& play = reference.play;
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

// The text the window shows in a text mode, read back through the font: the
// 720 x 400 picture stretched over a window of scale 1 (640 x 480) keeps the
// eight columns of every glyph and drops the blank ninth. A cell whose pixels
// are no glyph (the lit cursor, say) reads as '?'.
std::vector<std::string> ReadTextScreen(const sdl_test::WindowImage& image, std::uint32_t ink = 0xAAAAAA) {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) {
        std::string text;
        for (int column = 0; column < 80; ++column) {
            std::array<std::uint8_t, 16> cell{};
            for (int line = 0; line < 16; ++line) {
                for (int x = 0; x < 8; ++x) {
                    const int wx = ((column * 9 + x) * 640 + 719) / 720;
                    const int wy = ((row * 16 + line) * 480 + 399) / 400;
                    if (wx < image.width && wy < image.height && image.At(wx, wy) == ink) {
                        cell[line] = static_cast<std::uint8_t>(cell[line] | (0x80 >> x));
                    }
                }
            }
            char found = '?';
            for (int c = 0; c < 256; ++c) {
                if (std::equal(cell.begin(), cell.end(), machine::kCharacterGenerator.begin() + c * 16)) {
                    found = static_cast<char>(c == 0 || c == 0xFF ? ' ' : c);
                    break;
                }
            }
            text += found;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

bool HasLine(const std::vector<std::string>& rows, const std::string& line) {
    return std::find(rows.begin(), rows.end(), line) != rows.end();
}

std::string Joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& r : rows) all += r + "\n";
    return all;
}

// Where the test keeps what it saw, when ZIFRON_WINDOW_SHOTS names a folder.
void Keep(const sdl_test::WindowImage& image, const std::string& name) {
    const char* folder = std::getenv("ZIFRON_WINDOW_SHOTS");
    if (!folder || !*folder) return;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t p : image.pixels) {
        bytes.push_back(static_cast<std::uint8_t>(p >> 16));
        bytes.push_back(static_cast<std::uint8_t>(p >> 8));
        bytes.push_back(static_cast<std::uint8_t>(p));
    }
    png_image_write_to_file(&png, (fs::path(folder) / name).c_str(), 0, bytes.data(), 0, nullptr);
}

struct WindowRun {
    VirtualDisplay& display;
    std::string id;  // as xdotool gives it: the first line

    WindowRun(VirtualDisplay& d, const std::string& found) : display(d), id(found.substr(0, found.find('\n'))) {}

    // Grabs the window until `seen` holds for what it shows, for up to `limit`.
    std::optional<sdl_test::WindowImage> Until(const std::function<bool(const sdl_test::WindowImage&)>& seen,
                                               std::chrono::milliseconds limit) {
        std::optional<sdl_test::WindowImage> last;
        const auto until = Clock::now() + limit;
        do {
            std::string error;
            last = sdl_test::GrabWindow(display.Name(), std::stoul(id), error);
            if (last && seen(*last)) return last;
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < until);
        return last;
    }
    void Key(const std::string& key) { Command(display.Name(), "xdotool key --window " + id + " " + key); }
};

TEST_F(Window, ShowsTheTextScreenAndAfterAFaultStaysOnTheClosingLinesUntilAKey) {
    VirtualDisplay& display = Display();
    testing_support::PlayDirectory directory;
    fs::resize_file(directory.Path() / "slug4d.ico", 100);  // cut short: the loader's fault ends the run
    Child game({ZIFRON_BINARY, "--adapter", "none", "--mute", "--mouse", "seamless", "--scale", "1"}, directory.Path(),
               directory.Path() / "stdout.txt", display.Name());
    WindowRun run{display, Command(display.Name(), "timeout 20 xdotool search --sync --name '^ZIFRON I$'")};
    ASSERT_FALSE(run.id.empty()) << "no window titled ZIFRON I appeared";

    // The question waits, readable in the window.
    const std::string question = "  Do you still want to start this program ?  Y/N           Abort possible";
    auto shot = run.Until([&](const auto& image) { return HasLine(ReadTextScreen(image), question); }, 15s);
    ASSERT_TRUE(shot) << "the window could not be read";
    Keep(*shot, "adapter_question.png");
    const auto asked = ReadTextScreen(*shot);
    ASSERT_TRUE(HasLine(asked, question)) << Joined(asked);
    EXPECT_TRUE(HasLine(asked, "  Your adapter is no VGA or could not be identified !")) << Joined(asked);
    EXPECT_TRUE(game.Running());

    // On: the loading lines, the fault, the closing lines; the window stays.
    run.Key("y");
    shot = run.Until([&](const auto& image) { return HasLine(ReadTextScreen(image), " Exitcode:100"); }, 15s);
    ASSERT_TRUE(shot);
    Keep(*shot, "closing_lines.png");
    const auto closing = ReadTextScreen(*shot);
    ASSERT_TRUE(HasLine(closing, " Exitcode:100")) << Joined(closing);
    EXPECT_TRUE(HasLine(closing, "slug4d.ico :loading")) << Joined(closing);
    EXPECT_TRUE(HasLine(closing, "ZIFRON")) << Joined(closing);
    EXPECT_FALSE(game.Wait(1500ms)) << "the window closed before the closing lines could be read";
    // The cursor blinks on below the closing lines: its cell changes while the machine stands.
    const auto blinked = run.Until([&](const auto& image) { return image.pixels != shot->pixels; }, 2s);
    EXPECT_TRUE(blinked && blinked->pixels != shot->pixels) << "nothing blinks";

    run.Key("space");
    const auto code = game.Wait(5s);
    ASSERT_TRUE(code) << "a key did not close the window";
    EXPECT_EQ(*code, 100) << directory.Read("stdout.txt.stderr");
    EXPECT_NE(directory.Read("stdout.txt").find(" Exitcode:100\n"), std::string::npos) << "the terminal lost it";
}

TEST_F(Window, ClosesAtOnceAfterAnOrderlyEnd) {
    VirtualDisplay& display = Display();
    testing_support::PlayDirectory directory;
    Child game({ZIFRON_BINARY, "--adapter", "none", "--mute", "--mouse", "seamless", "--scale", "1"}, directory.Path(),
               directory.Path() / "stdout.txt", display.Name());
    WindowRun run{display, Command(display.Name(), "timeout 20 xdotool search --sync --name '^ZIFRON I$'")};
    ASSERT_FALSE(run.id.empty());
    run.Until(
        [&](const auto& image) {
            return HasLine(ReadTextScreen(image), "  Your adapter is no VGA or could not be identified !");
        },
        15s);
    run.Key("n");  // no: the program ends with code 0
    const auto code = game.Wait(5s);
    ASSERT_TRUE(code) << "the window stayed after code 0";
    EXPECT_EQ(*code, 0);
}

#ifdef ZIFRON_HAVE_SDL
// A directory the highscore list cannot be saved in: read-only where the test
// may mount a file system, else one whose save file is a full device.
class UnsavableDirectory {
public:
    UnsavableDirectory() {
        const char* path = directory_.Path().c_str();
        if (mount("tmpfs", path, "tmpfs", 0, "size=65536") == 0) {
            mounted_ = true;
            if (mount("tmpfs", path, "tmpfs", MS_REMOUNT | MS_RDONLY, "size=65536") == 0) how_ = "read-only";
        }
        directory_.Enter();
        if (how_.empty()) {
            fs::create_symlink("/dev/full", scores::kHighscoreTempFile);
            how_ = "full device";
        }
    }
    ~UnsavableDirectory() {
        directory_.Leave();
        if (mounted_) umount2(directory_.Path().c_str(), MNT_DETACH);
    }
    UnsavableDirectory(const UnsavableDirectory&) = delete;
    UnsavableDirectory& operator=(const UnsavableDirectory&) = delete;
    [[nodiscard]] const std::string& How() const { return how_; }

private:
    testing_support::ScratchDirectory directory_;
    bool mounted_ = false;
    std::string how_;
};
#endif

// A line the program writes while the graphics screen is shown appears over
// it for a few seconds, and in standard output.
TEST_F(Window, ShowsAConsoleLineOverTheGraphicsScreenForAWhile) {
#ifdef ZIFRON_HAVE_SDL
    VirtualDisplay& display = Display();
    UnsavableDirectory directory;
    setenv("DISPLAY", display.Name().c_str(), 1);
    host::Options options;
    options.mute = true;
    options.scale = 1;
    options.mouse = host::MouseMode::Seamless;
    const std::string text(display::TextSaveFailed[2]);
    std::optional<sdl_test::WindowImage> during, after;
    testing::internal::CaptureStdout();
    const int code = host::RunWindowed(
        options, machine::Settings{},
        [&](std::optional<std::uint32_t>) {
            display::SetGraphicsMode();
            display::HLine(0, 639, 470, 14);  // something for the bar to cover
            display::language = 2;
            scores::SetDefaultHighscores();
            scores::SaveHighscores();
            machine::pc().Delay(700);
            WindowRun run{display, Command(display.Name(), "xdotool search --name '^ZIFRON I$'")};
            during = run.Until([](const auto&) { return true; }, 1s);
            machine::pc().Delay(6500);
            after = run.Until([](const auto&) { return true; }, 1s);
            return 0;
        },
        [](const host::Options&, const machine::Machine&, int c) { return c; }, "ZIFRON I");
    const std::string out = testing::internal::GetCapturedStdout();
    std::printf("save made to fail: %s\n", directory.How().c_str());
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find(text + "\n"), std::string::npos) << out;
    ASSERT_TRUE(during && after) << "the window could not be read";
    Keep(*during, "console_line_over_graphics.png");
    // The bar: white on red along the bottom, the line centred in the font.
    const int lineTop = 480 - 4 - 16, left = (80 - static_cast<int>(text.size())) * 8 / 2;
    std::string read;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::array<std::uint8_t, 16> cell{};
        for (int line = 0; line < 16; ++line) {
            for (int x = 0; x < 8; ++x) {
                if (during->At(left + static_cast<int>(i) * 8 + x, lineTop + line) == 0xFFFFFF) {
                    cell[line] = static_cast<std::uint8_t>(cell[line] | (0x80 >> x));
                }
            }
        }
        read +=
            std::equal(cell.begin(), cell.end(), machine::kCharacterGenerator.begin() + text[i] * 16) ? text[i] : '?';
    }
    EXPECT_EQ(read, text);
    EXPECT_EQ(during->At(2, 470), 0xAA0000u) << "the bar covers the bottom of the picture";
    // Gone after a few seconds, the picture below it shown again.
    EXPECT_EQ(after->At(2, 470), 0xFFFF55u);
    EXPECT_EQ(after->At(left + 2, lineTop + 8), 0x000000u);
#endif
}

// A move and a press that come in one event fetch: a program that looks
// where the pointer is and then, a little later, at the buttons sees the
// press only once the pointer stands at its new place.
TEST_F(Window, APressThatComesWithItsMoveIsSeenAtTheNewPlace) {
#ifdef ZIFRON_HAVE_SDL
    VirtualDisplay& display = Display();
    setenv("DISPLAY", display.Name().c_str(), 1);
    host::Options options;
    options.mute = true;
    options.scale = 1;
    options.mouse = host::MouseMode::Seamless;
    const auto push = [](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    };
    std::vector<std::pair<int, int> > pressedAt;  // where the program saw the pointer just before each press
    const int code = host::RunWindowed(
        options, machine::Settings{},
        [&](std::optional<std::uint32_t>) {
            machine::Machine& pc = machine::pc();
            for (const auto& [x, y] : {std::pair{100, 100}, std::pair{500, 300}}) {
                pc.Delay(200);
                push(SDL_MOUSEMOTION, x, y);
                push(SDL_MOUSEBUTTONDOWN, x, y);
                push(SDL_MOUSEBUTTONUP, x, y);
                for (int i = 0; i < 300; ++i) {
                    const int seenX = pc.Rodent().X(), seenY = pc.Rodent().Y();
                    pc.Delay(3);
                    if (pc.Rodent().Buttons() & machine::Mouse::kLeft) {
                        pressedAt.emplace_back(seenX, seenY);
                        break;
                    }
                }
            }
            return 0;
        },
        [](const host::Options&, const machine::Machine&, int c) { return c; }, "ZIFRON I");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pressedAt, (std::vector<std::pair<int, int> >{{100, 100}, {500, 300}}));
#endif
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

TEST_F(Window, AGamePlayedInTheWindowIsKeptAndReplaysHeadlessToItsEnd) {
    VirtualDisplay& display = Display();
    const ReferenceScreens reference;
    const std::optional<Picture>& title = reference.title;
    const std::optional<Picture>& play = reference.play;
    ASSERT_TRUE(title && play);

    // Start, a few picks, the pause button, N; then N to the question once again.
    testing_support::PlayDirectory directory;
    Child game({ZIFRON_BINARY, "--seed", "5", "--mute", "--mouse", "seamless", "--scale", "1", "--record",
                "run.zifron-replay"},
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
    EXPECT_NE(history[1].find(kept[0].filename().string() + ",pause"), std::string::npos) << history[1];
    // And its solves, under the same name.
    const auto solves = testing_support::Lines(directory.Read("solves.csv"));
    ASSERT_EQ(solves.size(), 2u);
    EXPECT_NE(solves[1].find("," + kept[0].filename().string() + ","), std::string::npos) << solves[1];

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

TEST_F(Window, TheSharedSurfaceShowsWhatIsPutOnceTheServerHasReadItAndANewSizeIsFresh) {
#ifdef ZIFRON_HAVE_SDL
    VirtualDisplay& display = Display();
    setenv("DISPLAY", display.Name().c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("shared surface", 0, 0, 64, 48, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto shared = host::SharedSurface::Open(window);
    ASSERT_TRUE(shared) << "a local X server shares memory";
    const auto colour = [](SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b) { return SDL_MapRGB(s->format, r, g, b); };

    bool fresh = false;
    SDL_Surface* surface = shared->Surface(64, 48, fresh);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(fresh);
    SDL_FillRect(surface, nullptr, colour(surface, 0, 0, 255));
    const SDL_Rect whole{0, 0, 64, 48};
    shared->Put({&whole, 1});
    // The next frame: two squares drawn, one of them put.
    surface = shared->Surface(64, 48, fresh);
    EXPECT_FALSE(fresh);
    const SDL_Rect put{8, 8, 16, 16}, kept{40, 8, 16, 16};
    SDL_FillRect(surface, &put, colour(surface, 255, 0, 0));
    SDL_FillRect(surface, &kept, colour(surface, 0, 255, 0));
    shared->Put({&put, 1});
    surface = shared->Surface(64, 48, fresh);  // once the server has read it
    ASSERT_NE(surface, nullptr);

    const std::string id =
        Command(display.Name(), "timeout 10 xdotool search --sync --name '^shared surface$' | head -1");
    ASSERT_FALSE(id.empty());
    std::string error;
    const auto shown = sdl_test::GrabWindow(display.Name(), std::stoul(id), error);
    ASSERT_TRUE(shown) << error;
    EXPECT_EQ(shown->At(0, 0), 0x0000FFu);
    EXPECT_EQ(shown->At(8, 8), 0xFF0000u);
    EXPECT_EQ(shown->At(23, 23), 0xFF0000u);
    EXPECT_EQ(shown->At(24, 24), 0x0000FFu);
    EXPECT_EQ(shown->At(45, 12), 0x0000FFu) << "drawn but not put";

    surface = shared->Surface(80, 60, fresh);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(surface->w, 80);
    EXPECT_EQ(surface->h, 60);
    shared.reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
#endif
}

}  // namespace
