/*
 * Takes one run of the program from the first text line to its exit code. MainSequence fixes the
 * order of the steps, and RunProgram resets the state before it and passes the end to
 * runtime::FinishProgram. An end from deep inside arrives as a thrown machine::ProgramEnd, so
 * steps after it are skipped.
 */
#include "frame/main_sequence.h"

#include "display/messages.h"
#include "display/run_state.h"
#include "display/vga_driver.h"
#include "frame/exit_handler.h"
#include "frame/run_state.h"
#include "game/pause_prompt.h"
#include "game/play_loop.h"
#include "game/run_state.h"
#include "game/timing.h"
#include "images/image_loader.h"
#include "images/run_state.h"
#include "input/mouse_keyboard.h"
#include "machine/machine.h"
#include "runtime/program_end.h"
#include "runtime/random.h"
#include "runtime/run_state.h"
#include "scores/end_of_game.h"
#include "scores/highscore_table.h"
#include "scores/run_state.h"
#include "title/mouse_sensitivity.h"
#include "title/run_state.h"
#include "title/title_screen.h"

namespace frame {
namespace {

std::uint32_t SeedFromTimeOfDay() {
    const machine::TimeOfDay now = machine::pc().GetTime();
    // Hundredths of a second since midnight: 1:02:03.04 gives 3723 * 100 + 4 = 372304.
    return static_cast<std::uint32_t>(((now.hours * 60 + now.minutes) * 60 + now.seconds) * 100 + now.hundredths);
}

}  // namespace

void MainSequence(std::optional<std::uint32_t> seed) {
    auto& pc = machine::pc();
    pc.TextConsole().Start();
    // Must precede SetGraphicsMode, or the graphics mode itself would be saved as the one to
    // restore.
    display::SaveVideoMode();
    // Hooked in before the adapter check, which can already end the program.
    InstallExitHandler();
    CheckVgaAdapter();
    pc.TextConsole().Clear();
    SaveAndHideCursor();
    runtime::Randomize(seed ? *seed : SeedFromTimeOfDay());
    title::resetListRequested = false;
    display::language = 2;
    title::mouseSpeedX = 48;
    title::mouseSpeedY = 36;
    // The ratios are 48 / 3 = 16 and 36 / 3 = 12.
    input::MouseSetRatio(static_cast<std::int16_t>(title::mouseSpeedX / 3),
                         static_cast<std::int16_t>(title::mouseSpeedY / 3));
    game::gameOver = false;
    images::LoadImages();
    scores::SetDefaultHighscores();
    scores::LoadHighscores();
    display::SetGraphicsMode();
    // Follows the mode switch, which loads the BIOS's default colours.
    display::InitPalette();
    pc.Sound(770);
    pc.Delay(100);
    pc.NoSound();
    title::TitleScreen();
    // The request was cleared above, so it counts only if set since then.
    if (title::resetListRequested) scores::SetDefaultHighscores();
    display::WipeScreen();
    game::PlayGame();
    runtime::EndProgram(0);
}

int RunProgram(std::optional<std::uint32_t> seed) {
    // A run starts from the records of a freshly loaded program, so that runs
    // in one process (tests, tools, replays, the page's next game) go exactly
    // as separate ones do.
    runtime::ResetRunState();
    frame::ResetRunState();
    display::ResetRunState();
    images::ResetRunState();
    game::ResetRunState();
    scores::ResetRunState();
    title::ResetRunState();
    try {
        MainSequence(seed);
        return runtime::FinishProgram(machine::ProgramEnd{0, std::nullopt});
    } catch (const machine::ProgramEnd& end) {
        return runtime::FinishProgram(end);
    }
}

}  // namespace frame
