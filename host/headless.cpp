#include "host/headless.h"

#include <algorithm>

#include "host/host_error.h"
#include "host/time_text.h"

namespace moonpost::host {

std::chrono::microseconds HeadlessStopAt(const SessionOptions& options) {
  if (options.stop_at) return *options.stop_at;
  std::chrono::microseconds last{0};
  for (const KeyEvent& e : options.keys) last = std::max(last, e.at + (e.action == KeyAction::kTap ? kTapLength : std::chrono::microseconds{0}));
  if (options.esc_at) last = std::max(last, *options.esc_at + kTapLength);
  return last + kDefaultStopAfterScript;
}

SessionOptions HeadlessHost::WithStop(SessionOptions options) {
  options.stop_at = HeadlessStopAt(options);
  return options;
}

HeadlessHost::HeadlessHost(pc::Pc& pc, SessionOptions options, std::FILE* out, std::FILE* messages)
    : session_(pc, WithStop(std::move(options)), out, messages) {
  // The clock runs free: the host's turn only looks for interrupts, it never waits.
  machine::Machine& machine = pc.machine();
  machine.SetHostTurn(DurationToCycles(kSignalPollPeriod, machine.profile().hz), [this] { Turn(); });
}

// An interrupt that came after the run ended is dropped by the session, not delivered.
HeadlessHost::~HeadlessHost() { session_.machine().SetHostTurn(0, nullptr); }

void HeadlessHost::Turn() {
  if (!session_.TakeSignal()) return;
  if (++interrupts_seen_ == 1) {
    session_.Message("interrupted: pressing Esc (interrupt again to stop at once)");
    session_.TapKey(kEscKey);
    return;
  }
  throw HostStop("interrupted again: run stopped", kInterruptedExitCode);
}

}  // namespace moonpost::host
