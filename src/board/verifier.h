// Plays a submitted replay in a child process, the program's own
// `zifron --verify --json`, fenced in: CPU time in proportion to the game's
// machine time, address space, a private directory removed after, no
// environment, no input. Only its JSON line and its exit code are read.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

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
    virtual Verdict Verify(const std::string& replay, machine::Nanoseconds machineTime) = 0;
};

struct VerifierSettings {
    std::string zifron;                 // the program
    std::string pictures;               // a directory holding the pictures it plays with
    std::string workDir = "/tmp";       // where the private directories go
    double cpuPerMachineSecond = 0.01;  // plus one second
    std::size_t memoryMiB = 1024;       // 0: no limit (sanitizer builds reserve terabytes)
};

class ProcessVerifier final : public Verifier {
public:
    explicit ProcessVerifier(VerifierSettings settings) : settings_(std::move(settings)) {}
    Verdict Verify(const std::string& replay, machine::Nanoseconds machineTime) override;

private:
    VerifierSettings settings_;
};

// For where nothing is to be played (making a board from the command line).
class NullVerifier final : public Verifier {
public:
    Verdict Verify(const std::string&, machine::Nanoseconds) override { return {false, {}, -1, "no verifier here", 0}; }
};

// The picture files the program needs beside a replay it plays.
bool HoldsPictures(const std::string& directory);

}  // namespace board
