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
  state_.counting = true;
  state_.reload = 0;
  state_.period_start = scheduler_.Now();
  const std::uint64_t step = std::uint64_t{divisor} * cpu_hz_;
  state_.remainder = step % kInputHz;
  scheduler_.Schedule(Event::kPitTimer, state_.period_start + step / kInputHz);
}

void Pit8254::CountWritten(std::uint32_t count) {
  const std::uint32_t divisor = count == 0 ? 65536 : count;
  if (state_.counting) {
    state_.reload = divisor;  // modes 2 and 3 reload at the end of the period
  } else {
    Start(divisor);
  }
}

void Pit8254::OnPeriod(Cycles late) {
  // The next period starts at this one's due time, not at the (possibly later) time it ran.
  const Cycles due = scheduler_.Now() - late;
  state_.period_start = due;
  ++state_.periods;
  if (state_.reload != 0) {
    state_.divisor = state_.reload;
    state_.reload = 0;
  }
  const std::uint64_t step = std::uint64_t{state_.divisor} * cpu_hz_ + state_.remainder;
  state_.remainder = step % kInputHz;
  scheduler_.Schedule(Event::kPitTimer, due + step / kInputHz);
  raise_line0_();
}

std::uint16_t Pit8254::CurrentCount() const {
  const std::uint32_t n = state_.divisor;
  if (!state_.counting) return static_cast<std::uint16_t>(n);
  const Cycles elapsed = scheduler_.Now() - state_.period_start;
  const auto clocks = static_cast<std::uint32_t>(
      static_cast<unsigned __int128>(elapsed) * kInputHz / cpu_hz_ % n);
  std::uint32_t count;
  if (state_.mode != 3) {
    count = n - clocks;
  } else if (n % 2 == 0) {
    // Square wave, even count: N, N-2, ..., 2 while the output is high, the same while low.
    const std::uint32_t half = n / 2;
    count = n - 2 * (clocks % half);
  } else {
    // Odd count: the first clock of the high half takes one, the first of the low half three.
    const std::uint32_t high = (n + 1) / 2;
    if (clocks < high) {
      count = clocks == 0 ? n : n + 1 - 2 * clocks;
    } else {
      const std::uint32_t low = clocks - high;
      count = low == 0 ? n : n - 1 - 2 * low;
    }
  }
  return static_cast<std::uint16_t>(count);  // 65536 reads as 0
}

std::uint8_t Pit8254::Read(std::uint16_t port) {
  if (port != kChannel0Port) return 0xFF;
  const std::uint16_t count = state_.latched ? state_.latch : CurrentCount();
  const auto low = static_cast<std::uint8_t>(count);
  const auto high = static_cast<std::uint8_t>(count >> 8);
  switch (state_.access) {
    case Access::kLowByte:
      state_.latched = false;
      return low;
    case Access::kHighByte:
      state_.latched = false;
      return high;
    default:
      if (!state_.read_high) {
        state_.read_high = true;
        return low;
      }
      state_.read_high = false;
      state_.latched = false;
      return high;
  }
}

void Pit8254::Write(std::uint16_t port, std::uint8_t value) {
  if (port == kControlPort) {
    if ((value >> 6) != 0) return;  // channels 1 and 2 are not modelled
    const auto access = static_cast<Access>((value >> 4) & 3);
    if (access == Access::kLatch) {
      if (!state_.latched) {
        state_.latch = CurrentCount();
        state_.latched = true;
      }
      return;
    }
    // A new control word stops the counter until its count is written.
    const std::uint8_t mode = (value >> 1) & 7;
    state_.mode = (mode & 3) == 3 ? 3 : 2;  // 3 and 7 are mode 3; 2 and 6 mode 2
    state_.access = access;
    state_.counting = false;
    state_.reload = 0;
    state_.write_high = false;
    state_.read_high = false;
    state_.latched = false;
    scheduler_.Cancel(Event::kPitTimer);
    return;
  }
  if (port != kChannel0Port) return;
  switch (state_.access) {
    case Access::kLowByte:
      CountWritten(value);
      return;
    case Access::kHighByte:
      CountWritten(std::uint32_t{value} << 8);
      return;
    default:
      if (!state_.write_high) {
        state_.low_written = value;
        state_.write_high = true;
        return;
      }
      state_.write_high = false;
      CountWritten(state_.low_written | (std::uint32_t{value} << 8));
      return;
  }
}

}  // namespace moonpost::machine
