#include "intro/back_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "assets/pictures.h"
#include "intro/intro.h"

namespace moonpost::intro {

namespace {

// The area a block may cover: columns 1..318 (plus the word rounding) and rows 32..168 (plus 3).
constexpr std::int16_t kLeftLimit = 1, kRightLimit = 318;
constexpr std::int16_t kTopLimit = 32, kBottomLimit = 168;
// Every block takes in the credits band, rows 100..118 (bottom 115 plus the 3 extra rows).
constexpr std::int16_t kBandTop = 100, kBandBottom = 115;

std::int16_t Clamp(std::int16_t v, std::int16_t low, std::int16_t high) {
  if (v > high) v = high;
  if (v < low) v = low;
  return v;
}

}  // namespace

RectBlock NormaliseRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  x1 = Clamp(x1, kLeftLimit, kRightLimit);
  x2 = Clamp(x2, kLeftLimit, kRightLimit);
  y1 = Clamp(y1, kTopLimit, kBottomLimit);
  y2 = Clamp(y2, kTopLimit, kBottomLimit);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const std::int16_t left = x1, right = x2;
  std::int16_t top = y1, bottom = y2;
  if (top > kBandTop) top = kBandTop;
  if (bottom < kBandBottom) bottom = kBandBottom;

  // Quirk: runs are whole words from column `left`, so the widest one (324 bytes) passes
  // column 319 and covers columns 0..4 of the next row; the run of row 171 so reaches the first
  // pixels of row 172, the lower stripe's top row, which a present then paints black.
  RectBlock block;
  block.Start = static_cast<std::uint16_t>(top * kScreenWidth + left);
  block.Rows = static_cast<std::uint16_t>(bottom - top + 4);
  block.Dwords = static_cast<std::uint16_t>((right - left) / 4 + 2);
  block.Skip = static_cast<std::int16_t>(kScreenWidth - 4 * block.Dwords);
  return block;
}

std::uint8_t* BackBufferBytes(Intro& intro) {
  const machine::FarPtr buffer = intro.back.BackBuffer;
  if (buffer.IsNull()) throw machine::MachineError("the back buffer is used before it was allocated");
  return intro.pc.At(buffer, kFrameBytes);
}

void ClearRect(Intro& intro, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  const RectBlock block = NormaliseRect(x1, y1, x2, y2);
  pc::ProgramPc& m = intro.pc;
  BackBufferBytes(intro);  // allocated?
  const std::size_t run_bytes = std::size_t{block.Dwords} * 4;
  const std::uint16_t pitch = static_cast<std::uint16_t>(run_bytes + block.Skip);  // always 320
  std::uint16_t pos = block.Start;
  // One run per row, charged as it is written (REP STOSD).
  for (std::uint16_t row = 0; row < block.Rows; ++row) {
    std::memset(m.Span(intro.back.BackBuffer + pos, run_bytes, machine::Work::kFillByte), 0, run_bytes);
    pos = static_cast<std::uint16_t>(pos + pitch);
  }
}

void PresentRect(Intro& intro, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  const RectBlock block = NormaliseRect(x1, y1, x2, y2);
  pc::ProgramPc& m = intro.pc;
  const std::uint8_t* back = BackBufferBytes(intro);
  const std::size_t run_bytes = std::size_t{block.Dwords} * 4;
  const std::uint16_t pitch = static_cast<std::uint16_t>(run_bytes + block.Skip);
  std::uint16_t pos = block.Start;
  // Row by row, so that a display frame scanned out during the copy sees the rows copied so far
  // (the copy does not wait for the retrace and can tear, as on the real card). Charged as
  // video memory writes.
  for (std::uint16_t row = 0; row < block.Rows; ++row) {
    std::memcpy(m.Span(kVideoMemory + pos, run_bytes, machine::Work::kCopyByte), back + pos, run_bytes);
    pos = static_cast<std::uint16_t>(pos + pitch);
  }
}

void WidenDirtyBox(Intro& intro) {
  Rect& dirty = intro.back.DirtyBox;
  const Rect& quad = intro.quad.QuadBox;
  // Each side on its own; a side that the quad does not pass keeps its value, with no margin.
  if (quad.MinX < dirty.MinX) dirty.MinX = static_cast<std::int16_t>(quad.MinX - kDirtyMargin);
  if (quad.MinY < dirty.MinY) dirty.MinY = static_cast<std::int16_t>(quad.MinY - kDirtyMargin);
  if (quad.MaxX > dirty.MaxX) dirty.MaxX = static_cast<std::int16_t>(quad.MaxX + kDirtyMargin);
  if (quad.MaxY > dirty.MaxY) dirty.MaxY = static_cast<std::int16_t>(quad.MaxY + kDirtyMargin);
}

void StartBackBuffer(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  const std::uint8_t* background = intro.run.BackgroundPixels;
  if (background == nullptr) background = intro.advert.background->data() + assets::kPaletteBytes;
  BackBufferBytes(intro);  // allocated?
  std::memset(m.Span(kVideoMemory, kFrameBytes, machine::Work::kFillByte), 0, kFrameBytes);
  std::memset(m.Span(intro.back.BackBuffer, kFrameBytes, machine::Work::kFillByte), 0, kFrameBytes);
  std::memcpy(m.Span(kVideoMemory, kFrameBytes, machine::Work::kCopyByte), background, kFrameBytes);
  intro.back.DirtyBox = kStartDirtyBox;
}

}  // namespace moonpost::intro
