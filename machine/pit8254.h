// Intel 8254 programmable interval timer, channel 0 (the system timer on line 0).
//
// Ports: 40h (channel 0 count: low byte then high byte, or a latched count when read),
//        43h (control word; 36h = channel 0, low/high byte, mode 3, binary; 00h = latch count).
// Modelled: channel 0 in modes 2 and 3 as a rate generator: the output raises line 0 of the
//   interrupt controller once per period of `divisor` input clocks at 1,193,182 Hz (divisor 0
//   stands for 65,536). A new count takes effect at once. Periods are computed from absolute
//   clock times with the remainder carried, so the rate never drifts. The count read back is
//   derived from the time since the period started.
// Not modelled: channels 1 and 2 (the speaker), BCD counting, one-shot modes, gate inputs.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/scheduler.h"

namespace moonpost::machine {

class Pit8254 {
 public:
  static constexpr std::uint16_t kChannel0Port = 0x40;
  static constexpr std::uint16_t kControlPort = 0x43;
  static constexpr std::uint32_t kInputHz = 1'193'182;

  Pit8254(Scheduler& scheduler, std::uint64_t cpu_hz, std::function<void()> raise_line0);

  void Reset();  // divisor 65,536, counting from now
  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

  // Divisor in force (1..65536).
  std::uint32_t divisor() const { return state_.divisor; }
  std::uint64_t periods() const { return state_.periods; }

 private:
  void Start(std::uint32_t divisor);
  void OnPeriod(Cycles late);
  std::uint16_t CurrentCount() const;

  Scheduler& scheduler_;
  std::uint64_t cpu_hz_;
  std::function<void()> raise_line0_;
  struct State {
    std::uint32_t divisor = 65536;
    std::uint16_t pending_count = 0;  // low byte written, high byte awaited
    bool write_high = false;
    bool read_high = false;
    bool latched = false;
    std::uint16_t latch = 0;
    Cycles period_start = 0;       // when the current period began
    std::uint64_t remainder = 0;   // carried fraction of a cycle, in 1/kInputHz
    std::uint64_t periods = 0;     // periods completed since power-on
  };
  State state_;
};

}  // namespace moonpost::machine
