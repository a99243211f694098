// The BIOS of the virtual PC: its data area and the interrupt handlers it installs at boot.
//
// Vectors: 08h timer (counts the doubleword at 0040:006C, sets it back to 0 at its midnight
//   value 1,573,040 and sets the midnight flag at 0040:0070, then end of interrupt),
//   09h keyboard (reads port 60h, keeps the shift states at 0040:0017, puts key words into the
//   16-word circular buffer at 0040:001E with head 0040:001A and tail 0040:001C (15 keys; a key
//   that finds it full is lost), acknowledges through port 61h and signals end of interrupt;
//   enhanced keys after E0h are stored with character E0h (keypad Enter and / with scan code
//   E0h), the fake shifts E0 2A / E0 AA are ignored, the Pause sequence E1 1D 45 is
//   swallowed, 00h and FFh (overrun) are dropped), 10h video (AH=00h set mode 03h/13h,
//   AH=0Fh get mode, AX=1010h/1012h/1015h/1017h DAC registers), 16h keyboard (AH=00h/10h wait
//   and take a key, AH=01h/11h peek with the zero flag, AH=02h shift states; AH=00h/01h give
//   enhanced keys as the old keyboard had them, character 00h, AH=10h/11h keep E0h), 2Fh multiplex
//   (nothing installed: AL stays 0), and for every other vector a routine that returns at once;
//   lines 2..7 without a handler get a routine that signals end of interrupt.
// Data area: 0040:0063 = 3D4h (colour CRT controller), 0040:0049 video mode.
// Not modelled: Ctrl-Alt-Del (no reboot), Ctrl-Break and Pause handling, the typematic
//   repeat (the host sends repeated makes), INT 1Ch user tick hook calls, the AT slave lines,
//   the keypad's digits under Num Lock (keypad keys give their cursor-key words), the Alt
//   keypad entry, the keys-held flags at 0040:0018, the beep on a full buffer.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/types.h"

namespace moonpost::pc {

class Bios {
 public:
  static constexpr std::uint32_t kTickCountAddress = 0x46C;
  static constexpr std::uint32_t kMidnightFlagAddress = 0x470;
  static constexpr std::uint32_t kTicksPerDay = 1'573'040;  // 0x1800B0
  static constexpr std::uint32_t kCrtcPortAddress = 0x463;
  static constexpr std::uint32_t kShiftFlagsAddress = 0x417;
  static constexpr std::uint32_t kKeyHeadAddress = 0x41A;
  static constexpr std::uint32_t kKeyTailAddress = 0x41C;
  static constexpr std::uint16_t kKeyBufferStart = 0x1E;  // offsets in segment 0040h
  static constexpr std::uint16_t kKeyBufferEnd = 0x3E;

  explicit Bios(Machine& machine) : machine_(machine) {}
  // Fills the data area and the vector table; starts the timer at 18.2 Hz.
  void Boot(std::uint32_t seconds_since_midnight);

  // The tick count at 0040:006C (read without charge, for tests and hosts).
  std::uint32_t TickCount() const;
  // The key words waiting in the buffer, oldest first (for tests and hosts).
  std::size_t KeysWaiting() const;
  // The BIOS routines' addresses, as installed at boot.
  FarPtr timer_handler() const { return timer_handler_; }
  FarPtr keyboard_handler() const { return keyboard_handler_; }

 private:
  void Timer(Registers& r);
  void KeyboardInterrupt(Registers& r);
  void Video(Registers& r);
  void KeyboardService(Registers& r);
  bool PushKey(std::uint16_t word);
  std::optional<std::uint16_t> PeekKey() const;
  std::uint16_t PopKey();

  Machine& machine_;
  FarPtr timer_handler_{};
  FarPtr keyboard_handler_{};
  bool e0_prefix_ = false;    // the last byte was E0h: the next one is an enhanced key
  int pause_bytes_left_ = 0;  // bytes of the Pause key's E1h sequence still to swallow
};

}  // namespace moonpost::pc
