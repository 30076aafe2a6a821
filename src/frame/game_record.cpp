#include "frame/game_record.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "display/messages.h"
#include "game/play_loop.h"
#include "game/play_record.h"
#include "game/timing.h"
#include "pictures/picture_files.h"
#include "scores/end_of_game.h"
#include "scores/highscore_table.h"
#include "scores/real48.h"

namespace frame {
namespace {

constexpr scores::Real48 kTicksPerSecond{{0x85, 0x9A, 0x99, 0x99, 0x99, 0x11}};

std::string Trimmed(std::string text) {
    // Only leading blanks go; a text of nothing but blanks becomes empty, as npos then erases it
    // all.
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// Ticks in seconds as the end of a game turns them: in the game's own reals.
std::string Seconds(std::int32_t ticks) {
    return Trimmed(scores::FormatTime(scores::Real48Divide(scores::ToReal48(ticks), kTicksPerSecond)));
}

}  // namespace

int GamesEnded() { return game::gamesEnded; }

GameSummary LastGame() {
    GameSummary summary;
    summary.language = display::language;
    summary.solved = game::solvedCount;
    if (game::solvedCount > 0) {
        summary.average = Seconds(game::averageTicks);
    }
    if (scores::rankedGame == game::gamesEnded && scores::rankReached > 0) {
        summary.rank = scores::rankReached;
        summary.name = std::string(scores::NameText(scores::highscores[summary.rank].name));
    }
    return summary;
}

GameFacts LastGameFacts() {
    const game::PlayRecord& record = game::playRecord;
    GameFacts facts;
    for (int column = 1; column <= game::kColumns; ++column) {
        for (int row = 1; row <= game::kRows; ++row) facts.deal += static_cast<char>('0' + record.board[column][row]);
    }
    for (int k = 1; k <= game::kTargets; ++k) facts.deal += ' ' + std::to_string(record.firstTargets[k]);
    for (const game::PressNote& press : record.presses) facts.presses.push_back({press.column, press.row, press.ticks});
    std::vector<PickFacts> wrong;
    std::int32_t previous = 0;
    for (const game::JudgedNote& judged : record.judged) {
        PickFacts pick;
        for (std::size_t i = 0; i < 3; ++i) {
            pick.cells[i] = {judged.picks[i].column, judged.picks[i].row};
            pick.digits[i] = judged.digits[i];
        }
        pick.line = judged.line;
        if (judged.solves.empty()) {
            wrong.push_back(pick);
            continue;
        }
        for (const game::JudgedNote::Solve& solve : judged.solves) {
            const std::int32_t ticks = solve.ticks - previous;
            previous = solve.ticks;
            facts.solves.push_back({solve.target, pick.digits, solve.sign, ticks, Seconds(ticks), std::move(wrong)});
            wrong.clear();
        }
    }
    facts.wrongAfter = std::move(wrong);
    return facts;
}

const std::vector<std::string>& PictureFiles() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const std::string_view name : pictures::kFiles) list.emplace_back(name);
        return list;
    }();
    return names;
}

const char* HighscoreFile() { return scores::kHighscoreFile; }

std::string PicturesChecksum() {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const std::string& name : PictureFiles()) {
        for (const char c : name) mix(static_cast<unsigned char>(c));
        // The 0 ends the name, so its last characters cannot pass for the start of what follows.
        mix(0);
        std::ifstream file(name, std::ios::binary);
        if (!file) {
            // A missing file adds this one byte, an empty one eight zero bytes, so the two mix in
            // different data.
            mix(0xFF);
            continue;
        }
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The size goes in as eight bytes, lowest first: 300 gives 0x2C, 0x01 and six zeros.
        for (std::uint64_t size = bytes.size(), i = 0; i < 8; ++i, size >>= 8) mix(static_cast<unsigned char>(size));
        for (const char c : bytes) mix(static_cast<unsigned char>(c));
    }
    std::string text(16, '0');
    // Filled from the right, lowest four bits last in the text, so leading zeros stay.
    for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = "0123456789abcdef"[hash & 15];
    return text;
}

std::vector<std::pair<std::string, std::string>> TopTen() {
    std::vector<std::pair<std::string, std::string>> list;
    for (int k = 1; k <= scores::kHighscoreCount; ++k) {
        list.emplace_back(std::string(scores::NameText(scores::highscores[k].name)),
                          Trimmed(scores::FormatTime(scores::highscores[k].seconds)));
    }
    return list;
}

double TenthSeconds(const std::optional<std::vector<std::uint8_t>>& listFile) {
    // With ten entries this is 20 * 10 + 5 = 205 seconds.
    if (!listFile || listFile->size() < scores::kFileSize) return 20.0 * scores::kHighscoreCount + 5;
    // Loading sorts the ten records, so the tenth is the slowest of them.
    double slowest = 0;
    for (int k = 0; k < scores::kHighscoreCount; ++k) {
        scores::Real48 seconds;
        // Skips k whole records, then one byte and the name field, to the six bytes of the time.
        const auto at = static_cast<std::size_t>(k) * scores::kRecordSize + 1 + scores::kNameLength;
        std::copy_n(listFile->begin() + static_cast<std::ptrdiff_t>(at), 6, seconds.bytes.begin());
        slowest = std::max(slowest, scores::FromReal48(seconds));
    }
    return slowest;
}

}  // namespace frame
