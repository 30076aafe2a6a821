// A replay played back: in a directory of its own, headless to its end state
// (--headless --replay) or to a verdict on whether it ends as recorded
// (--verify, in words or as one JSON object).
#pragma once

#include <filesystem>
#include <string>

#include "host/options.h"
#include "replay/replay_file.h"

namespace playback {

// A directory of its own for a replay, entered while it lives: the pictures
// of the current directory and the list file as recorded, so that the
// player's own list is never touched. Made in TMPDIR, else in /tmp; removed
// at its end and, when `onSignals`, when the program is stopped by SIGINT,
// SIGTERM or SIGHUP (a window takes those as a request to close instead).
class PlaybackDirectory {
public:
    explicit PlaybackDirectory(const replay::Replay& r, bool onSignals = true);
    ~PlaybackDirectory();
    PlaybackDirectory(const PlaybackDirectory&) = delete;
    PlaybackDirectory& operator=(const PlaybackDirectory&) = delete;
    // Empty when the directory is ready and entered.
    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    std::filesystem::path home_, path_;
    std::string error_;
    bool onSignals_;
};

enum class Mode { Replay, Verify, VerifyJson };

// The work a playback may do: that of two hours of play at speed 1, counted
// as machine time times the speed (every machine cost is divided by the
// speed). The longest real games take some minutes; a day of machine time at
// speed 1000 would be a thousand days of such work.
constexpr double kWorkBoundSeconds = 2 * 3600.0;

// Plays the replay and gives the exit code: for a verdict 0 consistent, 1 not,
// with the verdict as one line on standard output.
int RunReplay(const host::Options& options, const std::string& path, Mode mode);

}  // namespace playback
