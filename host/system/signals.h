// The signals that end a process unless it handles them, taken as events instead: blocked while
// an `EndingSignals` lives and read back from the pending set with a zero-timeout wait, so every
// way out passes through the program's own clean-up (recordings finished, temporary files and
// folders removed). No handler and no process-wide flag.
//
// The set: HUP, INT, QUIT, TERM (a closed terminal, Ctrl-C, Ctrl-\, kill) and every other signal
// that can be caught and ends a process by default without being caused by the program's own
// fault: PIPE, ALRM, USR1, USR2, VTALRM, PROF, XCPU, XFSZ, IO, PWR, STKFLT and the real-time
// signals. A blocked PIPE or XFSZ does not kill: the write fails (EPIPE, EFBIG) and the signal
// waits to be read like the others. Faults (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS) are left alone:
// after one nothing can be trusted; what they leave of a run's staging is swept by a later run
// (staging_folder.h). Threads started while the signals are blocked inherit the block, and so
// do programs started from them (ffmpeg).
#pragma once

#include <csignal>
#include <optional>

namespace moonpost::host {

class EndingSignals {
 public:
  EndingSignals();   // blocks the set for the calling thread
  ~EndingSignals();  // drops what is still pending, then restores the mask as it was
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // A pending signal of the set, taken off the pending set; nothing when none is pending.
  std::optional<int> Poll();
  static sigset_t Set();

 private:
  sigset_t set_{};
  sigset_t saved_mask_{};
};

}  // namespace moonpost::host
