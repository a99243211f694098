// Errors of the host side: a bad option value, a recorder that cannot write, a run the host
// stops itself. Each carries the one line the user is shown.
#pragma once

#include <stdexcept>
#include <string>

namespace moonpost::host {

// A value the user gave (an option, a key script, a folder) that the host cannot use.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host ends the run without the program's consent: a hard stop, a recorder that failed, the
// window closed twice. Thrown from a host event inside the machine; it is not a program end, so
// it passes through the runtime's RunProgram (pc/runtime.h) and is caught by the session.
class HostStop : public std::runtime_error {
 public:
  HostStop(std::string message, int exit_code) : std::runtime_error(std::move(message)), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// No display to open a window on (no DISPLAY or WAYLAND_DISPLAY, or SDL cannot use it).
class DisplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit codes the host uses besides the program's own.
inline constexpr int kUsageExitCode = 2;          // bad options
inline constexpr int kHostFailureExitCode = 3;    // a recorder, the window or a file failed
inline constexpr int kHardStopExitCode = 124;     // the program did not end after the stop time
inline constexpr int kInterruptedExitCode = 130;  // stopped by a signal, as shells report Ctrl+C

}  // namespace moonpost::host
