#include "machine/keyboard.h"

namespace moonpost::machine {

Keyboard::Keyboard(Scheduler& scheduler, std::uint64_t cpu_hz, std::function<void()> raise_line1)
    : scheduler_(scheduler),
      // A byte takes about a millisecond on the keyboard's serial line.
      transfer_cycles_(cpu_hz / 1000),
      raise_line1_(std::move(raise_line1)) {
  scheduler_.SetHandler(Event::kKeyboard, [this](Cycles late) { OnByteReady(late); });
}

void Keyboard::Reset() {
  state_ = {};
  scheduler_.Cancel(Event::kKeyboard);
}

void Keyboard::Send(std::uint8_t byte) {
  state_.queue.push_back(byte);
  ScheduleNext();
}

void Keyboard::ScheduleNext() {
  if (state_.output_full || state_.queue.empty() || scheduler_.IsScheduled(Event::kKeyboard)) return;
  scheduler_.Schedule(Event::kKeyboard, scheduler_.Now() + transfer_cycles_);
}

void Keyboard::OnByteReady(Cycles /*late*/) {
  if (state_.output_full || state_.queue.empty()) return;
  state_.output = state_.queue.front();
  state_.queue.pop_front();
  state_.output_full = true;
  raise_line1_();
}

std::uint8_t Keyboard::Read(std::uint16_t port) {
  switch (port) {
    case kDataPort:
      if (state_.output_full) {
        state_.output_full = false;
        ScheduleNext();
      }
      return state_.output;
    case kStatusPort:
      return state_.output_full ? 0x1D : 0x1C;  // bit 0: output buffer full; bit 2: self test passed
    case kControlPort:
      return state_.port_b;
    default:
      return 0xFF;
  }
}

void Keyboard::Write(std::uint16_t port, std::uint8_t value) {
  if (port != kControlPort) return;
  if ((state_.port_b & 0x80) && !(value & 0x80)) ++state_.acknowledges;
  state_.port_b = value;
}

}  // namespace moonpost::machine
