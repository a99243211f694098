#include "host/headless.h"

#include <algorithm>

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

HeadlessHost::HeadlessHost(machine::Machine& machine, SessionOptions options, std::FILE* out, std::FILE* messages)
    : session_(machine, WithStop(std::move(options)), out, messages) {
  // The clock runs free: no host turn paces it.
  machine.SetHostTurn(0, nullptr);
}

}  // namespace moonpost::host
