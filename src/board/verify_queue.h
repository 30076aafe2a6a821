// Turns at the verifiers, shared out fairly: one verification at a time per
// client, the others waiting in a bounded queue, and a free verifier going to
// the waiting client served least recently, so that a few clients sending
// costly replays cannot keep everybody else waiting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace board {

struct QueueLimits {
    std::size_t verifiers = 1;         // at once
    std::size_t waiting = 32;          // in all
    std::size_t waitingPerClient = 8;  // a class behind one address sends together
};

class VerifyQueue {
public:
    explicit VerifyQueue(QueueLimits limits) : limits_(limits) {}
    VerifyQueue(const VerifyQueue&) = delete;
    VerifyQueue& operator=(const VerifyQueue&) = delete;

    // A turn held until it goes out of scope.
    class Turn {
    public:
        Turn(Turn&& other) noexcept : queue_(other.queue_), client_(std::move(other.client_)) {
            other.queue_ = nullptr;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        friend class VerifyQueue;
        Turn(VerifyQueue* queue, std::string client) : queue_(queue), client_(std::move(client)) {}
        VerifyQueue* queue_;
        std::string client_;
    };

    // Waits for the client's turn; nothing when the queue is full for it or the
    // queue is closed.
    std::optional<Turn> Wait(const std::string& client);
    // Those waiting give up, and no one waits from now on.
    void Close();
    [[nodiscard]] std::size_t Running() const;
    [[nodiscard]] std::size_t Waiting() const;
    [[nodiscard]] const QueueLimits& Limits() const { return limits_; }

private:
    struct Client {
        bool running = false;
        std::size_t waiting = 0;
        std::uint64_t lastTurn = 0;  // 0: not served while it was known
    };
    struct Waiter {
        std::string client;
        std::uint64_t arrived;
        bool granted = false;
    };
    void Release(const std::string& client);
    // Hands free verifiers to waiters; called with the lock held.
    void Grant();
    void Forget(const std::string& client);

    const QueueLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Client> clients_;
    std::list<Waiter> waiters_;
    std::size_t running_ = 0;
    std::uint64_t turns_ = 0, arrivals_ = 0;
    bool closed_ = false;
};

}  // namespace board
