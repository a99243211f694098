// Holds back what libraries print on stderr while it lives (ALSA's screens of diagnostics when
// there is no sound hardware, libwayland's complaint when there is no Wayland session): the
// user gets our one line instead. Restores stderr when it goes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace moonpost::host {

class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace moonpost::host
