// The back buffer and the dirty rectangles: every frame is composed off screen and only the
// part of the screen that can have changed is copied to video memory.
//
//   BackBuffer       64,000 bytes in the machine's heap with the layout of video memory
//                    (offset y * 320 + x); the run sequence allocates it, StartBackBuffer clears it
//   NormaliseRect    a rectangle -> a block of whole 32-bit words inside rows 32..171, always
//                    taking in the credits band (rows 100..118)
//   ClearRect        zeroes a block of the BackBuffer
//   PresentRect      copies a block of the BackBuffer to video memory (A000:0000), no retrace wait
//   WidenDirtyBox    DirtyBox grows to take in this frame's QuadBox, with a margin of 3
//   StartBackBuffer  the show's first picture: video memory and BackBuffer cleared, backdrop shown
//
// Both frames are handled as one array of 64,000 bytes, so a run that passes column 319 goes on
// in the first columns of the next row; no block reaches past byte 55,045.
#pragma once

#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::intro {

struct Intro;

// A screen rectangle; used for QuadBox and DirtyBox. Values outside the screen are allowed.
struct Rect {
  std::int16_t MinX = 0;
  std::int16_t MinY = 0;
  std::int16_t MaxX = 0;
  std::int16_t MaxY = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// The block of whole 32-bit words that a rectangle becomes.
struct RectBlock {
  std::uint16_t Start = 0;   // byte offset of the first byte, top * 320 + left
  std::uint16_t Dwords = 0;  // 32-bit words per row's run
  std::uint16_t Rows = 0;
  std::int16_t Skip = 0;     // 320 - 4 * Dwords: from the end of one run to the start of the next
  friend constexpr bool operator==(const RectBlock&, const RectBlock&) = default;
};

inline constexpr Rect kStartDirtyBox{10, 30, 300, 165};

struct BackBufferState {
  machine::FarPtr BackBuffer{};    // 64,000 bytes from machine.GetMem, allocated by the run sequence
  Rect DirtyBox = kStartDirtyBox;  // carried from one frame to the next
};

inline constexpr std::uint16_t kScreenWidth = 320;
inline constexpr std::uint16_t kScreenHeight = 200;
inline constexpr std::uint32_t kFrameBytes = 64000;
inline constexpr machine::FarPtr kVideoMemory{machine::kVideoSegment, 0};
// The margin DirtyBox keeps around the sides of QuadBox that grow it.
inline constexpr std::int16_t kDirtyMargin = 3;

RectBlock NormaliseRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void ClearRect(Intro& intro, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void PresentRect(Intro& intro, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
// DirtyBox := DirtyBox widened side by side to cover QuadBox (margin 3 on the sides that move).
void WidenDirtyBox(Intro& intro);
// Before the first frame: video memory and the BackBuffer set to 0, the BackgroundPicture's
// pixels copied to the screen, DirtyBox at its starting value.
void StartBackBuffer(Intro& intro);

// The BackBuffer's 64,000 bytes as host memory, checked once (no time is charged). Throws a
// MachineError when the run sequence has not allocated it.
std::uint8_t* BackBufferBytes(Intro& intro);

}  // namespace moonpost::intro
