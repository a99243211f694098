/*
 * Tests the credits scroller on a prepared show. ScrollerStep moves the scroll position by its
 * velocity and picks the text and overlap colours from the new position. It moves on to the next
 * line when a line's run ends, and it draws only from position 160 up, widening the back buffer's
 * DirtyBox to the line's columns. DrawTextLine centres a line of 12-pixel cells on x 160 and inks
 * rows 100..109 from a glyph sheet. The text checks guard the lines themselves, since any
 * character but a capital or a space draws nothing.
 */
#include "intro/scroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "intro/intro.h"
#include "intro/work.h"
#include "show_fixture.h"

namespace moonpost::intro {
namespace {

using testing::MakeTexture;
using testing::Show;

// Fill value that no test draws, so any pixel the drawing should leave alone is found still
// holding it.
constexpr std::uint8_t kUntouched = 0xEE;

// A glyph sheet whose every letter cell is solid ink (255: any non-zero value is ink) in rows
// 0..9, except B, which is empty; everything else in the sheet is ink too, so that a cell
// drawn from the wrong place shows.
std::vector<std::uint8_t> SolidFont() {
  // Cells are 12 pixels wide and laid out by letter from x 0, so B's cell is x 12..23; only rows
  // 0..9 of that cell are blank.
  return MakeTexture([](int x, int y) { return (y < 10 && x >= 12 && x < 24) ? 0 : 255; });
}

// Checks all 64000 back-buffer pixels and returns at the first that differs.
bool WholeBufferIs(Show& show, std::uint8_t value) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (show.BackPixel(x, y) != value) return false;
    }
  }
  return true;
}

// Anything but capitals and spaces would silently leave a blank cell on screen.
TEST(ScrollerText, LinesAreCentredCapitals) {
  for (std::string_view line : ScrollerText) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    const std::size_t last = line.find_last_not_of(' ');
    // These are the blank columns on either side of the text; the next line subtracts the smaller
    // from the larger because both are unsigned.
    const std::size_t left = first, right = line.size() - 1 - last;
    EXPECT_LE(left > right ? left - right : right - left, 3u) << "'" << line << "' is off centre";
    for (char c : line) EXPECT_TRUE(c == ' ' || (c >= 'A' && c <= 'Z')) << "'" << line << "'";
  }
}

struct ColourCase {
  std::int16_t pos;
  std::uint8_t text, overlap;
};

TEST(ScrollerStep, ColoursByPosition) {
  // In every case the overlap colour is the text colour plus 16. Both fall in steps as the
  // position rises, from 111 at 160 and 168 down to 96 at 312 and beyond.
  const ColourCase cases[] = {
      {160, 111, 127}, {168, 111, 127}, {172, 109, 125}, {188, 109, 125}, {192, 108, 124},
      {200, 107, 123}, {300, 97, 113},  {308, 97, 113},  {312, 96, 112},  {400, 96, 112},
  };
  for (const ColourCase& c : cases) {
    Show show;
    // Starts 4 short of the case so that one step at velocity 4 lands on it; the colours come from
    // the new position.
    show.intro.scroller.ScrollPos = static_cast<std::int16_t>(c.pos - 4);
    show.intro.scroller.ScrollVelocity = 4;
    ScrollerStep(show.intro);
    EXPECT_EQ(show.intro.scroller.ScrollPos, c.pos);
    EXPECT_EQ(show.intro.scroller.TextColour, c.text) << c.pos;
    EXPECT_EQ(show.intro.scroller.OverlapColour, c.overlap) << c.pos;
  }
}

TEST(ScrollerStep, ALineLasts150CallsAndIsDrawnIn121OfThem) {
  Show show;
  std::vector<int> drawn_calls;
  // From ScrollPos 100 at velocity 4, call 15 reaches 100 + 15 × 4 = 160, the first drawn
  // position. The line stays 0 through call 149 and becomes 1 on call 150, with position and
  // velocity back at their starting values.
  for (int call = 1; call <= 150; ++call) {
    // MinX 200 above MaxX 100 is an empty box, so any draw that widens it brings MinX below 200
    // and marks the call as drawn.
    show.intro.back.DirtyBox = Rect{200, 0, 100, 0};  // any drawing widens it
    ScrollerStep(show.intro);
    if (show.intro.back.DirtyBox.MinX != 200) drawn_calls.push_back(call);
    if (call < 150) {
      EXPECT_EQ(show.intro.scroller.ScrollLine, 0) << call;
    }
  }
  ASSERT_EQ(drawn_calls.size(), 121u);
  EXPECT_EQ(drawn_calls.front(), 15);
  EXPECT_EQ(drawn_calls.back(), 135);
  EXPECT_EQ(show.intro.scroller.ScrollPos, 100);
  EXPECT_EQ(show.intro.scroller.ScrollVelocity, 4);
  EXPECT_EQ(show.intro.scroller.ScrollLine, 1);
}

TEST(ScrollerStep, AfterTheLastLineTheFirstComesBack) {
  Show show;
  show.intro.scroller.ScrollLine = 53;
  show.intro.scroller.ScrollPos = 104;
  show.intro.scroller.ScrollVelocity = -4;
  ScrollerStep(show.intro);
  EXPECT_EQ(show.intro.scroller.ScrollLine, 0);
  EXPECT_EQ(show.intro.scroller.ScrollPos, 100);
  EXPECT_EQ(show.intro.scroller.ScrollVelocity, 4);
}

struct WidthCase {
  std::uint16_t line;
  std::uint16_t left;
  std::int16_t right;
};

TEST(ScrollerStep, DirtyBoxTakesInTheLineColumns) {
  // TextLeft is 160 less half the line's width at 12 pixels a character: 160 − 16 × 6 = 64 and 160
  // − 17 × 6 = 58. The right edge is exclusive, 64 + 192 = 256.
  const WidthCase cases[] = {
      {0, 64, 256},   // 16 characters: x 64..255
      {17, 64, 256},  // all spaces: nothing drawn, columns still taken in
      {24, 58, 262},  // 17 characters: x 58..261
      {52, 58, 262},
  };
  for (const WidthCase& c : cases) {
    Show show;
    show.FillBack(0);
    show.intro.scroller.ScrollLine = c.line;
    // 196 is past 160, so the step draws. The box's columns 150..170 lie inside the line's and are
    // replaced, while its rows 60..140 stay.
    show.intro.scroller.ScrollPos = 196;
    show.intro.back.DirtyBox = Rect{150, 60, 170, 140};
    ScrollerStep(show.intro);
    EXPECT_EQ(show.intro.scroller.TextLeft, c.left) << c.line;
    EXPECT_EQ(show.intro.back.DirtyBox, (Rect{static_cast<std::int16_t>(c.left), 60, c.right, 140})) << c.line;
    // A box that is wider already keeps its columns.
    show.intro.back.DirtyBox = Rect{10, 30, 300, 165};
    // The first step moved the position on, so it is set back to 196 to draw again.
    show.intro.scroller.ScrollPos = 196;
    ScrollerStep(show.intro);
    EXPECT_EQ(show.intro.back.DirtyBox, (Rect{10, 30, 300, 165})) << c.line;
  }
}

TEST(ScrollerStep, TheAllSpaceLineDrawsNothing) {
  Show show;
  show.FillBack(0);
  show.intro.scroller.ScrollLine = 17;
  show.intro.scroller.ScrollPos = 296;
  ScrollerStep(show.intro);
  EXPECT_TRUE(WholeBufferIs(show, 0));
}

TEST(ScrollerStep, BelowPosition160NothingIsDrawnAndDirtyBoxIsLeftAlone) {
  Show show;
  show.FillBack(0);
  // 152 + 4 = 156 is still below 160, so the step moves the position but draws nothing.
  show.intro.scroller.ScrollPos = 152;
  show.intro.back.DirtyBox = Rect{150, 60, 170, 140};
  ScrollerStep(show.intro);
  EXPECT_EQ(show.intro.scroller.ScrollPos, 156);
  EXPECT_EQ(show.intro.back.DirtyBox, (Rect{150, 60, 170, 140}));
  EXPECT_TRUE(WholeBufferIs(show, 0));
}

TEST(DrawTextLine, InkTakesTheTextColourOverZeroAndTheOverlapColourOverTheLogo) {
  Show show;
  const auto font = SolidFont();
  show.FillBack(0);
  show.intro.scroller.TextColour = 100;
  show.intro.scroller.OverlapColour = 116;
  // "AB": TextLeft 148; A's cell is x 148..159, B's (no ink) 160..171.
  show.BackPixel(150, 100) = 0;
  show.BackPixel(151, 100) = 23;  // a logo texel
  show.BackPixel(160, 100) = 5;
  DrawTextLine(show.intro, "AB", font.data());
  EXPECT_EQ(show.intro.scroller.TextLeft, 148);
  // Ink over a zero pixel takes TextColour; ink over any non-zero pixel, such as 23, takes
  // OverlapColour instead.
  EXPECT_EQ(show.BackPixel(150, 100), 100);
  EXPECT_EQ(show.BackPixel(151, 100), 116);
  EXPECT_EQ(show.BackPixel(148, 109), 100);
  EXPECT_EQ(show.BackPixel(159, 109), 100);
  EXPECT_EQ(show.BackPixel(160, 100), 5);    // no ink: unchanged
  EXPECT_EQ(show.BackPixel(161, 100), 0);
  EXPECT_EQ(show.BackPixel(147, 100), 0);    // outside the cell
  EXPECT_EQ(show.BackPixel(150, 99), 0);     // above the band
  EXPECT_EQ(show.BackPixel(150, 110), 0);    // below the band
}

TEST(DrawTextLine, NonLettersLeaveTheirCellsEmpty) {
  Show show;
  const auto font = SolidFont();
  show.FillBack(0);
  show.intro.scroller.TextColour = 100;
  show.intro.scroller.OverlapColour = 116;
  // Cells at 142 ('a'), 154 ('A'), 166 ('1'): only the middle one is drawn.
  DrawTextLine(show.intro, "aA1", font.data());
  // Three cells are 36 pixels wide: 160 − 18 = 142.
  EXPECT_EQ(show.intro.scroller.TextLeft, 142);
  for (int x = 142; x < 154; ++x) EXPECT_EQ(show.BackPixel(x, 104), 0) << x;
  for (int x = 154; x < 166; ++x) EXPECT_EQ(show.BackPixel(x, 104), 100) << x;
  for (int x = 166; x < 178; ++x) EXPECT_EQ(show.BackPixel(x, 104), 0) << x;
}

TEST(DrawTextLine, TheFontsLettersComeFromTheirOwnCells) {
  Show show;
  // Cell n of the sheet has ink only in its column n % 12, row 0.
  const auto font = MakeTexture([](int x, int y) { return (y == 0 && x < 312 && x % 12 == (x / 12) % 12) ? 1 : 0; });
  show.FillBack(0);
  show.intro.scroller.TextColour = 100;
  DrawTextLine(show.intro, "AZ", font.data());  // TextLeft 148
  EXPECT_EQ(show.BackPixel(148 + 0, 100), 100);            // A: column 0 of its cell
  // Z is cell 25, so its ink is in column 25 % 12 = 1, at x 161.
  EXPECT_EQ(show.BackPixel(160 + 25 % 12, 100), 100);      // Z: column 1 of its cell
  // Exactly two pixels of colour 100 in the whole buffer: one per letter and nothing from other
  // cells.
  EXPECT_EQ(std::count(show.Back(), show.Back() + 64000, 100), 2);
}

TEST(DrawTextLine, ALineTooLongForTheScreenWritesOnlyInsideTheBand) {
  Show show;
  const auto font = SolidFont();
  show.FillBack(kUntouched);
  show.intro.scroller.TextColour = 100;
  show.intro.scroller.OverlapColour = 116;
  // 40 cells are 480 pixels, wider than the 320-pixel screen, so the line would start at 160 − 240
  // = −80. Only pixels outside rows 100..109 are checked.
  DrawTextLine(show.intro, std::string(40, 'A'), font.data());
  for (int y = 0; y < 200; ++y) {
    if (y >= 100 && y < 110) continue;
    for (int x = 0; x < 320; ++x) ASSERT_EQ(show.BackPixel(x, y), kUntouched) << x << "," << y;
  }
}

TEST(DrawTextLine, ChargesSixtyWordsPerLetter) {
  Show show;
  const auto font = SolidFont();
  // Interrupts are off so that no handler runs and adds cycles while the drawing is timed.
  show.machine.Cli();
  const machine::Cycles before = show.machine.Now();
  DrawTextLine(show.intro, ScrollerText[0], font.data());  // "     ZEPHYR     ": 6 letters
  // Six letters at 60 words each make 360 words, and the spaces add nothing. The profile's cost
  // per word is divided by 256, and the result may be off by 1 cycle.
  EXPECT_NEAR(static_cast<double>(show.machine.Now() - before),
              360.0 * show.machine.profile().Cost(kScrollerWord) / 256.0, 1.0);
}

}  // namespace
}  // namespace moonpost::intro
