// Plays a submitted replay in a child process, the program's own
// `zifron --verify --json`, fenced as a judge's sandbox (board/sandbox.h):
// CPU time and play bounded by the board's longest game, never by what the
// replay claims; address space; a private directory under the server's own,
// removed after; no environment, no input. Only its JSON line and its exit
// code are read.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "board/sandbox.h"
#include "machine/input_log.h"

namespace board {

struct Verdict {
    bool ran = false;     // the child ran to its end and printed one JSON object
    nlohmann::json json;  // its verdict when it ran
    int exitCode = -1;
    std::string failure;  // why not, when it did not
    double seconds = 0;   // wall time
};

class Verifier {
public:
    virtual ~Verifier() = default;
    // `machineTime` is the replay's claimed end: past the board's bound it
    // is refused unplayed, and every playback stops at that bound anyway.
    virtual Verdict Verify(const std::string& replay, machine::Nanoseconds machineTime) = 0;
};

struct VerifierSettings {
    std::string zifron;                 // the program
    std::string pictures;               // a directory holding the pictures it plays with
    std::string workDir = "/tmp";       // where the server's directory of verifications goes
    double longestGameMinutes = 60;     // of machine time at speed 1: the most a game may take
    double cpuPerMachineSecond = 0.01;  // of that bound, plus one second
    std::size_t memoryMiB = 1024;       // 0: no limit (sanitizer builds reserve terabytes)
    SandboxMode sandbox = SandboxMode::Strict;
};

// The CPU seconds one verification may use under `settings`.
rlim_t VerificationCpuSeconds(const VerifierSettings& settings);

// The directory that holds this server's verifications, `zifron-board-work`
// under the work directory: one for each running server, kept by a lock, so
// that a server's start removes what a killed one left and nothing of a
// running one's.
class WorkRoot {
public:
    explicit WorkRoot(const std::string& under);
    ~WorkRoot();
    WorkRoot(const WorkRoot&) = delete;
    WorkRoot& operator=(const WorkRoot&) = delete;
    [[nodiscard]] const std::string& Path() const { return path_; }  // empty: none could be made
    [[nodiscard]] std::size_t Removed() const { return removed_; }   // left by servers gone

private:
    std::string path_;
    int lock_ = -1;
    std::size_t removed_ = 0;
};

class ProcessVerifier final : public Verifier {
public:
    explicit ProcessVerifier(VerifierSettings settings);
    Verdict Verify(const std::string& replay, machine::Nanoseconds machineTime) override;
    [[nodiscard]] const WorkRoot& Root() const { return root_; }

private:
    VerifierSettings settings_;
    WorkRoot root_;
    Sandbox sandbox_;
};

// For where nothing is to be played (making a board from the command line).
class NullVerifier final : public Verifier {
public:
    Verdict Verify(const std::string&, machine::Nanoseconds) override { return {false, {}, -1, "no verifier here", 0}; }
};

// The picture files the program needs beside a replay it plays.
bool HoldsPictures(const std::string& directory);

}  // namespace board
