// The emulated PC the program runs on: CPU-visible ports, memory and software
// interrupts, the runtime's text console and DOS, and the machine clock.
// Every operation costs machine time (cost.h); the host is called whenever the
// clock reaches the moment it asked for.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/cost.h"
#include "machine/dos.h"
#include "machine/host.h"
#include "machine/input_log.h"
#include "machine/keyboard.h"
#include "machine/monitor.h"
#include "machine/mouse.h"
#include "machine/registers.h"
#include "machine/speaker.h"
#include "machine/vga.h"
#include "machine/video_bios.h"

namespace machine {

constexpr Nanoseconds kMillisecond = 1'000'000;
constexpr Nanoseconds kSecond = 1'000'000'000;
constexpr Nanoseconds kDay = 86'400 * kSecond;
constexpr std::uint32_t kTicksPerDay = 0x1800B0;  // where the BIOS counter wraps at midnight

struct Settings {
    std::optional<int> displayCombinationCode = 8;  // none: a BIOS without function 1Ah
    std::uint8_t startMode = 3;
    Nanoseconds timeOfDayAtStart = 12 * 3600 * kSecond;
    CostTable costs;
};

// Where a run-time fault happened: offset and segment.
struct FaultAddress {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
};

// Thrown to end the program: by the program itself, by a run-time fault, or by
// the machine (user break, window closed). Caught in one place, which runs the
// exit routines.
struct ProgramEnd {
    int code = 0;
    std::optional<FaultAddress> fault;
};

struct TimeOfDay {
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

class Machine {
public:
    explicit Machine(Settings settings = {}, Host* host = nullptr);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- what the program sees
    void Out(std::uint16_t port, std::uint8_t value) {
        Spend(costs_.portWrite);
        PortWrite(port, value);
    }
    std::uint8_t In(std::uint16_t port);
    std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset) {
        if (segment != kVideoSegment) return ReadOtherByte(segment, offset);
        Spend(costs_.videoRead);
        return vga_.ReadMemory(offset);
    }
    void WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        if (segment != kVideoSegment) {
            Spend(costs_.biosDataRead);  // the rest of memory holds nothing the program keeps
            return;
        }
        Spend(costs_.videoWrite);
        vga_.WriteMemory(offset, value);
    }
    std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset);
    // Interrupts 10h (video BIOS), 16h (keyboard BIOS) and 33h (mouse driver).
    // A program waiting for the mouse asks for its state (33h, function 03h)
    // every few microseconds of machine time: that call is done inline.
    void Interrupt(std::uint8_t number, Registers& r) {
        if (number == 0x33 && r.ax == 0x03) [[likely]] {
            Spend(costs_.mouseDriverCall);
            r.bx = static_cast<std::uint16_t>(mouse_.Buttons());
            r.cx = static_cast<std::uint16_t>(mouse_.X());
            r.dx = static_cast<std::uint16_t>(mouse_.Y());
            return;
        }
        OtherInterrupt(number, r);
    }
    void DisableInterrupts();
    void EnableInterrupts();

    void Sound(int hz);
    void NoSound();
    void Delay(int milliseconds);
    [[nodiscard]] TimeOfDay GetTime() const;
    Dos& Files() { return dos_; }
    Console& TextConsole() { return console_; }
    // Ends the run. Only the first end of a run counts (see RequestEnd).
    [[noreturn]] void Terminate(int code, std::optional<FaultAddress> fault = std::nullopt);
    // The run is ending from here on, with a Terminate to come: what the
    // program writes on its way out (the ^C of a break) is not cut short by
    // a requested end.
    void BeginEnd();

    // --- what hosts and tests see
    [[nodiscard]] Nanoseconds Now() const { return now_; }
    Vga& Card() { return vga_; }
    [[nodiscard]] const Vga& Card() const { return vga_; }
    VideoBios& Video() { return videoBios_; }
    [[nodiscard]] const VideoBios& Video() const { return videoBios_; }
    // The picture the monitor shows at the present machine time, in any mode.
    const Monitor& ShownPicture() {
        monitor_.Follow(now_);
        return monitor_;
    }
    Keyboard& Keys() { return keyboard_; }
    Mouse& Rodent() { return mouse_; }
    [[nodiscard]] const Mouse& Rodent() const { return mouse_; }
    Speaker& Beeper() { return speaker_; }
    [[nodiscard]] const Speaker& Beeper() const { return speaker_; }
    // The BIOS tick counter at 0040h:006Ch as the timer interrupt keeps it.
    [[nodiscard]] std::uint32_t TickCount() const;
    // The machine time of the first timer tick after `time`: when a program
    // that follows the clock may next change what it shows.
    [[nodiscard]] Nanoseconds NextTickAfter(Nanoseconds time) const;
    // When the program last asked the keyboard BIOS for a key (function 00h or
    // 01h): now, for as long as a read waits for one. A host may offer
    // on-screen keys while it does.
    [[nodiscard]] std::optional<Nanoseconds> LastKeyboardPoll() const {
        return waitingForKey_ ? std::optional<Nanoseconds>{now_} : lastKeyboardPoll_;
    }
    // Up to `polls` more calls of the keyboard BIOS's status function (16h,
    // 01h) that find no key, back to back, as a program waiting for a key
    // makes them: as many as end before anything is due are done as one step.
    // Says how many.
    std::int64_t RepeatEmptyKeyPolls(std::int64_t polls);

    // --- what hosts hand over; all of it goes into the input log
    void MouseTo(int x, int y);
    void MouseBy(int dxMickeys, int dyMickeys);
    void MouseButton(int button, bool down);
    // False when the type-ahead buffer is full and the key was dropped.
    bool KeyPress(KeyStroke key);
    void KeyBreak();
    // The run is to end (window closed, script over or wrong): the next machine
    // operation of the program ends it with `code`. A request is an end only
    // once it is acted on: if the program ends first (a fault while a DOS call
    // read the file, its own end, a break), the program's end is the first one
    // and the request is dropped. Nothing ends a run twice.
    void RequestEnd(int code);
    // Hands one logged input over again, at the machine's present time.
    void Deliver(const Input& input);
    [[nodiscard]] const InputLog& Inputs() const { return inputs_; }
    // Room in the log for `count` inputs, as a replay played again will log:
    // a long one does not move it again and again as it grows.
    void ExpectInputs(std::size_t count) { inputs_.reserve(count); }
    // The exit routines run from here on: no input, no more host calls, no ends.
    void BeginExit();
    [[nodiscard]] bool Exiting() const { return exiting_; }
    // An end has been decided or thrown; no other end can come.
    [[nodiscard]] bool Ended() const { return ended_ || exiting_; }
    void SetHost(Host* host);
    [[nodiscard]] Host* CurrentHost() const { return host_; }
    [[nodiscard]] const CostTable& Costs() const { return costs_; }
    // How often the host has been called: input comes only then.
    [[nodiscard]] std::uint64_t HostCalls() const { return hostCalls_; }

    // --- inside the machine
    // Every pixel the program sets spends time six times: the common case,
    // nothing due, is one compare against the one deadline that stands for
    // both the next host call and an end requested meanwhile.
    void Spend(Nanoseconds cost) {
        now_ += cost;
        if (now_ >= deadline_) [[unlikely]]
            SpendDue();
    }
    // Whether `cost` of machine time can pass with no host call due and no end
    // to act on: then a QuietRun may do the operations of that time.
    [[nodiscard]] bool Quiet(Nanoseconds cost) const { return now_ + cost < deadline_; }
    // The most machine time that Quiet finds nothing due in; none while no
    // host call is to come at all: a wait for input then never ends, and is
    // not to be hurried to the end of time.
    [[nodiscard]] Nanoseconds QuietTime() const {
        return deadline_ > now_ && deadline_ != std::numeric_limits<Nanoseconds>::max() ? deadline_ - now_ - 1 : 0;
    }
    // Time passes, but a requested end waits for the next other operation: a
    // DOS call (closing a file on the way out, say) never ends the run itself.
    void Pass(Nanoseconds cost);
    // Nothing happens until the host brings something: the time passes at once
    // up to the next host call. With no host call to come, nobody will bring
    // anything: the run ends with 255.
    void Idle();
    void EmitConsole(std::string_view bytes);

private:
    friend class QuietRun;
    friend class Rounds;
    void PortWrite(std::uint16_t port, std::uint8_t value) {
        if (port >= 0x3C0 && port <= 0x3DF) vga_.WritePort(port, value);
    }
    void SpendDue();
    void CallHost();
    // Every change of the next host call, a requested end or the end state
    // goes through here, so that the deadline Spend looks at stays true.
    void ScheduleHostCall(Nanoseconds when);
    void Rearm();
    [[noreturn]] void EndAsRequested();
    static constexpr std::uint16_t kVideoSegment = 0xA000;
    std::uint8_t ReadOtherByte(std::uint16_t segment, std::uint16_t offset);
    void OtherInterrupt(std::uint8_t number, Registers& r);
    void KeyboardBios(Registers& r);
    void MouseDriver(Registers& r);
    [[nodiscard]] std::uint32_t TicksAt(Nanoseconds time) const;

    Settings settings_;
    CostTable costs_;
    Host* host_;
    Nanoseconds now_ = 0;
    Nanoseconds nextHostCall_ = 0;
    std::uint64_t hostCalls_ = 0;
    Nanoseconds deadline_ = 0;  // Spend acts from here: the next host call, or at once for an end to act on
    std::optional<int> requestedEnd_;
    bool ended_ = false;  // an end is decided: no request is acted on any more
    bool exiting_ = false;
    std::optional<std::uint32_t> frozenTicks_;
    std::optional<Nanoseconds> lastKeyboardPoll_;
    bool waitingForKey_ = false;
    InputLog inputs_;
    Vga vga_{&now_};
    VideoBios videoBios_;
    Monitor monitor_{vga_, videoBios_};
    Keyboard keyboard_;
    Mouse mouse_;
    Speaker speaker_;
    Dos dos_;
    Console console_;
};

// The machine's operations for a stretch of time that Machine::Quiet found
// nothing due in: each costs what it costs on the machine and does the same,
// but does not look at the clock. Under the page's stack switching every
// operation that may call the host pays for that chance even when nothing is
// due; a pixel done as one quiet run does not. The clock and the card's
// graphics registers are kept in the run and go back when it ends, so that
// a pixel's six operations are a few host instructions.
class QuietRun {
public:
    explicit QuietRun(Machine& machine)
        : m_(machine),
          now_(machine.now_),
          portWrite_(machine.costs_.portWrite),
          videoRead_(machine.costs_.videoRead),
          videoWrite_(machine.costs_.videoWrite),
          pixel_(4 * portWrite_ + videoRead_ + videoWrite_),
          card_(machine.vga_) {}
    ~QuietRun() { m_.now_ = now_; }
    QuietRun(const QuietRun&) = delete;
    QuietRun& operator=(const QuietRun&) = delete;

    void Out(std::uint16_t port, std::uint8_t value) {
        now_ += portWrite_;
        if (port == 0x3CE || port == 0x3CF) {
            card_.WritePort(port, value);
        } else if (port >= 0x3C0 && port <= 0x3DF) {
            m_.now_ = now_;  // the card stamps what this changes with the machine's clock
            card_.WritePort(port, value);
        }
    }
    std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset) {
        if (segment != Machine::kVideoSegment) {
            m_.now_ = now_;  // the machine's own operation, on its clock
            const std::uint8_t value = m_.ReadByte(segment, offset);
            now_ = m_.now_;
            return value;
        }
        now_ += videoRead_;
        return card_.ReadMemory(offset);
    }
    // Time the processor spends on work that reaches no device.
    void Spend(Nanoseconds cost) { now_ += cost; }
    void WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        if (segment != Machine::kVideoSegment) {
            m_.now_ = now_;
            m_.WriteByte(segment, offset, value);
            now_ = m_.now_;
            return;
        }
        now_ += videoWrite_;
        card_.WriteMemory(offset, value, now_);
    }
    // A pixel's six operations at once: Out(3CEh, 0), Out(3CFh, colour),
    // Out(3CEh, 8), Out(3CFh, bit), then the byte at `offset` of the card read
    // and written back, each at its cost.
    void Pixel(std::uint16_t offset, std::uint8_t colour, std::uint8_t bit) {
        now_ += pixel_;
        card_.Pixel(offset, colour, bit, now_);
    }
    // Eight pixels of the byte at `offset`, left to right, as Pixel puts them.
    void Byte(std::uint16_t offset, const std::uint8_t* colours) {
        card_.Byte(offset, colours, now_, pixel_);
        now_ += 8 * pixel_;
    }
    // `count` pixels of the byte from bit `first` (0 the top bit) on, left to right.
    void Pixels(std::uint16_t offset, const std::uint8_t* colours, int first, int count) {
        card_.Pixels(offset, colours, first, count, now_, pixel_);
        now_ += count * pixel_;
    }

    // What operations of a quiet run, done once before over bytes that held
    // what they hold now, left: see Vga::Burst's Put, Count, Stamp and Leave.
    // The stamp is `after` from now; their time is spent apart.
    void Put(std::uint16_t offset, std::uint32_t planes) { card_.Put(offset, planes); }
    void Put(std::uint16_t offset, std::span<const std::uint32_t> planes) { card_.Put(offset, planes); }
    void Count(std::uint16_t offset, std::uint32_t changes) { card_.Count(offset, changes); }
    void Stamp(Nanoseconds after) { card_.Stamp(now_ + after); }
    void Leave(std::uint32_t index, std::uint32_t setReset, std::uint32_t bitMask, std::uint32_t latches) {
        card_.Leave(index, setReset, bitMask, latches);
    }

private:
    Machine& m_;
    Nanoseconds now_;
    const Nanoseconds portWrite_, videoRead_, videoWrite_, pixel_;
    Vga::Burst card_;
};

// For a program that waits for input in a loop whose passes read no file and
// come round to where they started every `period` passes (a prompt blinking
// through its colours, a poll that finds the mouse where it was). Told at the
// start of each pass, with the program's own records: once the last `period`
// passes, with no host call among them, left the machine and the records as
// they found them, but for the time and the card's counts of changes, the
// rounds after them that end before anything is due are done as one step.
class Rounds {
public:
    struct Traits {
        // A round may draw, and what it draws comes round too: the card is kept
        // whole to compare. Without, a round that changes the picture at all is
        // not done again, and nothing of the card is copied.
        bool draws = true;
        // A round reads the timer's ticks: only rounds within the same tick are alike.
        bool readsTimer = false;
    };
    explicit Rounds(int period, Traits traits) : period_(period), traits_(traits) {}
    explicit Rounds(int period) : Rounds(period, Traits{}) {}

    // At most `most` rounds are done as one step; gives how many were.
    std::int64_t PassStart(Machine& m, std::span<const std::int64_t> records,
                           std::int64_t most = std::numeric_limits<std::int64_t>::max());
    // The pass under way is unlike the rounds before it: the next pass starts
    // a round afresh.
    void Restart() { restarted_ = true; }

    // Tests turn it off to compare with every pass done.
    static inline bool folding = true;

private:
    static constexpr std::size_t kMachineRecords = 22;
    using MachineState = std::array<std::int64_t, kMachineRecords>;
    // What the rounds must find again.
    struct Start {
        Nanoseconds at = 0;
        std::uint64_t hostCalls = 0;
        std::vector<std::int64_t> records;
        MachineState machine{};
        std::uint64_t cardVersion = 0;
        Vga::Unseen cardUnseen{};
        std::optional<Vga> card;  // only for rounds that draw
    };
    MachineState MachineRecords(const Machine& m) const;

    int period_;
    Traits traits_;
    int passes_ = 0;
    bool restarted_ = false;
    std::uint64_t lastHostCalls_ = ~std::uint64_t{0};
    Nanoseconds lastPassAt_ = 0;
    std::unique_ptr<Start> start_;
};

namespace detail {
extern Machine* current;
[[noreturn]] void NoMachine();
}  // namespace detail

// The machine the program runs on; set for the length of a run or a test.
// Inline: the program asks for it for every pixel.
inline Machine& pc() {
    if (!detail::current) [[unlikely]]
        detail::NoMachine();
    return *detail::current;
}

class UseMachine {
public:
    explicit UseMachine(Machine& machine);
    ~UseMachine();
    UseMachine(const UseMachine&) = delete;
    UseMachine& operator=(const UseMachine&) = delete;

private:
    Machine* previous_;
};

}  // namespace machine
