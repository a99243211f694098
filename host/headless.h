// The headless host: no window, no audio device, the virtual clock running as fast as the host
// can. Keys come from the script (--keys, --esc-at), pictures and sound go to the recorders.
//
// A headless run never hangs: without --stop-at it gets a stop time of its own, one minute of
// virtual time after the last scripted key (one minute when nothing is scripted). At the stop time
// Esc is pressed; a program still running a few virtual seconds later is stopped with a message
// and exit code kHardStopExitCode (see session.h).
//
// Ctrl+C (SIGINT), SIGTERM, SIGHUP, SIGQUIT (and the other ending signals) end a run cleanly, so
// recordings are finished and summarised: the first taps Esc, a second one stops the run
// (kInterruptedExitCode). The signals are blocked while the session lives and taken from the
// pending set at a host turn every kSignalPollPeriod of virtual time: no handler, no
// process-wide state.
#pragma once

#include <csignal>
#include <chrono>
#include <functional>

#include "host/host_error.h"
#include "host/recording_session.h"
#include "pc/pc.h"

namespace moonpost::host {

inline constexpr std::chrono::microseconds kDefaultStopAfterScript = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kSignalPollPeriod{20};

// The stop time a headless run uses: the one given, else kDefaultStopAfterScript after the last
// scripted key event (or after power-on when there is none).
std::chrono::microseconds HeadlessStopAt(const SessionOptions& options);

class HeadlessHost {
 public:
  HeadlessHost(pc::Pc& pc, SessionOptions options, std::FILE* out = stdout,
               std::FILE* messages = stderr);
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;
  // Runs the program to its end (or to the hard stop); returns the exit code.
  int Run(const std::function<void()>& program) { return session_.Run(program); }
  Session& session() { return session_; }

 private:
  static SessionOptions WithStop(SessionOptions options);
  void Turn();

  RecordingSession session_;
  int interrupts_seen_ = 0;
};

}  // namespace moonpost::host
