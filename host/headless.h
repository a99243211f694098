// The headless host: no window, no audio device, the virtual clock running as fast as the host
// can. Keys come from the script (--keys, --esc-at), pictures and sound go to the recorders.
//
// A headless run never hangs: without --stop-at it gets a stop time of its own, one minute of
// virtual time after the last scripted key (one minute when nothing is scripted). At the stop time
// Esc is pressed; a program still running a few virtual seconds later is stopped with a message
// and exit code kHardStopExitCode (see session.h).
#pragma once

#include <chrono>
#include <functional>

#include "host/session.h"
#include "machine/machine.h"

namespace moonpost::host {

inline constexpr std::chrono::microseconds kDefaultStopAfterScript = std::chrono::seconds(60);

// The stop time a headless run uses: the one given, else kDefaultStopAfterScript after the last
// scripted key event (or after power-on when there is none).
std::chrono::microseconds HeadlessStopAt(const SessionOptions& options);

class HeadlessHost {
 public:
  HeadlessHost(machine::Machine& machine, SessionOptions options, std::FILE* out = stdout,
               std::FILE* messages = stderr);
  // Runs the program to its end (or to the hard stop); returns the exit code.
  int Run(const std::function<void()>& program) { return session_.Run(program); }
  Session& session() { return session_; }

 private:
  static SessionOptions WithStop(SessionOptions options);
  Session session_;
};

}  // namespace moonpost::host
