/*
 * Tests the intro's back-buffer routines on a Show fixture holding an Intro with its back buffer
 * and video memory. NormaliseRect turns a pixel rectangle into a block of start offset, dwords per
 * row, row count and row skip. ClearRect zeroes such a block in the back buffer, and PresentRect
 * copies it to video memory. WidenDirtyBox grows the dirty box around the quad, and
 * StartBackBuffer prepares both buffers. The last tests check the cycles the copies are charged
 * and the fault when the buffer is missing.
 */
#include "intro/back_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/pictures.h"
#include "intro/intro.h"
#include "show_fixture.h"
#include "pc/pc.h"

namespace moonpost::intro {
namespace {

using testing::MakeTexture;
using testing::Show;

struct NormaliseCase {
  const char* name;
  std::int16_t x1, y1, x2, y2;
  RectBlock block;  // Start, Dwords, Rows, Skip
};

TEST(NormaliseRect, Blocks) {
  // Worked case: 10,30,300,165 starts at 32 * 320 + 10 = 10250 and covers columns 10..305. That is
  // 296 bytes or 74 dwords a row, so the skip to the next row is 320 - 296 = 24. Full width needs
  // 324 bytes a row, so its skip is -4 and the rows overlap.
  const NormaliseCase cases[] = {
      {"starting DirtyBox", 10, 30, 300, 165, {10250, 74, 137, 24}},
      {"reverse order", 300, 165, 10, 30, {10250, 74, 137, 24}},
      {"wholly off screen", -50, 300, -50, 300, {32001, 2, 72, 312}},
      {"smallest: inside the band", 150, 105, 150, 110, {32150, 2, 19, 312}},
      {"full width", 1, 32, 318, 168, {10241, 81, 140, -4}},
      {"far beyond every side", -1000, -1000, 1000, 1000, {10241, 81, 140, -4}},
      {"below the band: top raised to 100", 20, 120, 40, 150, {32020, 7, 54, 292}},
      {"above the band: bottom lowered to 115", 20, 40, 23, 60, {12820, 2, 79, 312}},
  };
  for (const NormaliseCase& c : cases) {
    EXPECT_EQ(NormaliseRect(c.x1, c.y1, c.x2, c.y2), c.block) << c.name;
  }
}

// Outside the 1..200 test patterns and not 0, so a written pixel is told apart from an untouched
// one.
constexpr std::uint8_t kUntouched = 0xEE;

struct PixelCase {
  int x, y;
  bool changed;
};

TEST(ClearRect, FullWidthClearsRows32To171AndTheOverrunIntoTheNextRow) {
  Show show;
  show.FillBack(kUntouched);
  ClearRect(show.intro, 1, 32, 318, 168);
  // The block starts at row 32, column 1. Its 140 rows of 324 bytes end at offset 10241 + 139 *
  // 320 + 323 = 55044, row 172 column 4. That is why the first five bytes of row 172 are cleared
  // and (0, 32) is not.
  const PixelCase cases[] = {
      {0, 32, false},  {1, 32, true},   {319, 32, true},  {0, 33, true},   {4, 33, true},
      {5, 33, true},   {319, 171, true}, {0, 172, true},  {4, 172, true},  {5, 172, false},
      {1, 31, false},  {319, 31, false}, {0, 173, false}, {160, 100, true}, {160, 172, false},
  };
  for (const PixelCase& c : cases) {
    EXPECT_EQ(show.BackPixel(c.x, c.y), c.changed ? 0 : kUntouched) << c.x << "," << c.y;
  }
  // 140 rows of 324 bytes overlapping by 4: 139 * 320 + 324 bytes in all.
  EXPECT_EQ(std::count(show.Back(), show.Back() + 64000, 0), 139 * 320 + 324);
}

TEST(PresentRect, CopiesTheWordBlockToVideoMemoryAndNothingElse) {
  Show show;
  const auto pattern = MakeTexture([](int x, int y) { return (x * 7 + y * 3) % 200 + 1; });
  std::copy(pattern.begin(), pattern.end(), show.Back());
  std::fill(show.Video(), show.Video() + 64000, kUntouched);
  PresentRect(show.intro, 10, 30, 300, 165);
  // Columns 10..305 (74 words) of rows 32..168.
  const PixelCase cases[] = {
      {10, 32, true},  {305, 32, true},   {306, 32, false}, {9, 32, false},   {10, 31, false},
      {10, 168, true}, {305, 168, true},  {10, 169, false}, {160, 100, true}, {160, 20, false},
  };
  for (const PixelCase& c : cases) {
    const std::uint8_t expected = c.changed ? pattern[c.y * 320 + c.x] : kUntouched;
    EXPECT_EQ(show.VideoPixel(c.x, c.y), expected) << c.x << "," << c.y;
  }
  // Only the 137 rows of 296 bytes were written.
  EXPECT_EQ(std::count(show.Video(), show.Video() + 64000, kUntouched), 64000 - 137 * 296);
}

TEST(PresentRect, TheWidestBlockOverwritesTheFirstColumnsOfRow172) {
  Show show;
  show.FillBack(0);
  std::fill(show.Video(), show.Video() + 64000, kUntouched);
  PresentRect(show.intro, 1, 32, 318, 168);
  // Row 172's columns 0..4 are the overrun of the last 324-byte row, and column 0 of row 32 lies
  // before the start offset.
  for (int x = 0; x <= 4; ++x) EXPECT_EQ(show.VideoPixel(x, 172), 0) << x;
  EXPECT_EQ(show.VideoPixel(5, 172), kUntouched);
  EXPECT_EQ(show.VideoPixel(0, 32), kUntouched);
}

struct WidenCase {
  const char* name;
  Rect dirty, quad, widened;
};

TEST(WidenDirtyBox, EachSideThatTheQuadPassesMovesOutWithAMarginOf3) {
  // A side moves only when the quad goes strictly past it, to the quad's edge less or plus 3. Here
  // left 5 becomes 2, top 20 becomes 17, right 310 becomes 313 and bottom 170 becomes 173.
  const WidenCase cases[] = {
      {"quad inside", {10, 30, 300, 165}, {100, 50, 200, 150}, {10, 30, 300, 165}},
      {"quad beyond every side", {10, 30, 300, 165}, {5, 20, 310, 170}, {2, 17, 313, 173}},
      {"only the top", {10, 30, 300, 165}, {50, 10, 200, 150}, {10, 7, 300, 165}},
      {"equal sides do not move", {122, 72, 199, 129}, {122, 72, 199, 129}, {122, 72, 199, 129}},
      {"one pixel past the left", {122, 72, 199, 129}, {121, 80, 150, 100}, {118, 72, 199, 129}},
  };
  for (const WidenCase& c : cases) {
    Show show;
    show.intro.back.DirtyBox = c.dirty;
    show.intro.quad.QuadBox = c.quad;
    WidenDirtyBox(show.intro);
    EXPECT_EQ(show.intro.back.DirtyBox, c.widened) << c.name;
  }
}

TEST(StartBackBuffer, ShowsTheBackdropWithAClearBackBufferAndTheStartingDirtyBox) {
  Show show;
  const auto backdrop = MakeTexture([](int x, int y) { return (x + y) % 200 + 1; });
  show.intro.run.BackgroundPixels = backdrop.data();
  show.FillBack(kUntouched);
  std::fill(show.Video(), show.Video() + 64000, kUntouched);
  show.intro.back.DirtyBox = Rect{1, 2, 3, 4};
  StartBackBuffer(show.intro);
  EXPECT_TRUE(std::equal(backdrop.begin(), backdrop.end(), show.Video()));
  EXPECT_EQ(std::count(show.Back(), show.Back() + 64000, 0), 64000);
  // The reset box is the first NormaliseRect case, whose block starts at 10250.
  EXPECT_EQ(show.intro.back.DirtyBox, (Rect{10, 30, 300, 165}));
}

TEST(StartBackBuffer, TheFirstClearAndPresentLeaveTheRealBackdropAsItIs) {
  Show show;
  show.intro.run.BackgroundPixels = assets::BackgroundPicture.data() + assets::kPaletteBytes;
  StartBackBuffer(show.intro);
  const Rect d = show.intro.back.DirtyBox;
  ClearRect(show.intro, 1, d.MinY, 318, d.MaxY);
  PresentRect(show.intro, d.MinX, d.MinY, d.MaxX, d.MaxY);
  // The playfield is black in the picture and the BackBuffer is all 0: nothing visible changes.
  EXPECT_TRUE(std::equal(show.Video(), show.Video() + 64000, show.intro.run.BackgroundPixels));
}

TEST(ClearAndPresent, ChargeTheirBytesAsFillAndVideoWork) {
  Show show;
  const machine::CpuProfile& p = show.machine.profile();
  show.machine.Cli();  // no handler's work in the measurement
  // The full-width block is 140 rows of 324 bytes, 45,360 bytes in all. The expected cycles read
  // Cost as 256ths of a cycle per byte.
  const std::uint64_t bytes = 140 * 324;

  machine::Cycles before = show.machine.Now();
  ClearRect(show.intro, 1, 32, 318, 168);
  EXPECT_NEAR(static_cast<double>(show.machine.Now() - before),
              bytes * p.Cost(machine::Work::kFillByte) / 256.0, 1.0);

  before = show.machine.Now();
  PresentRect(show.intro, 1, 32, 318, 168);
  EXPECT_NEAR(static_cast<double>(show.machine.Now() - before),
              bytes * p.Cost(machine::Work::kVideoByte) / 256.0, 1.0);
}

TEST(BackBuffer, UsedBeforeItIsAllocatedIsAMachineFault) {
  // A bare Pc and Intro without the Show fixture, so no back buffer exists and the first clear
  // raises MachineError.
  pc::Pc pc{testing::FixedSettings()};
  Intro intro{pc.program()};
  EXPECT_THROW(ClearRect(intro, 1, 32, 318, 168), machine::MachineError);
}

}  // namespace
}  // namespace moonpost::intro
