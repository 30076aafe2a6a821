// The host's side in JavaScript: what src/host/web/page.h declares. Drawing,
// sound and the console lines are the page's (zifron_page.js, reached as
// Module.zifronPage); keeping the game's directory in IndexedDB is here.
mergeInto(LibraryManager.library, {
  $ZifronStorage: {
    directory: null,
    ok: false,
    inFlight: false,
    again: false,
    saves: 0,
    failures: 0,
    lastError: null,
    // One copy at a time; changes made meanwhile go in the next one. Each copy
    // is a single IndexedDB transaction: a page closed during it leaves the
    // copy before it, whole.
    persist: function () {
      if (!ZifronStorage.ok) return;
      if (ZifronStorage.inFlight) {
        ZifronStorage.again = true;
        return;
      }
      ZifronStorage.inFlight = true;
      FS.syncfs(false, function (error) {
        ZifronStorage.inFlight = false;
        if (error) {
          ZifronStorage.failures++;
          ZifronStorage.lastError = String(error);
        } else {
          ZifronStorage.saves++;
        }
        if (ZifronStorage.again) {
          ZifronStorage.again = false;
          ZifronStorage.persist();
        }
      });
    },
  },

  zifron_page_load_saved__deps: ['$ZifronStorage', '$IDBFS', '$FS'],
  zifron_page_load_saved: function (directory) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['zifronStorage'] = ZifronStorage;
      ZifronStorage.directory = UTF8ToString(directory);
      try {
        FS.mount(IDBFS, {}, ZifronStorage.directory);
      } catch (error) {
        ZifronStorage.lastError = String(error);
        wakeUp(0);
        return;
      }
      FS.syncfs(true, function (error) {
        ZifronStorage.ok = !error;
        if (error) ZifronStorage.lastError = String(error);
        wakeUp(error ? 0 : 1);
      });
    });
  },

  zifron_page_persist__deps: ['$ZifronStorage'],
  zifron_page_game_kept__deps: ['$ZifronStorage', '$FS'],
  zifron_page_persist: function () {
    ZifronStorage.persist();
  },

  zifron_page_present: function (pixels, width, height, renderMs, firstRow, rowCount) {
    Module['zifronPage'].present(HEAPU8, pixels, width, height, renderMs, firstRow, rowCount);
  },

  zifron_page_console: function (text, length, overScreen) {
    Module['zifronPage'].console(UTF8ToString(text, length), overScreen !== 0);
  },

  // A sleep that the player's input cuts short (Module.zifronWake).
  zifron_page_sleep: function (milliseconds) {
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var timer = 0;
      var fire = function () {
        if (done) return;
        done = true;
        clearTimeout(timer);
        Module['zifronWake'] = null;
        wakeUp();
      };
      timer = setTimeout(fire, milliseconds);
      Module['zifronWake'] = function () {
        if (!done) setTimeout(fire, 0);
      };
    });
  },

  zifron_page_hidden: function () {
    return document.hidden ? 1 : 0;
  },

  zifron_page_wait_shown: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      if (!document.hidden) {
        wakeUp();
        return;
      }
      var shown = function () {
        if (document.hidden) return;
        document.removeEventListener('visibilitychange', shown);
        wakeUp();
      };
      document.addEventListener('visibilitychange', shown);
    });
  },

  zifron_page_keyboard_wanted: function (wanted) {
    Module['zifronPage'].keyboardWanted(wanted !== 0);
  },

  zifron_page_speaker: function (atMs, hz) {
    Module['zifronPage'].speaker(atMs, hz);
  },

  zifron_page_finished: function (code) {
    Module['zifronPage'].finished(code);
  },

  zifron_page_game_kept: function (name, state) {
    var file = UTF8ToString(name);
    var bytes = null;
    try {
      bytes = FS.readFile(ZifronStorage.directory + '/replays/' + file);
    } catch (error) {
      ZifronStorage.lastError = String(error);
    }
    Module['zifronPage'].gameKept(file, bytes, JSON.parse(UTF8ToString(state)));
  },

  zifron_page_replay_ended: function (state) {
    Module['zifronPage'].replayEnded(JSON.parse(UTF8ToString(state)));
  },

  zifron_page_title: function (text) {
    Module['zifronPage'].title(UTF8ToString(text));
  },
});
