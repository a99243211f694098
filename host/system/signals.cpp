#include "host/system/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace moonpost::host {

namespace {

// Raised by the program's own failed writes: blocked like the others, never an interruption.
bool OwnWriteSignal(int sig) { return sig == SIGPIPE || sig == SIGXFSZ; }

// A signalfd that is readable while an ending signal (not PIPE or XFSZ) is pending; never read,
// so the signal stays for Poll(). Made once; -1 when the kernel has none (then waits only time
// out, see WaitReady).
int SignalWatch() {
  static const int fd = [] {
    sigset_t set = EndingSignals::Set();
    sigdelset(&set, SIGPIPE);
    sigdelset(&set, SIGXFSZ);
    return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }();
  return fd;
}

bool SignalPending() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  const sigset_t set = EndingSignals::Set();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!OwnWriteSignal(sig) && sigismember(&set, sig) == 1 && sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

}  // namespace

sigset_t EndingSignals::Set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                  SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT}) {
    sigaddset(&set, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

EndingSignals::EndingSignals() : set_(Set()) {
  pthread_sigmask(SIG_BLOCK, &set_, &saved_mask_);
  for (int sig = 1; sig < NSIG && !outermost_; ++sig) {
    outermost_ = sigismember(&set_, sig) == 1 && sigismember(&saved_mask_, sig) != 1;
  }
}

EndingSignals::~EndingSignals() {
  if (!outermost_) return;  // the outer one reads what is pending
  // A signal that came after the run was done is taken here, not delivered on unblocking.
  const timespec zero{0, 0};
  while (sigtimedwait(&set_, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

std::optional<int> EndingSignals::Poll() {
  const timespec zero{0, 0};
  for (;;) {
    const int sig = sigtimedwait(&set_, nullptr, &zero);
    if (sig <= 0) return std::nullopt;
    if (!OwnWriteSignal(sig)) return sig;
  }
}

Ready WaitReady(int fd, short events, int timeout_ms) {
  const int watch = SignalWatch();
  // Without a signalfd, wake often enough to look at the pending set by hand.
  const int step = watch < 0 ? 50 : timeout_ms;
  int left = timeout_ms;
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {watch, POLLIN, 0}};
    const int wait = watch < 0 && (left < 0 || left > step) ? step : left;
    const int n = ::poll(fds, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Ready::kReady;  // let the caller's own call report what is wrong
    }
    if (fd >= 0 && fds[0].revents != 0) return Ready::kReady;
    if (fds[1].revents != 0 || (watch < 0 && SignalPending())) return Ready::kSignal;
    if (n == 0) {
      if (left >= 0 && (watch >= 0 || (left -= wait) <= 0)) return Ready::kTimeout;
    }
  }
}

int WriteAll(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  struct stat st {};
  // A regular file never makes a writer wait for a reader; anything else may (a pipe, a FIFO, a
  // terminal, a socket). There, no more than PIPE_BUF bytes go after the descriptor said it has
  // room, so even a descriptor left blocking (standard output, shared with other programs, is
  // not switched to non-blocking) does not block the write.
  const bool waits = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  int error = 0;
  while (done < bytes.size()) {
    std::size_t n = bytes.size() - done;
    if (waits) {
      if (WaitReady(fd, POLLOUT) == Ready::kSignal) {
        error = EINTR;
        break;
      }
      n = std::min<std::size_t>(n, PIPE_BUF);
    }
    const ssize_t w = ::write(fd, bytes.data() + done, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (written != nullptr) *written = done;
  return error;
}

}  // namespace moonpost::host
