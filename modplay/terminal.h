// The terminal while modplay runs: keys read one at a time without echo, a status line redrawn
// in place on stderr, and the signals that end a run (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT and every
// other catchable one: host/system/signals.h) turned into something the main loop polls, so every
// way out passes through the destructor, which puts the terminal back as it was.
//
// The signals are blocked while a `Terminal` lives and read back with a zero-timeout wait; no
// handler and no process-wide flag are needed. Create the `Terminal` before any thread (the SDL
// audio thread) so that thread inherits the blocked set.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "host/system/signals.h"

namespace moonpost::modplay {

enum class Key {
  kQuit, kPause, kInterrupt, kNextFile, kPreviousFile, kSeekBack, kSeekForward,
  kBack10Seconds, kForward10Seconds,     // , and . (or the down and up arrows)
  kChannel1, kChannel2, kChannel3, kChannel4,  // 1 to 4: a channel heard or not
  kLiveView,                             // v: the live view shown or hidden
};

class Terminal {
 public:
  // `keys`: put stdin into raw mode when it is a terminal. `status`: draw the status line when
  // stderr is a terminal.
  Terminal(bool keys, bool status);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool keys_enabled() const { return raw_; }
  bool status_enabled() const { return status_; }

  // The next key pressed, without waiting: q or Esc, space, Ctrl-C, n and p, the arrows, comma
  // and full stop, 1 to 4 and v; other keys (and other escape sequences) are dropped.
  std::optional<Key> PollKey();
  // A pending signal of the ending set, taken off the pending set.
  std::optional<int> PollSignal();
  // Redraws the status line (cut to the terminal's width).
  void ShowStatus(std::string_view line);
  // Removes the status line.
  void ClearStatus();
  // Replaces the status line with `line`, which stays on the screen (when the status is drawn).
  void LeaveLine(std::string_view line);
  // Width of the terminal on stderr (80 when it cannot be told).
  int Columns() const;
  // Height of the terminal on stderr (24 when it cannot be told).
  int Rows() const;

  // The live view: `lines` drawn from the top of the terminal's other screen (the one full-screen
  // programs use), each cut to the width, with the status line below them; the screen as it was
  // comes back with HideView() and on every way out.
  void ShowView(const std::vector<std::string>& lines);
  void HideView();
  bool view_shown() const { return view_shown_; }

 private:

  host::EndingSignals signals_;
  bool raw_ = false;
  bool status_ = false;
  bool status_shown_ = false;
  bool view_shown_ = false;
  termios saved_{};
  std::string pending_;   // bytes read but not yet turned into keys
};

}  // namespace moonpost::modplay
