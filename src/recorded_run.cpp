/*
 * Ties replays to the program's files and settings. ReplayStart gathers what a run depends on into
 * a replay header, and must be called before the program can change the highscore list.
 * PlayableReplay later accepts only a replay that matches this version and these pictures.
 * ReplaySettings and PutRecordedList then turn the header back into machine settings and a list
 * file.
 */
#include "recorded_run.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "frame/game_record.h"
#include "frame/main_sequence.h"

namespace recorded_run {
namespace {

std::optional<std::vector<std::uint8_t>> ReadBytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

host::replay::Replay ReplayStart(std::optional<std::uint32_t> seed, double speed, const machine::Settings& settings) {
    host::replay::Replay start;
    start.program = ZIFRON_VERSION;
    start.pictures = frame::PicturesChecksum();
    start.seed = seed;
    start.clock = settings.timeOfDayAtStart;
    start.adapter = settings.displayCombinationCode;
    start.startMode = settings.startMode;
    start.speed = speed;
    start.highscores = ReadBytes(frame::HighscoreFile());
    struct stat info {};
    // True only if the list was read and its owner may not write it: mode 0444 gives true, 0644
    // false.
    start.highscoresReadOnly =
        start.highscores && ::stat(frame::HighscoreFile(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
    return start;
}

host::replay::ProgramProbe Probe() {
    return {frame::GamesEnded,
            [] {
                const frame::GameSummary game = frame::LastGame();
                return host::replay::GameResult{game.language, game.solved, game.average, game.rank, game.name};
            },
            frame::TopTen};
}

std::optional<host::replay::Replay> PlayableReplay(std::string_view text, std::string& why) {
    host::replay::ReadResult read = host::replay::ReadReplay(text);
    // The checks run from the text itself to version to pictures, and `why` names the first that
    // fails. It is left alone on success.
    if (!read.replay) {
        why = "unreadable: line " + std::to_string(read.line) + ": " + read.error;
    } else if (read.replay->program != ZIFRON_VERSION) {
        why = "recorded by zifron " + read.replay->program + ", this is zifron " + ZIFRON_VERSION;
    } else if (read.replay->pictures != frame::PicturesChecksum()) {
        why = "recorded with other pictures than these";
    } else {
        return std::move(read.replay);
    }
    return std::nullopt;
}

machine::Settings ReplaySettings(const host::replay::Replay& r) {
    machine::Settings settings;
    settings.timeOfDayAtStart = r.clock;
    settings.displayCombinationCode = r.adapter;
    settings.startMode = r.startMode;
    // Scales a fresh cost table by the recorded speed, just as the recording run did with its own
    // option.
    settings.costs = machine::CostTable{}.ScaledBy(r.speed);
    return settings;
}

bool PutRecordedList(const host::replay::Replay& r, const std::filesystem::path& list) {
    if (!r.highscores) return true;
    std::ofstream file(list, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(r.highscores->data()), static_cast<std::streamsize>(r.highscores->size()));
    // Closed before the result is read, since closing flushes the last bytes and can still fail.
    // The stream keeps any failure from opening, writing or closing for the return below.
    file.close();
    if (r.highscoresReadOnly) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(list, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
    }
    return static_cast<bool>(file);
}

}  // namespace recorded_run
