// The keyboard and its controller (8042), as the program sees them.
//
// Ports: 60h (read: the scan code in the output buffer), 64h (read: status, bit 0 = output
//        buffer full), 61h (system control port B; bit 7 pulsed high then low acknowledges
//        the keyboard on PC/XT-style handlers).
// Modelled: scan code set 1 bytes (make, break = make | 80h, E0h prefixes) queued by the host;
//   one byte at a time enters the output buffer and raises line 1; reading port 60h empties the
//   buffer (the byte stays readable, so a handler that chains to the BIOS lets it read the same
//   code) and the next queued byte follows after a short transfer time.
// Not modelled: commands to the keyboard or controller (LEDs, typematic rate), the mouse port.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "machine/scheduler.h"

namespace moonpost::machine {

class Keyboard {
 public:
  static constexpr std::uint16_t kDataPort = 0x60;
  static constexpr std::uint16_t kControlPort = 0x61;
  static constexpr std::uint16_t kStatusPort = 0x64;

  Keyboard(Scheduler& scheduler, std::uint64_t cpu_hz, std::function<void()> raise_line1);

  void Reset();
  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

  // Host side: queue scan code bytes as the keyboard sends them.
  void Send(std::uint8_t byte);
  void Press(std::uint8_t make_code) { Send(make_code); }
  void Release(std::uint8_t make_code) { Send(static_cast<std::uint8_t>(make_code | 0x80)); }
  bool Idle() const { return state_.queue.empty() && !state_.output_full; }
  std::uint32_t acknowledges() const { return state_.acknowledges; }

 private:
  void ScheduleNext();
  void OnByteReady(Cycles late);

  Scheduler& scheduler_;
  Cycles transfer_cycles_;
  std::function<void()> raise_line1_;
  struct State {
    std::deque<std::uint8_t> queue;  // bytes the keyboard has not sent yet
    std::uint8_t output = 0;         // output buffer (port 60h)
    bool output_full = false;
    std::uint8_t port_b = 0;         // last value written to port 61h
    std::uint32_t acknowledges = 0;  // bit 7 pulses seen on port 61h
  };
  State state_;
};

}  // namespace moonpost::machine
