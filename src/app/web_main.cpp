// zifron in a browser page: loads the kept files, puts the pictures into the
// game's directory, runs the program on a machine with the web host, and
// takes the page's input through the functions below.
#include <emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_name.h"
#include "app/recorded_run.h"
#include "app/solves_kept.h"
#include "format/json.h"
#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "frame/state_report.h"
#include "host/cp437.h"
#include "host/file_util.h"
#include "host/keys.h"
#include "host/local_time.h"
#include "host/number_text.h"
#include "host/shown_text.h"
#include "host/state_json.h"
#include "host/web/page.h"
#include "host/web/web_host.h"
#include "machine/machine.h"
#include "replay/history.h"
#include "replay/recorder.h"
#include "replay/watch.h"

namespace {

namespace fs = std::filesystem;

// Where the page's packed pictures are, and the directory the game runs in:
// the one the browser keeps.
constexpr const char* kPictureDirectory = "/pictures";
constexpr const char* kGameDirectory = "/zifron";
// A replay is watched here, with the list it was recorded with; nothing of it
// is kept.
constexpr const char* kWatchDirectory = "/watching";

// The page's functions (web/library_zifron.js) as the host sees them.
class BrowserPage : public host::Page {
public:
    double Now() override { return emscripten_get_now(); }
    void Sleep(unsigned milliseconds) override { zifron_page_sleep(milliseconds); }
    void Present(const std::uint32_t* pixels, int width, int height, double renderMs, int firstRow,
                 int lastRow) override {
        zifron_page_present(pixels, width, height, renderMs, firstRow, lastRow - firstRow + 1);
    }
    void Console(std::string_view utf8, bool overScreen) override {
        zifron_page_console(utf8.data(), static_cast<int>(utf8.size()), overScreen ? 1 : 0);
    }
    void Speaker(double atMs, int hz) override { zifron_page_speaker(atMs, hz); }
    void Persist() override { zifron_page_persist(); }
    bool Hidden() override { return zifron_page_hidden() != 0; }
    void WaitUntilShown() override { zifron_page_wait_shown(); }
    void KeyboardWanted(bool wanted) override { zifron_page_keyboard_wanted(wanted ? 1 : 0); }
    void Title(std::string_view text) override { zifron_page_title(std::string(text).c_str()); }
    void ReplayEnded(const machine::Machine&) override;
};

host::WebHost* webHost = nullptr;
machine::Machine* running = nullptr;
std::string stateText;
std::string historyText;

// The pictures come with the page; a copy kept from an older page is replaced.
void PutPictures(const char* directory) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(kPictureDirectory, error)) {
        const auto bytes = host::ReadFile(entry.path()).bytes;
        if (!bytes) continue;
        const fs::path target = fs::path(directory) / entry.path().filename();
        if (host::ReadFile(target).bytes == bytes) continue;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    }
}

void Note(const std::string& line) {
    const std::string text = line + "\n";
    zifron_page_console(text.data(), static_cast<int>(text.size()), 0);
}

// What the history's report and chart read at most: the last 4 MiB of the
// history, a list file of the size the game reads.
constexpr std::size_t kHistoryRead = 4 * 1024 * 1024;
constexpr std::size_t kListRead = 64 * 1024;

std::vector<replay::HistoryRow> HistoryRows() {
    return replay::ReadHistory(host::ReadTail(fs::path(kGameDirectory) / "history.csv", kHistoryRead).value_or(""));
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void zifron_pointer_to(int x, int y) {
    if (webHost) webHost->Queue({host::WebInput::Kind::MoveTo, x, y});
}

EMSCRIPTEN_KEEPALIVE void zifron_pointer_by(int dxMickeys, int dyMickeys) {
    if (webHost) webHost->Queue({host::WebInput::Kind::MoveBy, dxMickeys, dyMickeys});
}

// `button`: 1 left, 2 right, 4 middle.
EMSCRIPTEN_KEEPALIVE void zifron_button(int button, int down) {
    if (webHost) webHost->Queue({host::WebInput::Kind::Button, button, down});
}

// Where the page writes the name of a key before zifron_key: ccall, which
// could pass the string, waits for the sleeping program instead of returning.
EMSCRIPTEN_KEEPALIVE char* zifron_key_name() {
    static char name[16];
    return name;
}

// One key the page saw: zifron_key_name() holds one of the key names of
// host/keys.h or is empty; `plain` is the unshifted US character of the key
// pressed (for Ctrl and Alt); `character` what the key typed, as a Unicode
// code point, or 0. `shifts`: 1 Shift, 2 Ctrl, 4 Alt. Returns 1 when the
// keyboard took it.
EMSCRIPTEN_KEEPALIVE int zifron_key(int plain, int character, int shifts) {
    if (!webHost) return 0;
    const host::Shifts held{(shifts & 1) != 0, (shifts & 2) != 0, (shifts & 4) != 0};
    const char* name = zifron_key_name();
    std::optional<machine::KeyStroke> key;
    if (*name) {
        key = host::KeyByName(name, held);
    } else if ((held.ctrl || held.alt) && !(held.ctrl && held.alt && character) && plain > 0 && plain < 128) {
        key = host::KeyWithCtrlOrAlt(static_cast<char>(plain), held);
    } else if (character > 0) {
        // Ctrl and Alt together with a character: AltGr of a European layout.
        if (const auto byte = host::UnicodeToCp437(static_cast<char32_t>(character)))
            key = host::KeyForCharacter(*byte);
    }
    if (!key) return 0;
    webHost->Queue({host::WebInput::Kind::Key, key->scanCode, key->character});
    return 1;
}

EMSCRIPTEN_KEEPALIVE void zifron_break() {
    if (webHost) webHost->Queue({host::WebInput::Kind::Break, 0, 0});
}

// The machine and the program as one JSON object, for tests and for a look
// from the browser's console; the same fields as a headless state line.
EMSCRIPTEN_KEEPALIVE const char* zifron_state() {
    if (!running) return "null";
    machine::Machine& m = *running;
    format::JsonWriter page;
    page.Key("buttons").Int(m.Rodent().Buttons());
    page.Key("frames").Int(static_cast<std::int64_t>(webHost ? webHost->Frames() : 0));
    page.Key("fileChanges").Int(static_cast<std::int64_t>(m.Files().Changes()));
    std::vector<std::string> fields = {page.Text()};
    if (m.Video().InGraphicsMode() || m.Video().LastGraphicsScreen()) fields.push_back(frame::ProgramStateFields());
    const std::size_t tones = m.Beeper().Finished().size();
    stateText = host::StateJson(m, fields, tones > 16 ? tones - 16 : 0, host::ToneTimes::Exact);
    return stateText.c_str();
}

// FNV-1a of the RGBA bytes of the frame last drawn, to compare with what the
// canvas holds.
EMSCRIPTEN_KEEPALIVE std::uint32_t zifron_presented_hash() {
    if (!webHost) return 0;
    std::uint32_t hash = 2166136261u;
    for (const std::uint32_t pixel : webHost->Presented()) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((pixel >> shift) & 0xFF)) * 16777619u;
        }
    }
    return hash;
}

// The player's games of history.csv: the last of them and the figures as
// text, and the chart, as `zifron --history` makes them.
EMSCRIPTEN_KEEPALIVE const char* zifron_history_report() {
    historyText = replay::HistoryReport(HistoryRows());
    return historyText.c_str();
}

// The chart is drawn as large as the page shows it, so that its text keeps its size.
EMSCRIPTEN_KEEPALIVE const char* zifron_history_chart(int width, int height) {
    const auto rows = HistoryRows();
    const double cutoff =
        frame::TenthSeconds(host::ReadBytes(fs::path(kGameDirectory) / frame::HighscoreFile(), kListRead));
    historyText = rows.empty() ? std::string() : replay::HistoryChart(rows, {cutoff, "top ten cut-off"}, width, height);
    return historyText.c_str();
}

// What holds the player back, from the solves kept of each game: the lines
// and the chart --history adds.
EMSCRIPTEN_KEEPALIVE const char* zifron_progress_report() {
    historyText = app::ProgressReport(app::KeptSolves(kGameDirectory));
    return historyText.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* zifron_progress_chart() {
    const auto games = app::KeptSolves(kGameDirectory);
    historyText = games.empty() ? std::string() : progress::Chart(progress::Measured(games));
    return historyText.c_str();
}

}  // extern "C"

namespace {

void BrowserPage::ReplayEnded(const machine::Machine&) { zifron_page_replay_ended(zifron_state()); }

// The page's address may carry ?speed=F and ?seed=N; the page hands them on as
// "--speed F" and "--seed N". A replay to watch comes as "--watch FILE".
// What is not understood is said and left out.
struct PageOptions {
    double speed = 1.0;
    std::optional<std::uint32_t> seed;
    std::optional<std::string> watch;
};

PageOptions ReadOptions(int argc, char** argv) {
    PageOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string text = argv[i + 1];
        if (name == "--speed") {
            double f = 0;
            if (host::ReadNumber(text, f) && f >= 0.01 && f <= 1000) {
                options.speed = f;
                continue;
            }
        } else if (name == "--seed") {
            std::uint32_t n = 0;
            if (host::ReadNumber(text, n)) {
                options.seed = n;
                continue;
            }
        } else if (name == "--watch") {
            options.watch = text;
            continue;
        }
        Note("Left out: " + name + " " + text);
    }
    return options;
}

// The program on the current machine; a fault of this port ends it with 3.
int RunOnPage(std::optional<std::uint32_t> seed) {
    try {
        return frame::RunProgram(seed);
    } catch (const std::exception& failure) {
        Note(std::string("zifron: ") + failure.what());
        return 3;
    }
}

// Plays the page's games, each kept in replays/ and history.csv of the game's
// directory and persisted with it.
int PlayKept(const PageOptions& options, host::WebHost& web, BrowserPage& page) {
    machine::Settings settings;
    settings.timeOfDayAtStart = host::LocalTimeOfDay();
    settings.costs = machine::CostTable{}.ScaledBy(options.speed);
    machine::Machine pc(settings, &web);
    machine::UseMachine use(pc);
    replay::Recorder recorder(recorded_run::ReplayStart(options.seed, options.speed, settings), recorded_run::Probe(),
                              fs::path("."), std::nullopt);
    recorder.onKept = [&page](const std::string& name) {
        std::string error;
        if (!app::KeepSolves(".", name, error)) Note("The game's solves were not kept: " + error);
        page.Persist();
        zifron_page_game_kept(name.c_str(), zifron_state());
    };
    webHost = &web;
    running = &pc;
    const int code = recorded_run::RunRecorded(recorder, [&options] { return RunOnPage(options.seed); });
    web.Present(pc);
    web.PersistIfChanged(pc);
    zifron_page_finished(code);
    webHost = nullptr;
    running = nullptr;
    return code;
}

// Shows a replay in real time; the player's own list is not touched.
int WatchReplay(const PageOptions& options, host::WebHost& web) {
    std::error_code error;
    fs::create_directories(kWatchDirectory, error);
    PutPictures(kWatchDirectory);
    if (chdir(kWatchDirectory) != 0) Note("Cannot enter the directory to watch the replay in.");
    const recorded_run::LoadedReplay loaded = recorded_run::LoadReplay(*options.watch);
    if (!loaded.why.empty()) {
        Note("This replay cannot be watched: " + host::ShownText(loaded.why));
        zifron_page_finished(2);
        return 2;
    }
    const replay::Replay& r = *loaded.replay;
    if (!recorded_run::PutRecordedList(r, frame::HighscoreFile())) Note("Cannot write the replay's highscore list.");
    machine::Machine pc(recorded_run::ReplaySettings(r), &web);
    machine::UseMachine use(pc);
    replay::Watch watch(r, 1.0, app::kProgramName);
    web.Watching(&watch);
    webHost = &web;
    running = &pc;
    const int code = RunOnPage(r.seed);
    web.Present(pc);
    if (watch.Stopped()) Note("The replay was stopped before its end.");
    zifron_page_finished(code);
    web.Watching(nullptr);
    webHost = nullptr;
    running = nullptr;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const PageOptions options = ReadOptions(argc, argv);
    BrowserPage page;
    host::WebHost web(page);
    if (options.watch) return WatchReplay(options, web);

    std::error_code error;
    fs::create_directories(kGameDirectory, error);
    if (!zifron_page_load_saved(kGameDirectory)) {
        Note("The browser keeps no files for this page: the highscore list lasts only until it is closed.");
    }
    PutPictures(kGameDirectory);
    if (chdir(kGameDirectory) != 0) Note("Cannot enter the game's directory.");
    return PlayKept(options, web, page);
}
