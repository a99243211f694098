// Intel 8254 programmable interval timer, channel 0 (the system timer on line 0).
//
// Ports: 40h (channel 0 count, written and read in the access mode of the last control word:
//        low byte only, high byte only, or low then high; a latched count when one is held),
//        43h (control word: bits 7-6 channel, 5-4 access mode (00 = latch the count), 3-1
//        mode, 0 BCD; 36h = channel 0, low then high byte, mode 3, binary).
// Modelled: channel 0 in modes 2 (rate generator) and 3 (square wave), binary counting. The
//   output raises line 0 of the interrupt controller once per period of `divisor` input clocks
//   at 1,193,182 Hz (a count of 0 stands for 65,536). A control word stops the counter until
//   its new count is written; the count then starts at once. A count written without a
//   control word (while counting) takes over at the end of the running period. Periods are
//   computed from absolute clock times with the remainder carried, so the rate never drifts.
//   The count read back is derived from the time since the period started: it falls by one
//   per input clock in mode 2 and by two, twice a period, in mode 3. A latch command holds
//   the count until it has been read out; further latch commands meanwhile are ignored.
// Not modelled: channels 1 and 2 (the speaker), BCD counting, the one-shot modes 0, 1, 4, 5
//   (treated as mode 2), gate inputs, the read-back command, reading the output pin.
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

  void Reset();  // mode 3, divisor 65,536, counting from now
  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

  // Divisor in force (1..65536).
  std::uint32_t divisor() const { return state_.divisor; }
  // Periods completed since power-on.
  std::uint64_t periods() const { return state_.periods; }
  // False from a control word until its count has been written.
  bool counting() const { return state_.counting; }

 private:
  enum class Access : std::uint8_t { kLatch = 0, kLowByte = 1, kHighByte = 2, kLowThenHigh = 3 };

  void Start(std::uint32_t divisor);
  void CountWritten(std::uint32_t count);
  void OnPeriod(Cycles late);
  std::uint16_t CurrentCount() const;

  Scheduler& scheduler_;
  std::uint64_t cpu_hz_;
  std::function<void()> raise_line0_;
  struct State {
    std::uint32_t divisor = 65536;
    std::uint8_t mode = 3;             // 2 rate generator, 3 square wave
    Access access = Access::kLowThenHigh;
    bool counting = false;
    std::uint32_t reload = 0;          // count written while counting: next period's divisor
    std::uint8_t low_written = 0;      // low byte written, high byte awaited
    bool write_high = false;
    bool read_high = false;
    bool latched = false;
    std::uint16_t latch = 0;
    Cycles period_start = 0;           // when the current period began
    std::uint64_t remainder = 0;       // carried fraction of a cycle, in 1/kInputHz
    std::uint64_t periods = 0;         // periods completed since power-on
  };
  State state_;
};

}  // namespace moonpost::machine
