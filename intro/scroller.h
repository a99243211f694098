// The credits scroller: one line of text at a time, centred in the band at rows 100..109,
// fading in from black to bright green, holding, fading out, then making way for the next
// line; after the last line the first comes back.
//
// ScrollPos runs 100 -> 400 -> 100 in steps of 4 (150 calls per line); the line is drawn while
// ScrollPos is at least 160, with TextColour from the green ramp (palette 96..111, 111 black)
// and OverlapColour 16 entries higher (gold) where a glyph pixel falls on a pixel of the logo.
// Glyphs are the capitals A..Z in 12x10 cells of the FontPicture (rows 0..9, letter n at column
// 12n); every other character leaves its cell empty.
//
// Cost: one kScrollerWord per word (two pixels) of a letter's cell, 60 per letter.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assets/advert.h"
#include "pc/program_pc.h"

namespace moonpost::intro {

struct Intro;

struct ScrollerState {
  std::int16_t ScrollPos = 100;      // 100 + a multiple of 4, 100..400
  std::int16_t ScrollVelocity = 4;   // +4 or -4
  std::uint16_t ScrollLine = 0;      // index into ScrollerText
  std::uint8_t TextColour = 0;       // glyph pixel over colour 0
  std::uint8_t OverlapColour = 0;    // glyph pixel over any other colour
  std::uint16_t TextLeft = 0;        // x of the first cell of the line drawn last
};

inline constexpr std::uint16_t kTextRow = 100;  // the band's top row
inline constexpr std::uint16_t kCellWidth = 12;
inline constexpr std::uint16_t kCellHeight = 10;

// The credits of the advert compiled in (assets/advert.h; Moonpost's are 54 lines of 16 or 17
// characters, centred with spaces). A line has up to 26 characters; the advert's build checks
// them. The scroller reads the running intro's advert (Intro::advert), which is this one unless
// the host gave it another.
inline constexpr const std::span<const std::string_view>& ScrollerText = assets::kCreditLines;

// One call per frame while the credits run: moves ScrollPos, changes the line at 100, and from
// ScrollPos 160 on draws the line and widens DirtyBox's columns to it.
void ScrollerStep(Intro& intro);
// Draws `line` centred in the band of the BackBuffer with the current colours; sets TextLeft
// (also for a line that draws nothing). `font` is the FontPicture's 64,000 pixels.
void DrawTextLine(Intro& intro, std::string_view line, const std::uint8_t* font);

}  // namespace moonpost::intro
