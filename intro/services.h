// The intro's display, timer and keyboard services: the only intro code that touches ports,
// BIOS interrupts and the interrupt vectors. Everything else in the intro calls these for the
// hardware; it uses memory, the heap and DOS (console, files, time of day) where its work is
// (docs/pc.md, "The intro's boundary").
//
//   WaitVerticalRetrace   poll the input status port (CrtcBasePort + 6) for the next retrace
//   SetDacEntry           one colour through ports 3C8h/3C9h
//   EnterGraphicsMode     INT 10h mode 13h, then the 256-entry palette with AX = 1012h
//   EnterTextMode         INT 10h mode 03h (default colours)
//   HookKeyboard          vector 9 := KeyboardHandler (only Esc reaches the BIOS from then on)
//   UnhookKeyboard        vector 9 := the saved handler
//   EscapePressed         INT 16h: takes one key, true when it was Esc
//   SetTimerRate          PIT channel 0 divisor (0 = 65,536)
//   ReadTickClock         the BIOS tick count as one whole value; ResetTickClock sets it to 0
#pragma once

#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::intro {

struct Intro;

struct ServicesState {
  std::uint16_t CrtcBasePort = 0x3D4;
  machine::FarPtr SavedKeyboardVector{};   // written only by HookKeyboard
  machine::FarPtr KeyboardHandlerAddress{};
  bool KeyboardHooked = false;
  bool ExitProcRegistered = false;
  machine::FarPtr PaletteAddress{};        // the display palette's copy in the program's data
};

// Where the program image keeps data the BIOS must read from memory (the display palette).
inline constexpr std::uint16_t kProgramDataSegment = 0x0E00;

void WaitVerticalRetrace(Intro& intro);
void SetDacEntry(Intro& intro, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// `palette` is 768 bytes of 6-bit red, green, blue.
void EnterGraphicsMode(Intro& intro, const std::uint8_t* palette);
void EnterTextMode(Intro& intro);
void HookKeyboard(Intro& intro);
void UnhookKeyboard(Intro& intro);
void KeyboardHandler(Intro& intro);
bool EscapePressed(Intro& intro);
void SetTimerRate(Intro& intro, std::uint16_t divisor);
std::uint32_t ReadTickClock(Intro& intro);
void ResetTickClock(Intro& intro);

}  // namespace moonpost::intro
