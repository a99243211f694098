#include "intro/scroller.h"

#include <algorithm>

#include "assets/pictures.h"
#include "intro/intro.h"
#include "intro/work.h"

namespace moonpost::intro {

namespace {

constexpr std::int16_t kLowestPos = 100, kHighestPos = 400;
constexpr std::int16_t kFirstDrawnPos = 160;  // below this the line is not drawn at all
constexpr std::int16_t kBrightestPos = 310;   // from here on the colour stays the brightest
constexpr std::uint8_t kBlackText = 111;      // ramp 96 (bright green) .. 111 (black)
constexpr std::uint8_t kOverlapOffset = 16;   // gold ramp 112..127
constexpr std::uint16_t kRowBytes = 320;
constexpr std::uint16_t kPairsPerCell = 6;    // a 12-pixel cell is handled as 6 words

}  // namespace

void DrawTextLine(Intro& intro, std::string_view line, const std::uint8_t* font) {
  ScrollerState& s = intro.scroller;
  const auto length = static_cast<std::uint16_t>(line.size());
  s.TextLeft = static_cast<std::uint16_t>(160 - (kCellWidth * length) / 2);

  pc::ProgramPc& m = intro.pc;
  std::uint8_t* band = BackBufferBytes(intro) + std::size_t{kTextRow} * kRowBytes;
  const std::uint8_t text = s.TextColour;
  const std::uint8_t overlap = s.OverlapColour;
  std::uint32_t words = 0;

  for (std::uint16_t i = 0; i < length; ++i) {
    const char c = line[i];
    if (c < 'A' || c > 'Z') continue;  // an empty cell costs only this test
    const std::uint16_t cell_left = static_cast<std::uint16_t>(s.TextLeft + i * kCellWidth);
    // Lines of up to 26 characters fit on the screen; a cell of a longer line that would lie
    // outside columns 0..319 is left out rather than written beside the band.
    if (cell_left + kCellWidth > kRowBytes) continue;
    const std::uint8_t* glyph = font + (c - 'A') * kCellWidth;
    std::uint8_t* cell = band + cell_left;
    for (std::uint16_t r = 0; r < kCellHeight; ++r) {
      const std::uint8_t* ink = glyph + r * kRowBytes;
      std::uint8_t* pixel = cell + r * kRowBytes;
      // Pixel pairs, read and written as one word: ink over 0 takes the text colour, ink over
      // anything else the overlap colour, no ink leaves the pixel as it is.
      for (std::uint16_t k = 0; k < kPairsPerCell * 2; k += 2) {
        const std::uint8_t a = pixel[k], b = pixel[k + 1];
        pixel[k] = ink[k] == 0 ? a : (a == 0 ? text : overlap);
        pixel[k + 1] = ink[k + 1] == 0 ? b : (b == 0 ? text : overlap);
      }
    }
    words += kCellHeight * kPairsPerCell;
  }
  if (words != 0) m.Charge(kScrollerWord, words);
}

void ScrollerStep(Intro& intro) {
  ScrollerState& s = intro.scroller;
  s.ScrollPos = static_cast<std::int16_t>(s.ScrollPos + s.ScrollVelocity);
  if (s.ScrollPos == kLowestPos || s.ScrollPos == kHighestPos) {
    s.ScrollVelocity = static_cast<std::int16_t>(-s.ScrollVelocity);
  }
  if (s.ScrollPos == kLowestPos) {
    ++s.ScrollLine;
    if (s.ScrollLine >= intro.advert.credit_lines.size()) s.ScrollLine = 0;
  }
  if (s.ScrollPos < kFirstDrawnPos) return;

  const std::int16_t p = std::min(s.ScrollPos, kBrightestPos);
  s.TextColour = static_cast<std::uint8_t>(kBlackText - (p - kFirstDrawnPos) / 10);
  // Quirk: the second step of the fade is skipped (110 becomes 109), so the line brightens by
  // two steps at 170; the ramp would otherwise be one step per 10 positions throughout.
  if (s.TextColour == kBlackText - 1) s.TextColour = kBlackText - 2;
  s.OverlapColour = static_cast<std::uint8_t>(s.TextColour + kOverlapOffset);

  const std::uint8_t* font = intro.run.FontPixels;
  if (font == nullptr) font = intro.advert.font->data() + assets::kPaletteBytes;
  const std::string_view line = intro.advert.credit_lines[s.ScrollLine];
  DrawTextLine(intro, line, font);

  // The columns of the line; the band's rows are inside every block already.
  Rect& dirty = intro.back.DirtyBox;
  const std::int32_t left = s.TextLeft;
  const std::int32_t right = left + kCellWidth * static_cast<std::int32_t>(line.size());
  if (dirty.MinX > left) dirty.MinX = static_cast<std::int16_t>(left);
  if (dirty.MaxX < right) dirty.MaxX = static_cast<std::int16_t>(right);
}

}  // namespace moonpost::intro
