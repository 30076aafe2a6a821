#include "host/web/web_host.h"

#include <algorithm>
#include <string>

#include "host/cp437.h"
#include "replay/watch.h"

namespace host {

// The screen goes out before the sleep, so that what the program did with the
// input last delivered shows at once; input that comes during the sleep
// (which it cuts short) is delivered after it.
machine::Nanoseconds WebHost::Sync(machine::Machine& machine) {
    machine_ = &machine;
    PauseWhileHidden();
    FollowKeyboardPolls(machine);
    PersistIfChanged(machine);
    const double now = page_.Now();
    const bool quiet = now - lastInputMs_ >= kQuietAfterMs;
    // A change the program drew and then left alone is finished: shown at
    // this look rather than at a later one.
    const machine::Monitor& shown = machine.ShownPicture();
    const std::uint64_t picture = shown.Version();
    const bool drawn = quiet && picture != shownVersion_ && shown.UnchangedSince(machine.Now() - kSettled) &&
                       now - lastFrameMs_ >= kFrameMs;
    if (drawn || now - lastFrameMs_ >= (quiet ? kQuietFrameMs : kFrameMs)) Present(machine);
    const bool resting = picture == lastLook_ || drawn;
    lastLook_ = picture;
    KeepPace(machine);
    if (watch_) {
        TakeWatchKeys(machine);
        if (watch_->Paused()) WaitWhilePaused(machine);
    } else {
        DeliverInput(machine);
    }
    // A machine that cannot keep up keeps the short interval, so that the
    // browser still gets its turn often.
    const bool quietNow = page_.Now() - lastInputMs_ >= kQuietAfterMs && !behind_;
    machine::Nanoseconds next = machine.Now() + kSyncInterval;
    if (quietNow)
        next = resting ? machine.NextTickAfter(machine.Now()) + kAfterTick : machine.Now() + kQuietSyncInterval;
    if (!watch_) return next;
    const machine::Nanoseconds due = watch_->Feed(machine);
    if (!replayEndTold_ && watch_->Playing().AtEnd(machine)) {
        replayEndTold_ = true;
        page_.ReplayEnded(machine);
    }
    return std::min(next, due);
}

void WebHost::Watching(replay::Watch* watch) {
    watch_ = watch;
    replayEndTold_ = false;
    if (watch_) page_.Title(watch_->Title());
}

// Of the player's input only Esc and Space count while a replay is watched.
void WebHost::TakeWatchKeys(machine::Machine& machine) {
    constexpr int kEsc = 0x01, kSpace = 0x39;
    for (const WebInput& in : input_) {
        if (in.kind != WebInput::Kind::Key || watch_->Stopped()) continue;
        if (in.a == kEsc) {
            if (watch_->Paused()) watch_->TogglePause();
            watch_->Stop(machine);
        } else if (in.a == kSpace) {
            watch_->TogglePause();
            page_.Title(watch_->Title());
        }
    }
    input_.clear();
}

// The machine stands still while paused, and the time paused is not made up.
void WebHost::WaitWhilePaused(machine::Machine& machine) {
    const double before = page_.Now();
    while (watch_->Paused()) {
        Present(machine);
        page_.Sleep(100);
        TakeWatchKeys(machine);
    }
    const double paused = page_.Now() - before;
    originMs_ += paused;
    lastYieldMs_ += paused;
}

// Sleeping is the only way the browser gets its thread: while the machine is
// ahead of the wall clock, and now and then however far behind it is.
void WebHost::KeepPace(machine::Machine& machine) {
    const double now = page_.Now();
    const double machineMs = static_cast<double>(machine.Now()) / machine::kMillisecond;
    if (!started_) {
        started_ = true;
        originMs_ = now - machineMs;
        lastYieldMs_ = now;
    }
    const double behind = now - originMs_ - machineMs;
    if (behind > kMaxLagMs) originMs_ += behind;
    const double ahead = originMs_ + machineMs - now;
    behind_ = ahead < 1;
    if (ahead >= 1) {
        page_.Sleep(static_cast<unsigned>(ahead));
    } else if (now - lastYieldMs_ >= kMaxBusyMs) {
        page_.Sleep(0);
    } else {
        return;
    }
    lastYieldMs_ = page_.Now();
}

// A hidden page stops the machine where it is: its clock stands still, and
// the wall-clock time that passed meanwhile is not made up afterwards.
void WebHost::PauseWhileHidden() {
    if (!page_.Hidden()) return;
    const double before = page_.Now();
    page_.WaitUntilShown();
    const double hidden = page_.Now() - before;
    originMs_ += hidden;
    lastYieldMs_ += hidden;
}

void WebHost::FollowKeyboardPolls(const machine::Machine& machine) {
    const auto polled = machine.LastKeyboardPoll();
    const bool wanted = polled && machine.Now() - *polled <= kKeyboardPollWindow;
    if (wanted == keyboardWanted_) return;
    keyboardWanted_ = wanted;
    page_.KeyboardWanted(wanted);
}

void WebHost::DeliverInput(machine::Machine& machine) {
    // Input that waits keeps the player counted as acting.
    if (!input_.empty() || handover_.Waiting()) lastInputMs_ = page_.Now();
    for (const WebInput& in : input_) {
        switch (in.kind) {
        case WebInput::Kind::MoveTo: handover_.MoveTo(in.a, in.b); break;
        case WebInput::Kind::MoveBy: handover_.MoveBy(in.a, in.b); break;
        case WebInput::Kind::Button: handover_.Button(in.a, in.b != 0); break;
        case WebInput::Kind::Key:
            handover_.Key({static_cast<std::uint8_t>(in.a), static_cast<std::uint8_t>(in.b)});
            break;
        case WebInput::Kind::Break: handover_.Break(); break;
        }
    }
    input_.clear();
    handover_.Deliver(machine);
}

void WebHost::Present(machine::Machine& machine) {
    // What the monitor shows in any mode: the graphics screen, or the text
    // screen as a VGA puts it out.
    const machine::Monitor& shown = machine.ShownPicture();
    if (shown.Version() == shownVersion_) return;
    const double start = page_.Now();
    const int width = shown.Width(), height = shown.Height();
    if (width != width_ || height != height_) rowsKnown_ = false;
    width_ = width;
    height_ = height;
    // Only the band of rows that changed is made again and handed over.
    int first = 0, last = height - 1;
    const bool pageHasPicture = rowsKnown_;
    if (pageHasPicture) {
        while (first < height && shown.RowVersion(first) == rowsShown_[first]) ++first;
        while (last > first && shown.RowVersion(last) == rowsShown_[last]) --last;
    }
    for (int y = 0; y < height; ++y) rowsShown_[y] = shown.RowVersion(y);
    rowsKnown_ = true;
    shownVersion_ = shown.Version();
    if (first == height) return;  // a change that changed nothing visible
    shown.RenderRgbaRows(made_, first, last);
    // A program that draws the same pixels again (a clock redrawn with the
    // same digits) changes nothing the page has to show.
    const auto row = [width](std::vector<std::uint32_t>& frame, int y) {
        return frame.begin() + static_cast<std::ptrdiff_t>(y) * width;
    };
    const auto same = [&](int y) { return std::equal(row(made_, y), row(made_, y + 1), row(pixels_, y)); };
    if (pageHasPicture) {
        while (first <= last && same(first)) ++first;
        while (last >= first && same(last)) --last;
        if (first > last) return;
    }
    std::copy(row(made_, first), row(made_, last + 1), row(pixels_, first));
    const double end = page_.Now();
    page_.Present(pixels_.data(), width, height, end - start, first, last);
    lastFrameMs_ = end;
    ++frames_;
}

void WebHost::PersistIfChanged(machine::Machine& machine) {
    const machine::Dos& files = machine.Files();
    if (files.Changes() == persistedChanges_ || files.OpenCount() > 0) return;
    persistedChanges_ = files.Changes();
    page_.Persist();
}

void WebHost::ConsoleOutput(std::string_view bytes) {
    std::string text = Cp437ToUtf8(bytes);
    std::erase(text, '\r');
    page_.Console(text, machine_ && machine_->Video().InGraphicsMode());
}

void WebHost::Speaker(machine::Nanoseconds at, int hz) {
    page_.Speaker(static_cast<double>(at) / machine::kMillisecond, hz);
}

}  // namespace host
