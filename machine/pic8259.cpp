#include "machine/pic8259.h"

namespace moonpost::machine {

std::uint8_t Pic8259::Read(std::uint16_t port) const {
  if (port == kCommandPort) return state_.read_isr ? state_.isr : state_.irr;
  return state_.imr;
}

void Pic8259::Write(std::uint16_t port, std::uint8_t value) {
  if (port == kCommandPort) {
    if (value & 0x10) {  // ICW1 starts the initialisation sequence
      state_.init_step = 1;
      state_.expect_icw4 = value & 0x01;
      state_.single = value & 0x02;
      state_.imr = 0;
      state_.isr = 0;
      state_.irr = 0;
      state_.read_isr = false;
      return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3
      if (value & 0x02) state_.read_isr = value & 0x01;
      return;
    }
    // OCW2: end of interrupt commands.
    const std::uint8_t command = value & 0xE0;
    if (command == 0x20) {  // non-specific: the highest-priority line in service
      for (int line = 0; line < 8; ++line) {
        if (state_.isr & (1u << line)) {
          state_.isr &= static_cast<std::uint8_t>(~(1u << line));
          break;
        }
      }
    } else if (command == 0x60) {  // specific
      state_.isr &= static_cast<std::uint8_t>(~(1u << (value & 7)));
    }
    return;
  }
  switch (state_.init_step) {
    case 1:
      state_.vector_base = value & 0xF8;
      state_.init_step = state_.single ? (state_.expect_icw4 ? 3 : 0) : 2;
      return;
    case 2:
      state_.init_step = state_.expect_icw4 ? 3 : 0;
      return;
    case 3:
      state_.init_step = 0;
      return;
    default:
      state_.imr = value;
  }
}

void Pic8259::RaiseLine(int line) { state_.irr |= static_cast<std::uint8_t>(1u << (line & 7)); }

void Pic8259::LowerLine(int line) { state_.irr &= static_cast<std::uint8_t>(~(1u << (line & 7))); }

int Pic8259::PendingLine() const {
  const std::uint8_t requests = state_.irr & static_cast<std::uint8_t>(~state_.imr);
  if (requests == 0) return -1;
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (state_.isr & bit) return -1;  // a line of this priority or higher is in service
    if (requests & bit) return line;
  }
  return -1;
}

std::uint8_t Pic8259::Acknowledge() {
  const int line = PendingLine();
  if (line < 0) return static_cast<std::uint8_t>(state_.vector_base + 7);  // spurious
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
  state_.irr &= static_cast<std::uint8_t>(~bit);
  state_.isr |= bit;
  return static_cast<std::uint8_t>(state_.vector_base + line);
}

}  // namespace moonpost::machine
