#include "machine/machine.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace machine {
namespace {

constexpr std::uint16_t kBiosDataSegment = 0x0040;
constexpr std::uint16_t kTickCountOffset = 0x006C;
constexpr Nanoseconds kNever = std::numeric_limits<Nanoseconds>::max();
// Below any clock value, so a deadline set to it has already passed.
constexpr Nanoseconds kAtOnce = std::numeric_limits<Nanoseconds>::min();
constexpr std::int64_t kTimerHz = 1'193'182;  // the PIT's input clock; the BIOS ticks every 65536 of its cycles

}  // namespace

Machine* detail::current = nullptr;

void detail::NoMachine() { throw std::logic_error("no machine to run on"); }

Machine::Machine(Settings settings, Host* host)
    : settings_(settings),
      costs_(settings.costs),
      host_(host),
      videoBios_(vga_, settings.displayCombinationCode, settings.startMode),
      dos_([](void* machine, Nanoseconds cost) { static_cast<Machine*>(machine)->Pass(cost); }, this, costs_.dosCall),
      console_(*this) {
    // With a host, the first call is due from time 0.
    ScheduleHostCall(host_ ? 0 : kNever);
}

void Machine::SetHost(Host* host) {
    host_ = host;
    ScheduleHostCall(host_ ? now_ : kNever);
}

void Machine::ScheduleHostCall(Nanoseconds when) {
    nextHostCall_ = when;
    Rearm();
}

// A requested end makes the deadline due at once; otherwise it is the next host call. It depends
// on requestedEnd_, ended_ and nextHostCall_, so a change to any of them must be followed by a
// call to this.
void Machine::Rearm() { deadline_ = requestedEnd_ && !Ended() ? kAtOnce : nextHostCall_; }

// The host comes first because it may request the end, which is then acted on within the same
// charge.
void Machine::SpendDue() {
    if (now_ >= nextHostCall_) CallHost();
    if (requestedEnd_ && !Ended()) EndAsRequested();
}

// The charge for DOS calls. It calls the host when due but leaves a requested end pending, so no
// exception cuts off a file operation; SpendDue or Idle acts on it later.
void Machine::Pass(Nanoseconds cost) {
    now_ += cost;
    if (now_ >= nextHostCall_) CallHost();
}

void Machine::CallHost() {
    if (Ended() || !host_) {
        ScheduleHostCall(kNever);
        return;
    }
    // Rounds compares this count to tell whether the host ran between two passes.
    ++hostCalls_;
    // An end requested during Sync is not lost by setting the new time, because Rearm looks at
    // requestedEnd_ again.
    ScheduleHostCall(host_->Sync(*this));
}

void Machine::EndAsRequested() { Terminate(*requestedEnd_); }

void Machine::BeginEnd() {
    // Once exit routines are running, a second end is a programming error, not a way out.
    if (exiting_) throw std::logic_error("an exit routine ends the program");
    ended_ = true;
    ScheduleHostCall(kNever);
}

void Machine::Terminate(int code, std::optional<FaultAddress> fault) {
    BeginEnd();
    throw ProgramEnd{code, fault};
}

// One turn of a wait for a key. Only the host can bring one, so the clock jumps straight to the
// next host call.
void Machine::Idle() {
    if (Ended()) throw std::logic_error("the program waits for input after its end");
    if (requestedEnd_) EndAsRequested();  // asked for during a DOS call
    // No host call is planned, so the wait could never finish.
    if (nextHostCall_ == kNever) Terminate(255);
    if (nextHostCall_ > now_) {
        now_ = nextHostCall_;
        CallHost();
        if (requestedEnd_) EndAsRequested();
    } else {
        // The host call is already due. Charging a poll moves the clock on, so a host that keeps
        // naming the present moment cannot stop time.
        Spend(costs_.idlePoll);
    }
}

void Machine::MouseTo(int x, int y) {
    inputs_.push_back({now_, Input::Kind::MouseTo, x, y});
    mouse_.MoveTo(x, y);
}

void Machine::MouseBy(int dxMickeys, int dyMickeys) {
    inputs_.push_back({now_, Input::Kind::MouseBy, dxMickeys, dyMickeys});
    mouse_.Move(dxMickeys, dyMickeys);
}

void Machine::MouseButton(int button, bool down) {
    inputs_.push_back({now_, Input::Kind::Button, button, down ? 1 : 0});
    mouse_.SetButton(button, down);
}

bool Machine::KeyPress(KeyStroke key) {
    // Logged before it is stored, so a key that a full buffer drops is in the log too, and a
    // replay drops it again.
    inputs_.push_back({now_, Input::Kind::Key, key.scanCode, key.character});
    return keyboard_.Press(key);
}

void Machine::KeyBreak() {
    inputs_.push_back({now_, Input::Kind::Break, 0, 0});
    keyboard_.Break();
}

void Machine::RequestEnd(int code) {
    // The first request wins; later ones change neither the exit code nor the log.
    if (requestedEnd_) return;
    inputs_.push_back({now_, Input::Kind::End, code, 0});
    requestedEnd_ = code;
    Rearm();
}

// Goes through the same methods as live input, so a replay builds a log of its own, stamped with
// the present clock and not with input.at.
void Machine::Deliver(const Input& input) {
    switch (input.kind) {
    case Input::Kind::MouseTo: MouseTo(input.a, input.b); return;
    case Input::Kind::MouseBy: MouseBy(input.a, input.b); return;
    case Input::Kind::Button: MouseButton(input.a, input.b != 0); return;
    case Input::Kind::Key: KeyPress({static_cast<std::uint8_t>(input.a), static_cast<std::uint8_t>(input.b)}); return;
    case Input::Kind::Break: KeyBreak(); return;
    case Input::Kind::End: RequestEnd(input.a); return;
    }
}

void Machine::BeginExit() {
    exiting_ = true;
    ScheduleHostCall(kNever);
    // The Sync calls have stopped by now, but the host is still told that the speaker went off.
    if (speaker_.Sounding()) NoSound();
}

std::uint8_t Machine::In(std::uint16_t port) {
    Spend(costs_.portRead);
    if (port >= 0x3C0 && port <= 0x3DF) return vga_.ReadPort(port);
    return 0xFF;
}

std::uint8_t Machine::ReadOtherByte(std::uint16_t segment, std::uint16_t offset) {
    Spend(costs_.biosDataRead);
    if (segment == kBiosDataSegment && offset >= kTickCountOffset && offset < kTickCountOffset + 4) {
        // The count is stored low byte first, so offset 0x006D gives bits 8 to 15.
        return static_cast<std::uint8_t>(TickCount() >> (8 * (offset - kTickCountOffset)));
    }
    return 0;
}

std::uint16_t Machine::ReadWord(std::uint16_t segment, std::uint16_t offset) {
    if (segment == kVideoSegment) {
        // Two single reads, low byte first; the offset wraps within the segment, from 0xFFFF to 0.
        const std::uint8_t low = ReadByte(segment, offset);
        return static_cast<std::uint16_t>(low | (ReadByte(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
    }
    Spend(costs_.biosDataRead);
    if (segment == kBiosDataSegment && (offset == kTickCountOffset || offset == kTickCountOffset + 2)) {
        // Both bytes come from one reading of the count, so a tick cannot fall between them.
        return static_cast<std::uint16_t>(TickCount() >> (offset == kTickCountOffset ? 0 : 16));
    }
    return 0;
}

void Machine::DisableInterrupts() {
    // A second call while already frozen keeps the first count.
    if (!frozenTicks_) frozenTicks_ = TicksAt(now_);
}

// The count is worked out from the clock, so it catches up at once with the ticks that passed
// while frozen.
void Machine::EnableInterrupts() { frozenTicks_.reset(); }

std::uint32_t Machine::TicksAt(Nanoseconds time) const {
    const Nanoseconds sinceMidnight = settings_.timeOfDayAtStart + time;
    // Whole seconds and the rest are multiplied separately, since the full time times kTimerHz
    // would overflow 64 bits after about 7,730 seconds. One second is 1,193,182 cycles, or 18
    // ticks.
    const std::int64_t cycles = sinceMidnight / kSecond * kTimerHz + sinceMidnight % kSecond * kTimerHz / kSecond;
    return static_cast<std::uint32_t>(cycles / 65536 % kTicksPerDay);
}

Nanoseconds Machine::NextTickAfter(Nanoseconds time) const {
    // The timer's cycles up to a time are floor(time * kTimerHz / kSecond);
    // the tick after `time` is the first instant they reach the next 65536.
    const Nanoseconds sinceMidnight = settings_.timeOfDayAtStart + time;
    const std::int64_t cycles = sinceMidnight / kSecond * kTimerHz + sinceMidnight % kSecond * kTimerHz / kSecond;
    // One second after midnight 18 ticks are complete, so the target is 19 * 65536 = 1,245,184
    // cycles, reached at about 1.0436 seconds.
    const std::int64_t next = (cycles / 65536 + 1) * 65536;
    // Rounds up to a whole nanosecond; rounding down would name an instant still inside the old
    // tick.
    const Nanoseconds at = next / kTimerHz * kSecond + (next % kTimerHz * kSecond + kTimerHz - 1) / kTimerHz;
    return at - settings_.timeOfDayAtStart;
}

std::uint32_t Machine::TickCount() const { return frozenTicks_ ? *frozenTicks_ : TicksAt(now_); }

TimeOfDay Machine::GetTime() const {
    const Nanoseconds t = (settings_.timeOfDayAtStart + now_) % kDay;
    // An hour has 360,000 hundredths and a minute 6,000, so 4,512,345 is 12:32:03.45.
    const std::int64_t hundredths = t / (10 * kMillisecond);
    return {static_cast<int>(hundredths / 360'000), static_cast<int>(hundredths / 6'000 % 60),
            static_cast<int>(hundredths / 100 % 60), static_cast<int>(hundredths % 100)};
}

void Machine::OtherInterrupt(std::uint8_t number, Registers& r) {
    switch (number) {
    case 0x10:
        // Setting a mode (00h) and reading a pixel (0Dh) have prices of their own; the other video
        // calls share one.
        Spend(r.ah() == 0x00 ? costs_.modeSet : r.ah() == 0x0D ? costs_.readPixelCall : costs_.videoBiosCall);
        videoBios_.Call(r);
        return;
    case 0x16:
        // Charged before the query, so input that a host call delivers during the charge is
        // already seen by it.
        Spend(costs_.keyboardBiosCall);
        KeyboardBios(r);
        return;
    case 0x33:
        Spend(costs_.mouseDriverCall);
        MouseDriver(r);
        return;
    default: return;
    }
}

// Stands in for up to `polls` keyboard polls that find nothing, and gives the number taken. It
// takes none when a key is waiting. At 4,000 ns a poll, a quiet time of 50,000 ns allows 12 polls
// and moves the clock by 48,000.
std::int64_t Machine::RepeatEmptyKeyPolls(std::int64_t polls) {
    const Nanoseconds cost = costs_.keyboardBiosCall;
    if (keyboard_.HasKey() || cost <= 0) return 0;
    const std::int64_t n = std::min(polls, QuietTime() / cost);
    if (n <= 0) return 0;
    now_ += n * cost;
    // The last of the polls replaced would have ended at this moment.
    lastKeyboardPoll_ = now_;
    return n;
}

void Machine::KeyboardBios(Registers& r) {
    // Functions 0 and 1 look at the buffer and count as polls; function 2 does not.
    if (r.ah() <= 0x01) lastKeyboardPoll_ = now_;
    switch (r.ah()) {
    case 0x00: {
        // A program that waits here reads the keyboard all along, not only when it began to.
        waitingForKey_ = true;
        try {
            while (!keyboard_.HasKey()) Idle();
        } catch (...) {
            // Idle leaves by exception when the program ends, and the flag must not stay set after
            // that.
            waitingForKey_ = false;
            throw;
        }
        waitingForKey_ = false;
        lastKeyboardPoll_ = now_;
        const KeyStroke key = *keyboard_.Take();
        // The scan code goes in the high byte: scan 0x1E with character 0x61 gives 0x1E61.
        r.ax = static_cast<std::uint16_t>((key.scanCode << 8) | key.character);
        return;
    }
    case 0x01: {
        const auto key = keyboard_.Peek();
        // A set zero flag means no key, and AX is then left alone. A key that is found stays in
        // the buffer for function 0.
        r.zeroFlag = !key;
        if (key) r.ax = static_cast<std::uint16_t>((key->scanCode << 8) | key->character);
        return;
    }
    case 0x02: r.SetAl(0); return;
    default: return;
    }
}

void Machine::MouseDriver(Registers& r) {
    // Registers carry signed values as 16-bit patterns, so 0xFFFF is read back as -1.
    const auto arg = [](std::uint16_t v) { return static_cast<int>(static_cast<std::int16_t>(v)); };
    switch (r.ax) {
    case 0x03:
        r.bx = static_cast<std::uint16_t>(mouse_.Buttons());
        r.cx = static_cast<std::uint16_t>(mouse_.X());
        r.dx = static_cast<std::uint16_t>(mouse_.Y());
        return;
    case 0x04:
        mouse_.MoveTo(arg(r.cx), arg(r.dx));
        mouse_.NoteProgramPlacement();
        return;
    case 0x07: mouse_.SetXRange(arg(r.cx), arg(r.dx)); return;
    case 0x08: mouse_.SetYRange(arg(r.cx), arg(r.dx)); return;
    case 0x0F: mouse_.SetRatio(arg(r.cx), arg(r.dx)); return;
    default: return;
    }
}

void Machine::Sound(int hz) {
    Spend(5 * costs_.portWrite);  // PIT channel 2 mode, divisor low and high, speaker gate
    speaker_.On(now_, hz);
    if (host_) host_->Speaker(now_, hz);
}

void Machine::NoSound() {
    Spend(2 * costs_.portWrite);
    // The port writes are charged even in silence, but the host hears only of a real change.
    if (!speaker_.Sounding()) return;
    speaker_.Off(now_);
    if (host_) host_->Speaker(now_, 0);
}

void Machine::Delay(int milliseconds) {
    // Fixed before the host gets its turn, so that time spent there does not lengthen the delay.
    const Nanoseconds until = now_ + Nanoseconds{milliseconds} * kMillisecond;
    Spend(0);  // a host call due now comes first, not at the end of the delay
    while (now_ < until) {
        Nanoseconds step = until - now_;
        // Stops at each host call on the way: a delay of 100 ms with a call due in 16 ms charges
        // 16 first, then looks at the new call time.
        if (nextHostCall_ > now_ && nextHostCall_ < until) step = nextHostCall_ - now_;
        Spend(step);
    }
}

void Machine::EmitConsole(std::string_view bytes) {
    if (host_) host_->ConsoleOutput(bytes);
}

Rounds::MachineState Rounds::MachineRecords(const Machine& m) const {
    const Mouse& mouse = m.mouse_;
    const auto key = m.keyboard_.Peek();
    return {mouse.X(),
            mouse.Y(),
            mouse.Buttons(),
            mouse.MinX(),
            mouse.MaxX(),
            mouse.MinY(),
            mouse.MaxY(),
            mouse.RatioX(),
            mouse.RatioY(),
            static_cast<std::int64_t>(mouse.ProgramPlacements()),
            m.keyboard_.Count(),
            m.keyboard_.BreakFlag(),
            key ? key->scanCode << 8 | key->character : -1,
            m.speaker_.Sounding(),
            static_cast<std::int64_t>(m.speaker_.Finished().size()),
            m.lastKeyboardPoll_.value_or(-1),
            m.frozenTicks_ ? std::int64_t{*m.frozenTicks_} : -1,
            static_cast<std::int64_t>(m.inputs_.size()),
            m.requestedEnd_.value_or(-1),
            m.ended_,
            m.exiting_,
            traits_.readsTimer ? std::int64_t{m.TickCount()} : 0};
}

std::int64_t Rounds::PassStart(Machine& m, std::span<const std::int64_t> records, std::int64_t most) {
    if (!folding) return 0;
    const Nanoseconds pass = m.now_ - lastPassAt_;
    lastPassAt_ = m.now_;
    const bool sameRound = start_ && !restarted_ && m.hostCalls_ == start_->hostCalls;
    if (sameRound && ++passes_ < period_) return 0;
    // Taken once: a fold moves only the time and the card's counts, and a
    // tick read here is still the one before any rounds done below.
    const MachineState machine = MachineRecords(m);
    const Vga::Unseen unseen = m.vga_.UnseenState();
    const bool alike = sameRound &&
                       std::equal(records.begin(), records.end(), start_->records.begin(), start_->records.end()) &&
                       machine == start_->machine && unseen == start_->cardUnseen;
    std::int64_t done = 0;
    if (alike) {
        const bool untouched = m.vga_.Version() == start_->cardVersion;
        if (untouched || (start_->card && m.vga_.SameButCounts(*start_->card))) {
            const Nanoseconds round = m.now_ - start_->at;
            Nanoseconds room = m.QuietTime();
            if (traits_.readsTimer) room = std::min(room, m.NextTickAfter(m.now_) - m.now_);
            done = round > 0 ? std::min(most, room / round) : 0;
            if (done > 0) {
                m.now_ += done * round;
                if (!untouched) m.vga_.RepeatCounts(*start_->card, done, round);
            }
        }
    }
    // This pass starts the next round to be compared; what it found alike is kept as it is.
    if (!start_) start_ = std::make_unique<Start>();
    if (!alike) {
        start_->records.assign(records.begin(), records.end());
        start_->machine = machine;
        start_->cardUnseen = unseen;
    }
    start_->at = m.now_;
    start_->hostCalls = m.hostCalls_;
    start_->cardVersion = m.vga_.Version();
    // The card is copied only for a round that may fold by it: not while the
    // host is called within every pass (input coming in), nor when it will
    // be before a round and one more could pass.
    lastPassAt_ = m.now_;
    const bool quietPass = m.hostCalls_ == lastHostCalls_;
    lastHostCalls_ = m.hostCalls_;
    if (traits_.draws) {
        if (quietPass && m.QuietTime() / 2 > pass * period_) {
            start_->card = m.vga_;
        } else {
            start_->card.reset();
        }
    }
    passes_ = 0;
    restarted_ = false;
    return done;
}

// Scopes may nest if they end in reverse order, since each puts back the machine that was current
// before it.
UseMachine::UseMachine(Machine& machine) : previous_(detail::current) { detail::current = &machine; }
UseMachine::~UseMachine() { detail::current = previous_; }

}  // namespace machine
