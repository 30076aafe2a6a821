// A host whose input comes from straight-line player code on a thread of its
// own. The two take strict turns: the program runs until its next host call,
// then the player until it waits again, so no state is ever touched by both
// at once.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "machine/machine.h"

namespace testing_support {

// Thrown on the player's thread when the program has ended under it.
struct ProgramGone {};

class TurnHost : public machine::Host {
public:
    static constexpr machine::Nanoseconds kStep = 5 * machine::kMillisecond;

    explicit TurnHost(std::function<void(TurnHost&)> player) : player_(std::move(player)) {}
    TurnHost(const TurnHost&) = delete;
    TurnHost& operator=(const TurnHost&) = delete;
    ~TurnHost() override { ProgramEnded(); }

    machine::Nanoseconds Sync(machine::Machine& m) override {
        machine_ = &m;
        if (!thread_.joinable()) thread_ = std::thread([this] { PlayerThread(); });
        std::unique_lock lock(mutex_);
        if (!playerDone_) {
            turn_ = Turn::Player;
            changed_.notify_all();
            changed_.wait(lock, [this] { return turn_ == Turn::Program; });
        }
        // A player that gave up stops the program too.
        if (!failure_.empty()) m.RequestEnd(kPlayerFailed);
        return m.Now() + kStep;
    }
    void ConsoleOutput(std::string_view bytes) override { console += bytes; }

    // Player side: lets the program run until its next host call.
    void Yield() {
        std::unique_lock lock(mutex_);
        turn_ = Turn::Program;
        changed_.notify_all();
        changed_.wait(lock, [this] { return turn_ == Turn::Player; });
        if (programEnded_) throw ProgramGone{};
    }
    machine::Machine& M() { return *machine_; }

    // Program side, after the run: the player is woken to leave.
    void ProgramEnded() {
        {
            std::lock_guard lock(mutex_);
            programEnded_ = true;
            turn_ = Turn::Player;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    [[nodiscard]] const std::string& Failure() const { return failure_; }
    [[nodiscard]] bool PlayerFinished() const { return playerDone_ && failure_.empty(); }

    static constexpr int kPlayerFailed = 250;
    std::string console;

private:
    enum class Turn { Program, Player };

    void PlayerThread() {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return turn_ == Turn::Player; });
            if (programEnded_) {
                playerDone_ = true;
                return;
            }
        }
        std::string failure;
        try {
            player_(*this);
        } catch (const ProgramGone&) {
            failure = "the program ended while the player still played";
        } catch (const std::exception& e) {
            failure = e.what();
        }
        std::lock_guard lock(mutex_);
        failure_ = failure;
        playerDone_ = true;
        turn_ = Turn::Program;
        changed_.notify_all();
    }

    std::function<void(TurnHost&)> player_;
    machine::Machine* machine_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Turn turn_ = Turn::Program;
    bool programEnded_ = false;
    bool playerDone_ = false;
    std::string failure_;
};

}  // namespace testing_support
