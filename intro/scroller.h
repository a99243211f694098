// The credits scroller: one line of text at a time, centred in the band at rows 100..109,
// fading in from black to bright green, holding, fading out, then making way for the next
// line; after the last of the 54 lines the first comes back.
//
// ScrollPos runs 100 -> 400 -> 100 in steps of 4 (150 calls per line); the line is drawn while
// ScrollPos is at least 160, with TextColour from the green ramp (palette 96..111, 111 black)
// and OverlapColour 16 entries higher (gold) where a glyph pixel falls on a pixel of the logo.
// Glyphs are the capitals A..Z in 12x10 cells of the FontPicture (rows 0..9, letter n at column
// 12n); every other character leaves its cell empty.
//
// Cost: one kScrollerWord per word (two pixels) of a letter's cell, 60 per letter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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
inline constexpr std::uint16_t kScrollerLineCount = 54;

// The credits of this Moonpost advert. Lines of 16 or 17 characters, centred with spaces.
inline constexpr std::array<std::string_view, kScrollerLineCount> ScrollerText = {
    "     ZEPHYR     ",   //  0 the coder
    "    PRESENTS    ",   //  1
    "AN EMBERCAT CREW",   //  2 the group that made the show (the backdrop's lettering)
    "   PRODUCTION   ",   //  3
    "     CALLED     ",   //  4
    "  LUNAR BEACON  ",   //  5 the title of this production
    " CALL MOONPOST  ",   //  6
    " YOU WILL MEET  ",   //  7
    "     CODERS     ",   //  8
    "  GFX ARTISTS   ",   //  9
    "   MUSICIANS    ",   // 10
    " YOU WILL FIND  ",   // 11
    "    SOURCES     ",   // 12
    "      GFX       ",   // 13
    "   MOD FILES    ",   // 14
    "     HELP       ",   // 15
    "     INFOS      ",   // 16
    "                ",   // 17 a pause: draws nothing
    "    CREDIZ      ",   // 18
    "     CODE       ",   // 19
    "     ZEPHYR     ",   // 20 the coder
    "  MOD ROUTINES  ",   // 21
    "    DRYFROST    ",   // 22 the author of the music routines
    "     GFX        ",   // 23
    "  CINNABAR MOTH  ",  // 24 the graphics artist
    "    MOD FILE    ",   // 25
    "   SALTWIRE OF  ",   // 26 the musician
    "   NIGHT LOOM   ",   // 27 the musician's group
    "     THANX      ",   // 28
    "   GREETINGS    ",   // 29
    "  VELVET ORBIT  ",   // 30..46 the greetings
    "   QUILLWORKS   ",
    "  TIN CATHEDRAL ",
    "    ASHGROVE    ",
    "   NEON HERON   ",
    "    DUSKMILL    ",
    "  PAPER COMET   ",
    "  KOBALT WHEEL  ",
    "    MIREFOX     ",
    " THE GLASS ANTS ",
    "  STORMLANTERN  ",
    "  OCHRE DELTA   ",
    "   BYTEHOLLOW   ",
    "   RUSTLIGHT    ",
    "  CALDERA KIDS  ",
    "  PEWTER OWLS   ",
    "  ALL CALLERS   ",
    " WATCH OUT FOR  ",   // 47
    "  THE SILENT    ",   // 48, 49 the makers' coming production
    "   LIGHTHOUSE   ",
    "   LOOPWRIGHT   ",   // 50 the makers' coming player and editor
    "  THE ULTIMATE  ",   // 51
    "PLAYER AND EDITOR",  // 52
    "   RESTARTING    ",  // 53
};

// One call per frame while the credits run: moves ScrollPos, changes the line at 100, and from
// ScrollPos 160 on draws the line and widens DirtyBox's columns to it.
void ScrollerStep(Intro& intro);
// Draws `line` centred in the band of the BackBuffer with the current colours; sets TextLeft
// (also for a line that draws nothing). `font` is the FontPicture's 64,000 pixels.
void DrawTextLine(Intro& intro, std::string_view line, const std::uint8_t* font);

}  // namespace moonpost::intro
