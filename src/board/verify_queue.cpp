#include "board/verify_queue.h"

namespace board {

VerifyQueue::Turn::~Turn() {
    if (queue_) queue_->Release(client_);
}

std::optional<VerifyQueue::Turn> VerifyQueue::Wait(const std::string& client) {
    std::unique_lock lock(mutex_);
    if (closed_) return std::nullopt;
    Client& c = clients_[client];
    if (!c.running && running_ < limits_.verifiers && c.waiting == 0 && waiters_.empty()) {
        c.running = true;
        c.lastTurn = ++turns_;
        ++running_;
        return Turn(this, client);
    }
    if (waiters_.size() >= limits_.waiting || c.waiting >= limits_.waitingPerClient) {
        if (!c.running && c.waiting == 0) clients_.erase(client);
        return std::nullopt;
    }
    ++c.waiting;
    const auto me = waiters_.insert(waiters_.end(), Waiter{client, ++arrivals_});
    Grant();
    changed_.wait(lock, [&] { return me->granted || closed_; });
    const bool granted = me->granted;
    waiters_.erase(me);
    --clients_[client].waiting;
    if (!granted) {
        Forget(client);
        return std::nullopt;
    }
    return Turn(this, client);
}

void VerifyQueue::Grant() {
    while (running_ < limits_.verifiers) {
        // The waiter whose client was served longest ago, first come among equals.
        Waiter* best = nullptr;
        std::uint64_t bestTurn = 0;
        for (Waiter& w : waiters_) {
            if (w.granted) continue;
            const Client& c = clients_[w.client];
            if (c.running) continue;
            if (!best || c.lastTurn < bestTurn || (c.lastTurn == bestTurn && w.arrived < best->arrived)) {
                best = &w;
                bestTurn = c.lastTurn;
            }
        }
        if (!best) return;
        best->granted = true;
        Client& c = clients_[best->client];
        c.running = true;
        c.lastTurn = ++turns_;
        ++running_;
        changed_.notify_all();
    }
}

void VerifyQueue::Release(const std::string& client) {
    std::lock_guard lock(mutex_);
    --running_;
    clients_[client].running = false;
    Forget(client);
    Grant();
}

void VerifyQueue::Forget(const std::string& client) {
    const auto found = clients_.find(client);
    if (found != clients_.end() && !found->second.running && found->second.waiting == 0) clients_.erase(found);
}

void VerifyQueue::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

std::size_t VerifyQueue::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t VerifyQueue::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace board
