#include "board/submission.h"

#include "board/secrets.h"
#include "host/number_text.h"
#include "replay/replay_file.h"

namespace board {
namespace {

// Rounds to the nearest millisecond: "2.3456" gives 2345.6 + 0.5, cut to 2346. Written as
// !(seconds >= 0), the test turns away NaN too, and the upper bound keeps the product far inside
// 64 bits.
std::optional<std::int64_t> Millis(const std::string& average) {
    double seconds = 0;
    if (average.empty() || !host::ReadNumber(average, seconds) || !(seconds >= 0) || seconds > 1e9) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds * 1000 + 0.5);
}

// The clock, the adapter, the start mode, moves that move nothing and releases
// that release nothing change no cell nor tick the game handled: a copy that
// differs in those alone is the same game.
bool TakeFacts(const nlohmann::json& game, Judged& out) {
    const nlohmann::json deal = game.value("deal", nlohmann::json());
    const nlohmann::json presses = game.value("presses", nlohmann::json());
    const nlohmann::json solves = game.value("solves", nlohmann::json());
    const nlohmann::json wrongAfter = game.value("wrongPicksAfter", nlohmann::json());
    if (!deal.is_string() || !presses.is_array() || !solves.is_array() || !wrongAfter.is_array()) return false;
    const nlohmann::json decided = {{"deal", deal}, {"presses", presses}};
    out.fingerprint = Sha256Hex(decided.dump());
    out.facts = nlohmann::json{{"solves", solves}, {"wrongPicksAfter", wrongAfter}}.dump();
    return true;
}

}  // namespace

ReadSubmission ReadSubmitted(std::string_view text) {
    ReadSubmission out;
    replay::ReadResult read = replay::ReadReplay(text);
    if (!read.replay) {
        out.reason = "unreadable: line " + std::to_string(read.line) + ": " + read.error;
        return out;
    }
    replay::Replay& r = *read.replay;
    out.machineTime = r.end.at;
    out.speed = r.speed;
    out.seed = r.seed;
    out.games = r.end.games;
    out.canonical = replay::WriteReplay(r);
    // The end follows from the start and the inputs; it is not part of what makes a game another.
    r.end = {};
    out.key = Sha256Hex(replay::WriteReplay(r));
    return out;
}

std::optional<std::string> RefusedUnplayed(const ReadSubmission& submission, const BoardRow& board) {
    if (submission.speed != 1.0) return "not at speed 1";
    if (board.seed && submission.seed != board.seed) return "another deal than the board's";
    return std::nullopt;
}

Judged Judge(const nlohmann::json& verdict, int exitCode, const BoardRow& board) {
    Judged out;
    if (!verdict.is_object() || !verdict.contains("consistent") || !verdict["consistent"].is_boolean()) {
        out.reason = "the verifier gave no verdict";
        return out;
    }
    if (!verdict["consistent"].get<bool>() || exitCode != 0) {
        const auto& reason = verdict.value("reason", nlohmann::json());
        out.reason = reason.is_string() ? reason.get<std::string>() : "inconsistent";
        return out;
    }
    const nlohmann::json results = verdict.value("results", nlohmann::json::array());
    if (!results.is_array() || results.empty() || !results.back().is_object()) {
        out.reason = "no game ended in the replay";
        return out;
    }
    // A run's later games are dealt on from where the first left the generator:
    // they are other deals, so a board of one deal takes the first, an open board the last.
    const nlohmann::json& last = board.seed ? results.front() : results.back();
    if (!last.is_object()) {
        out.reason = "no game ended in the replay";
        return out;
    }
    const nlohmann::json speed = verdict.value("speed", nlohmann::json());
    if (!speed.is_number() || speed.get<double>() != 1.0) {
        out.reason = "not at speed 1";
        return out;
    }
    const nlohmann::json ended = last.value("ended", nlohmann::json());
    if (!ended.is_string() || ended.get<std::string>() != "last solve") {
        out.reason = "ended at the pause question";
        return out;
    }
    if (board.seed) {
        const nlohmann::json seed = verdict.value("seed", nlohmann::json());
        if (!seed.is_number_unsigned() || seed.get<std::uint64_t>() != *board.seed) {
            out.reason = "another deal than the board's";
            return out;
        }
    }
    const nlohmann::json solved = last.value("solved", nlohmann::json());
    const nlohmann::json average = last.value("average", nlohmann::json());
    const std::optional<std::int64_t> millis = average.is_string() ? Millis(average.get<std::string>()) : std::nullopt;
    if (!solved.is_number_integer() || solved.get<std::int64_t>() < 0 || solved.get<std::int64_t>() > 1000 || !millis) {
        out.reason = "the verifier's verdict has no solved count or average";
        return out;
    }
    out.solved = solved.get<int>();
    out.average = average.get<std::string>();
    out.averageMillis = *millis;
    if (!TakeFacts(last, out)) out.reason = "the verifier's verdict has no deal, presses or solves";
    return out;
}

}  // namespace board
