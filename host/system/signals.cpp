#include "host/system/signals.h"

#include <pthread.h>
#include <time.h>

namespace moonpost::host {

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

EndingSignals::EndingSignals() : set_(Set()) { pthread_sigmask(SIG_BLOCK, &set_, &saved_mask_); }

EndingSignals::~EndingSignals() {
  // A signal that came after the run was done is taken here, not delivered on unblocking.
  while (Poll()) {
  }
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

std::optional<int> EndingSignals::Poll() {
  const timespec zero{0, 0};
  const int sig = sigtimedwait(&set_, nullptr, &zero);
  if (sig > 0) return sig;
  return std::nullopt;
}

}  // namespace moonpost::host
