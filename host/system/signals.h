// The signals that end a process unless it handles them, taken as events instead: blocked while
// an `EndingSignals` lives and read back from the pending set with a zero-timeout wait, so every
// way out passes through the program's own clean-up (recordings finished, temporary files and
// folders removed). No handler and no process-wide flag.
//
// The set: HUP, INT, QUIT, TERM (a closed terminal, Ctrl-C, Ctrl-\, kill) and every other signal
// that can be caught and ends a process by default without being caused by the program's own
// fault: PIPE, ALRM, USR1, USR2, VTALRM, PROF, XCPU, XFSZ, IO, PWR, STKFLT and the real-time
// signals. PIPE and XFSZ are the program's own writes failing (the reader went away, the file
// grew past the size limit): blocked, they do not kill, the write fails (EPIPE, EFBIG) and says
// so itself, and Poll() drops them instead of reporting an interruption. Faults (SEGV, BUS, FPE,
// ILL, ABRT, TRAP, SYS) are left alone: after one nothing can be trusted; what they leave of a
// run's staging is swept by a later run (staging_folder.h). Threads started while the signals
// are blocked inherit the block; programs we start (ffmpeg) do not (child_process.h).
//
// Objects may nest (the program's, then a terminal's inside it): only the outermost one, which
// blocked the set, drops what is pending at its end and restores the mask; an inner one leaves a
// pending signal for the outer one to read.
//
// Waiting: a program blocked on an output (a FIFO without a reader, a full pipe) must still end
// on a signal. WaitReady() waits for a descriptor and, at the same time, for an ending signal to
// become pending (through a signalfd, so the signal stays pending for Poll() to read); the
// output files (output_file.h) and WriteAll() below wait through it.
#pragma once

#include <csignal>
#include <cstddef>
#include <optional>
#include <string_view>

namespace moonpost::host {

class EndingSignals {
 public:
  EndingSignals();   // blocks the set for the calling thread
  ~EndingSignals();  // the outermost: drops what is still pending, then restores the mask
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // A pending signal of the set (PIPE and XFSZ dropped), taken off the pending set; nothing when
  // none is pending.
  std::optional<int> Poll();
  static sigset_t Set();

 private:
  sigset_t set_{};
  sigset_t saved_mask_{};
  bool outermost_ = false;
};

enum class Ready { kReady, kSignal, kTimeout };

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT; an error or hang-up counts as ready,
// so the next call says what it is) or an ending signal other than PIPE and XFSZ is pending,
// which stays pending. A negative `fd` waits for a signal only. `timeout_ms` < 0 waits as long
// as it takes. When both are ready, the descriptor wins: work that can go on goes on.
Ready WaitReady(int fd, short events, int timeout_ms = -1);

// Writes all of `bytes` to `fd`, waiting (WaitReady) while it cannot take more. 0 when all was
// written; else the error: EINTR when an ending signal came while it waited (the signal stays
// pending), or the write's own (EPIPE, ENOSPC, ...). `written` counts what went.
int WriteAll(int fd, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace moonpost::host
