#include "intro/services.h"

#include <algorithm>

#include "intro/intro.h"

namespace moonpost::intro {

namespace {

constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
constexpr std::uint16_t kDacDataPort = 0x3C9;
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr std::uint16_t kPitControlPort = 0x43;
constexpr std::uint16_t kPitChannel0Port = 0x40;
constexpr std::uint8_t kPitChannel0Square = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr std::uint16_t kKeyboardDataPort = 0x60;
constexpr std::uint16_t kKeyboardControlPort = 0x61;
constexpr std::uint16_t kPicCommandPort = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint8_t kEscMake = 0x01;
constexpr std::uint8_t kKeyboardVector = 0x09;
constexpr std::uint32_t kTickCountAddress = 0x46C;

}  // namespace

void WaitVerticalRetrace(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  const auto status_port = static_cast<std::uint16_t>(intro.services.CrtcBasePort + 6);
  while (m.In(status_port) & kRetraceBit) {
  }
  while (!(m.In(status_port) & kRetraceBit)) {
  }
}

void SetDacEntry(Intro& intro, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::ProgramPc& m = intro.pc;
  m.Out(kDacWriteIndexPort, index);
  m.Out(kDacDataPort, red);
  m.Out(kDacDataPort, green);
  m.Out(kDacDataPort, blue);
}

void EnterGraphicsMode(Intro& intro, const std::uint8_t* palette) {
  pc::ProgramPc& m = intro.pc;
  // The BIOS reads the palette from memory: it lives in the program's data segment.
  const machine::FarPtr table{kProgramDataSegment, 0};
  std::copy(palette, palette + 768, m.Span(table, 768));
  intro.services.PaletteAddress = table;
  machine::Registers r;
  r.ax = 0x0013;
  m.Int(0x10, r);
  r = {};
  r.ax = 0x1012;
  r.bx = 0;
  r.cx = 256;
  r.es = table.segment;
  r.dx = table.offset;
  m.Int(0x10, r);
}

void EnterTextMode(Intro& intro) {
  machine::Registers r;
  r.ax = 0x0003;
  intro.pc.Int(0x10, r);
}

void KeyboardHandler(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  const std::uint8_t code = m.In(kKeyboardDataPort);
  if (code == kEscMake) {
    // Continue at the previous handler with the stack as found: it reads the same scan code,
    // acknowledges the keyboard, signals the end of the interrupt and buffers the key.
    machine::Registers r;
    m.CallFar(intro.services.SavedKeyboardVector, r);
    return;
  }
  const std::uint8_t b = m.In(kKeyboardControlPort);
  m.Out(kKeyboardControlPort, static_cast<std::uint8_t>(b | 0x80));
  m.Out(kKeyboardControlPort, b);
  m.Out(kPicCommandPort, kEndOfInterrupt);
}

void HookKeyboard(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  ServicesState& s = intro.services;
  if (s.KeyboardHandlerAddress.IsNull()) {
    s.KeyboardHandlerAddress =
        m.RegisterRoutine("intro KeyboardHandler", [&intro](machine::Registers&) { KeyboardHandler(intro); });
  }
  if (!s.ExitProcRegistered) {
    // Every end of the program while the handler is installed gives vector 9 back first.
    m.AddExitProc([&intro] {
      if (intro.services.KeyboardHooked) UnhookKeyboard(intro);
    });
    s.ExitProcRegistered = true;
  }
  m.Cli();
  const std::uint32_t entry = std::uint32_t{kKeyboardVector} * 4;
  s.SavedKeyboardVector = machine::FarPtr{m.Read16(machine::FarPtr{0, static_cast<std::uint16_t>(entry + 2)}),
                                          m.Read16(machine::FarPtr{0, static_cast<std::uint16_t>(entry)})};
  m.Write16(machine::FarPtr{0, static_cast<std::uint16_t>(entry)}, s.KeyboardHandlerAddress.offset);
  m.Write16(machine::FarPtr{0, static_cast<std::uint16_t>(entry + 2)}, s.KeyboardHandlerAddress.segment);
  s.KeyboardHooked = true;
  m.Sti();
}

void UnhookKeyboard(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  ServicesState& s = intro.services;
  m.Cli();
  const std::uint32_t entry = std::uint32_t{kKeyboardVector} * 4;
  m.Write16(machine::FarPtr{0, static_cast<std::uint16_t>(entry)}, s.SavedKeyboardVector.offset);
  m.Write16(machine::FarPtr{0, static_cast<std::uint16_t>(entry + 2)}, s.SavedKeyboardVector.segment);
  s.KeyboardHooked = false;
  m.Sti();
}

bool EscapePressed(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  machine::Registers r;
  r.ax = 0x0100;
  m.Int(0x16, r);
  if (r.zero) return false;
  r = {};
  r.ax = 0x0000;
  m.Int(0x16, r);
  return r.ah() == kEscMake;
}

void SetTimerRate(Intro& intro, std::uint16_t divisor) {
  pc::ProgramPc& m = intro.pc;
  m.Out(kPitControlPort, kPitChannel0Square);
  m.Out(kPitChannel0Port, static_cast<std::uint8_t>(divisor & 0xFF));
  m.Out(kPitChannel0Port, static_cast<std::uint8_t>(divisor >> 8));
}

// Both halves are taken with interrupts off (PUSHF, CLI ... POPF), so the timer interrupt
// cannot change the count between them.
std::uint32_t ReadTickClock(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  const bool enabled = m.InterruptsEnabled();
  m.Cli();
  const std::uint16_t low = m.Read16(machine::FarPtr{0, static_cast<std::uint16_t>(kTickCountAddress)});
  const std::uint16_t high = m.Read16(machine::FarPtr{0, static_cast<std::uint16_t>(kTickCountAddress + 2)});
  if (enabled) m.Sti();
  return (std::uint32_t{high} << 16) | low;
}

void ResetTickClock(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  const bool enabled = m.InterruptsEnabled();
  m.Cli();
  m.Write16(machine::FarPtr{0, static_cast<std::uint16_t>(kTickCountAddress)}, 0);
  m.Write16(machine::FarPtr{0, static_cast<std::uint16_t>(kTickCountAddress + 2)}, 0);
  if (enabled) m.Sti();
}

}  // namespace moonpost::intro
