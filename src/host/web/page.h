// What the host asks of the page: the functions of web/library_zifron.js.
#pragma once

#include <cstdint>

extern "C" {

// Draws rows firstRow .. firstRow + rowCount - 1 of the width x height RGBA
// picture at `pixels`; `renderMs` is what making them cost.
void zifron_page_present(const std::uint32_t* pixels, int width, int height, double renderMs, int firstRow,
                         int rowCount);
// Appends UTF-8 text to the console lines; `overScreen` 1 shows it over the
// game's screen for a while too (the text console is not what is shown).
void zifron_page_console(const char* utf8, int length, int overScreen);
// The speaker went on (hz > 0) or off at machine time `atMs`.
void zifron_page_speaker(double atMs, int hz);
// Copies the files of the game's directory to the browser's storage.
void zifron_page_persist();
// Mounts the browser's storage at `directory` and fills it with what was kept
// there; waits (the page runs on) until it is loaded. 0 when storage failed.
int zifron_page_load_saved(const char* directory);
// Hands the thread to the browser for `milliseconds`, or until the player
// hands over input.
void zifron_page_sleep(unsigned milliseconds);
// 1 while the page cannot be seen.
int zifron_page_hidden();
// Waits (the page runs on) until the page can be seen again.
void zifron_page_wait_shown();
// The program reads the keyboard (1) or has stopped reading it (0).
void zifron_page_keyboard_wanted(int wanted);
// The program has ended with `code`.
void zifron_page_finished(int code);
// A game was kept as replays/`name` in the game's directory; `state` is the
// machine and the program at its end, as zifron_state() gives them.
void zifron_page_game_kept(const char* name, const char* state);
// The replay watched reached its end; `state` as zifron_state() gives it.
void zifron_page_replay_ended(const char* state);
// What the status line says while a replay is watched.
void zifron_page_title(const char* text);
}
