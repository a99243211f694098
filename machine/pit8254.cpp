#include "machine/pit8254.h"

namespace moonpost::machine {

Pit8254::Pit8254(Scheduler& scheduler, std::uint64_t cpu_hz, std::function<void()> raise_line0)
    : scheduler_(scheduler), cpu_hz_(cpu_hz), raise_line0_(std::move(raise_line0)) {
  scheduler_.SetHandler(Event::kPitTimer, [this](Cycles late) { OnPeriod(late); });
}

void Pit8254::Reset() {
  state_ = {};
  Start(65536);
}

void Pit8254::Start(std::uint32_t divisor) {
  state_.divisor = divisor;
  state_.period_start = scheduler_.Now();
  state_.remainder = 0;
  const std::uint64_t step = std::uint64_t{divisor} * cpu_hz_;
  state_.remainder = step % kInputHz;
  scheduler_.Schedule(Event::kPitTimer, state_.period_start + step / kInputHz);
}

void Pit8254::OnPeriod(Cycles late) {
  // The next period starts at this one's due time, not at the (possibly later) time it ran.
  const Cycles due = scheduler_.Now() - late;
  state_.period_start = due;
  ++state_.periods;
  const std::uint64_t step = std::uint64_t{state_.divisor} * cpu_hz_ + state_.remainder;
  state_.remainder = step % kInputHz;
  scheduler_.Schedule(Event::kPitTimer, due + step / kInputHz);
  raise_line0_();
}

std::uint16_t Pit8254::CurrentCount() const {
  const Cycles elapsed = scheduler_.Now() - state_.period_start;
  const std::uint64_t input_clocks = elapsed * kInputHz / cpu_hz_;
  const std::uint64_t left = state_.divisor - (input_clocks % state_.divisor);
  return static_cast<std::uint16_t>(left);  // 65536 reads as 0
}

std::uint8_t Pit8254::Read(std::uint16_t port) {
  if (port != kChannel0Port) return 0xFF;
  const std::uint16_t count = state_.latched ? state_.latch : CurrentCount();
  const bool high = state_.read_high;
  state_.read_high = !state_.read_high;
  if (high) state_.latched = false;
  return static_cast<std::uint8_t>(high ? count >> 8 : count);
}

void Pit8254::Write(std::uint16_t port, std::uint8_t value) {
  if (port == kControlPort) {
    if ((value >> 6) != 0) return;  // channels 1 and 2 are not modelled
    if ((value & 0x30) == 0) {      // counter latch command
      state_.latch = CurrentCount();
      state_.latched = true;
      state_.read_high = false;
      return;
    }
    state_.write_high = false;
    state_.read_high = false;
    return;
  }
  if (port != kChannel0Port) return;
  if (!state_.write_high) {
    state_.pending_count = value;
    state_.write_high = true;
    return;
  }
  state_.write_high = false;
  const std::uint32_t count = static_cast<std::uint32_t>(state_.pending_count | (value << 8));
  Start(count == 0 ? 65536 : count);
}

}  // namespace moonpost::machine
