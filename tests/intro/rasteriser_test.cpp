#include "intro/rasteriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "intro/intro.h"
#include "intro/work.h"
#include "show_fixture.h"

namespace moonpost::intro {
namespace {

using testing::MakeTexture;
using testing::Show;

std::vector<EdgePoint> Walk(std::int16_t xs, std::int16_t ys, std::int16_t xe, std::int16_t ye) {
  EdgeList list;
  WalkEdge(xs, ys, xe, ye, list);
  return {list.Points.begin(), list.Points.begin() + list.Count};
}

struct WalkCase {
  const char* name;
  std::int16_t xs, ys, xe, ye;
  std::vector<EdgePoint> points;
};

TEST(WalkEdge, PointsFollowTheErrorTermAndTheTieRule) {
  const WalkCase cases[] = {
      {"x major", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      // Walked the other way the points are not the same set in reverse.
      {"x major, reversed", 5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {"y major", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      // An error term of exactly 0 steps the minor axis at once.
      {"error zero steps", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      // adx = ady: x is the major axis, and the walk is the diagonal.
      {"diagonal tie", 10, 10, 7, 13, {{10, 10}, {9, 11}, {8, 12}, {7, 13}}},
      {"single point", 7, 7, 7, 7, {{7, 7}}},
      {"negative coordinates", -2, -1, 1, -1, {{-2, -1}, {-1, -1}, {0, -1}, {1, -1}}},
  };
  for (const WalkCase& c : cases) {
    EXPECT_EQ(Walk(c.xs, c.ys, c.xe, c.ye), c.points) << c.name;
  }
}

TEST(WalkEdge, ALongerEdgeKeepsItsFirst250PointsAndNoMore) {
  EdgeList list;
  WalkEdge(0, 0, 299, 10, list);
  ASSERT_EQ(list.Count, kEdgeListCapacity);
  EXPECT_EQ(list.Points[0], (EdgePoint{0, 0}));
  EXPECT_EQ(list.Points[249].X, 249);
  // Walking a list twice refills it from index 0.
  WalkEdge(3, 3, 4, 3, list);
  EXPECT_EQ(list.Count, 2);
  EXPECT_EQ(list.Points[1], (EdgePoint{4, 3}));
}

struct ClipCase {
  const char* name;
  std::int16_t x1, y1, x2, y2;
  ClipResult result;
  std::int16_t cx1, cy1, cx2, cy2;  // endpoints afterwards (unchanged when rejected)
};

TEST(ClipLine, OutcodeClippingCases) {
  const ClipCase cases[] = {
      {"inside", 20, 50, 30, 60, ClipResult::Inside, 20, 50, 30, 60},
      {"left border", -9, 100, 11, 100, ClipResult::Clipped, 1, 100, 11, 100},
      {"endpoint 2 outside: exchanged", 300, 100, 320, 100, ClipResult::Clipped, 310, 100, 300, 100},
      {"both above and left", -5, 10, -1, 20, ClipResult::Rejected, -5, 10, -1, 20},
      {"both below", 50, 170, 90, 200, ClipResult::Rejected, 50, 170, 90, 200},
      {"corner region, top first", 0, 0, 100, 100, ClipResult::Clipped, 32, 32, 100, 100},
      // Moved onto the left border it lands above the window, on endpoint 2's side.
      {"passes outside the corner", -20, 40, 40, -20, ClipResult::Rejected, 1, 19, 40, -20},
      // Three moves: top, left, then the exchanged endpoint onto the bottom.
      {"three passes", -10, 0, 20, 200, ClipResult::Clipped, 15, 168, 1, 72},
      // Halves round away from zero: 0.5 -> 1 and -0.5 -> -1.
      {"half rounds up", 100, 170, 101, 166, ClipResult::Clipped, 101, 168, 101, 166},
      {"half rounds down", 100, 170, 99, 166, ClipResult::Clipped, 99, 168, 99, 166},
      {"right and bottom borders", 300, 160, 320, 180, ClipResult::Clipped, 308, 168, 300, 160},
  };
  for (const ClipCase& c : cases) {
    std::int16_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    EXPECT_EQ(ClipLine(x1, y1, x2, y2), c.result) << c.name;
    EXPECT_EQ(x1, c.cx1) << c.name;
    EXPECT_EQ(y1, c.cy1) << c.name;
    EXPECT_EQ(x2, c.cx2) << c.name;
    EXPECT_EQ(y2, c.cy2) << c.name;
  }
}

TEST(OutCode, BitsAgainstTheWindow) {
  EXPECT_EQ(OutCode(1, 32), 0);
  EXPECT_EQ(OutCode(310, 168), 0);
  EXPECT_EQ(OutCode(100, 169), kOutBelow);
  EXPECT_EQ(OutCode(100, 31), kOutAbove);
  EXPECT_EQ(OutCode(311, 100), kOutRight);
  EXPECT_EQ(OutCode(0, 100), kOutLeft);
  EXPECT_EQ(OutCode(-5, 10), kOutAbove | kOutLeft);
  EXPECT_EQ(OutCode(400, 300), kOutBelow | kOutRight);
}

// Texture whose texel is its own column number: the screen shows which column each point read.
std::vector<std::uint8_t> ColumnTexture() {
  return MakeTexture([](int x, int) { return x; });
}

constexpr std::uint8_t kUntouched = 0xEE;

TEST(DrawTexturedLine, ClippedAtTheLeftBorderKeepsTheColumnsOfTheWholeLine) {
  Show show;
  show.FillBack(kUntouched);
  const auto texture = ColumnTexture();
  EXPECT_EQ(DrawTexturedLine(0, -9, 100, 11, 100, 0, 240, show.Back(), texture.data()), 11u);
  // u1 becomes 120, uStep 768: points x = 1..11 read columns 120, 132, ..., 240; each block's
  // right half is overwritten by the next point, the last one shows column 241.
  for (int x = 1; x <= 11; ++x) {
    EXPECT_EQ(show.BackPixel(x, 100), 120 + (x - 1) * 12) << x;
    EXPECT_EQ(show.BackPixel(x, 101), 120 + (x - 1) * 12) << x;
  }
  EXPECT_EQ(show.BackPixel(12, 100), 241);
  EXPECT_EQ(show.BackPixel(0, 100), kUntouched);
  EXPECT_EQ(show.BackPixel(13, 100), kUntouched);
  EXPECT_EQ(show.BackPixel(5, 102), kUntouched);
}

TEST(DrawTexturedLine, ExchangedEndpointsWalkBackwardOverTheSameColumns) {
  Show show;
  show.FillBack(kUntouched);
  const auto texture = ColumnTexture();
  EXPECT_EQ(DrawTexturedLine(0, 300, 100, 320, 100, 0, 240, show.Back(), texture.data()), 11u);
  // Walked from x = 310 down to 300 reading columns 120, 108, ..., 0 (those of the unclipped
  // line at the same x). Walking leftward, each block's left pixel is overwritten by the next
  // point's right pixel (its column + 1); only the last point's left pixel and the first
  // point's right pixel stay as written.
  EXPECT_EQ(show.BackPixel(300, 100), 0);
  for (int x = 301; x <= 310; ++x) EXPECT_EQ(show.BackPixel(x, 100), (x - 301) * 12 + 1) << x;
  EXPECT_EQ(show.BackPixel(311, 100), 121);
  EXPECT_EQ(show.BackPixel(299, 100), kUntouched);
  EXPECT_EQ(show.BackPixel(312, 100), kUntouched);
}

TEST(DrawTexturedLine, RejectedAndZeroLengthLinesDrawNothing) {
  Show show;
  show.FillBack(kUntouched);
  const auto texture = ColumnTexture();
  EXPECT_EQ(DrawTexturedLine(0, -5, 10, -1, 20, 0, 240, show.Back(), texture.data()), 0u);
  EXPECT_EQ(DrawTexturedLine(0, 100, 100, 100, 100, 0, 240, show.Back(), texture.data()), 0u);
  EXPECT_EQ(std::count(show.Back(), show.Back() + 64000, kUntouched), 64000);
}

TEST(DrawTexturedLine, ALineInsideIsDrawnWholeAndItsBlocksStayWithinOneRowAndColumnMore) {
  Show show;
  show.FillBack(kUntouched);
  const auto texture = ColumnTexture();
  // Along the window's bottom right edge, u from 10 to 20 over 10 steps (uStep 64).
  EXPECT_EQ(DrawTexturedLine(0, 310, 168, 300, 168, 10, 20, show.Back(), texture.data()), 11u);
  // The first point reads columns 10 and 11; its left pixel is then overwritten by the next
  // point's right pixel (column 12).
  EXPECT_EQ(show.BackPixel(311, 169), 11);
  EXPECT_EQ(show.BackPixel(310, 168), 12);
  EXPECT_EQ(show.BackPixel(300, 169), 20);
  EXPECT_EQ(show.BackPixel(312, 168), kUntouched);
  EXPECT_EQ(show.BackPixel(311, 170), kUntouched);
}

TEST(DrawTexturedLine, TexelsBeyondTheTextureReadAsZero) {
  Show show;
  show.FillBack(kUntouched);
  // A texture exactly 64,000 bytes long: any read past it would be caught by the sanitizers.
  const std::vector<std::uint8_t> texture(64000, 7);
  // Last texture row, columns 0..400 in steps of 4: from column 320 on, past the texture's end.
  EXPECT_EQ(DrawTexturedLine(199 * 320, 1, 100, 101, 100, 0, 400, show.Back(), texture.data()), 101u);
  EXPECT_EQ(show.BackPixel(1, 100), 7);
  EXPECT_EQ(show.BackPixel(80, 100), 7);
  EXPECT_EQ(show.BackPixel(81, 100), 0);
  EXPECT_EQ(show.BackPixel(101, 100), 0);
}

// Texture whose texel is its own row number: the screen shows which row each line sampled.
std::vector<std::uint8_t> RowTexture() {
  return MakeTexture([](int, int y) { return y; });
}

TEST(DrawTexturedQuad, ThreePointEdgeAgainstSevenPointEdgePairsByHundredths) {
  Show show;
  show.FillBack(kUntouched);
  const auto texture = RowTexture();
  // Edge A (corner 1 -> 4): (50,50)..(50,52), 3 points; edge B (corner 2 -> 3):
  // (150,50)..(150,56), 7 points. B is the long edge; ratio 42 gives A indices
  // 0, 0, 0, 1, 1, 2, 2; vStep 1,737 gives texture rows 0, 27, 54, 81, 108, 135, 162.
  DrawTexturedQuad(show.intro, 50, 50, 150, 50, 150, 56, 50, 52, 0, 240, 0, 190, texture.data());
  EXPECT_EQ(show.intro.raster.EdgeListA.Count, 3);
  EXPECT_EQ(show.intro.raster.EdgeListB.Count, 7);
  const int rows[] = {0, 27, 54, 81, 108, 135, 162};
  // At edge B's end, pixel (151, 50 + i) was last written by line i.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(show.BackPixel(151, 50 + i), rows[i]) << "line " << i;
  EXPECT_EQ(show.BackPixel(151, 57), rows[6]);
  // At edge A's end the last line starting at each point wins: lines 2, 4 and 6.
  EXPECT_EQ(show.BackPixel(50, 50), 54);
  EXPECT_EQ(show.BackPixel(50, 51), 108);
  EXPECT_EQ(show.BackPixel(50, 52), 162);
  EXPECT_EQ(show.BackPixel(50, 53), 162);
  EXPECT_EQ(show.BackPixel(50, 54), kUntouched);
}

TEST(DrawTexturedQuad, EqualEdgesPairPointByPointAndSinglePointEdgesDrawOneLine) {
  Show show;
  show.FillBack(kUntouched);
  const auto texture = ColumnTexture();
  // Two single-point edges: one line from (100,100) to (110,100), columns 0..10.
  DrawTexturedQuad(show.intro, 100, 100, 110, 100, 110, 100, 100, 100, 0, 10, 0, 190, texture.data());
  for (int x = 100; x <= 110; ++x) EXPECT_EQ(show.BackPixel(x, 100), x - 100) << x;
  EXPECT_EQ(show.BackPixel(111, 101), 11);
  EXPECT_EQ(show.BackPixel(100, 102), kUntouched);

  // Coincident single points: nothing at all.
  show.FillBack(kUntouched);
  DrawTexturedQuad(show.intro, 100, 100, 100, 100, 100, 100, 100, 100, 0, 240, 0, 190, texture.data());
  EXPECT_EQ(std::count(show.Back(), show.Back() + 64000, kUntouched), 64000);

  // Equal counts: both edges vertical with 5 points each; line i joins (60, 40 + i) and
  // (70, 40 + i) and samples texture row (i * 2432) >> 6 = i * 38.
  show.FillBack(kUntouched);
  const auto rows = RowTexture();
  DrawTexturedQuad(show.intro, 60, 40, 70, 40, 70, 44, 60, 44, 0, 240, 0, 190, rows.data());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(show.BackPixel(65, 40 + i), i * 38) << i;
}

TEST(DrawTexturedQuad, AnEdgeLongerThanTheListsDrawsItsFirst250Lines) {
  Show show;
  show.FillBack(kUntouched);
  const auto texture = RowTexture();
  // Both edges vertical, 300 points from row -100 to row 199: only 250 are kept, and the whole
  // texture height is spread over those 250 lines (the last sampled row is 186).
  DrawTexturedQuad(show.intro, 100, -100, 120, -100, 120, 199, 100, 199, 0, 240, 0, 190, texture.data());
  EXPECT_EQ(show.intro.raster.EdgeListA.Count, kEdgeListCapacity);
  EXPECT_EQ(show.intro.raster.EdgeListB.Count, kEdgeListCapacity);
  // vStep is 12,160 / 250 = 48. Lines 0..131 lie above the window; line 132 (screen row 32,
  // texture row 132 * 48 >> 6 = 99) is the first drawn and line 249 (row 149, texture 186)
  // the last.
  EXPECT_EQ(show.BackPixel(110, 32), 99);
  EXPECT_EQ(show.BackPixel(110, 149), 186);
  EXPECT_EQ(show.BackPixel(110, 150), 186);
  EXPECT_EQ(show.BackPixel(110, 151), kUntouched);
}

TEST(DrawTexturedQuad, ChargesOneLinePerPairOnePointPerBlockAndOneStepPerEdgePoint) {
  Show show;
  const auto texture = RowTexture();
  const machine::CpuProfile& p = show.machine.profile();
  show.machine.Cli();  // no handler's work in the measurement
  const machine::Cycles before = show.machine.Now();
  // The 3-and-7 quad: 7 lines of 101 points each, 10 edge points.
  DrawTexturedQuad(show.intro, 50, 50, 150, 50, 150, 56, 50, 52, 0, 240, 0, 190, texture.data());
  const std::uint64_t expected_q8 = 7 * p.Cost(kRasterLine) +
                                    707 * p.Cost(kRasterPoint) +
                                    10 * p.Cost(machine::Work::kLoopIteration);
  const double elapsed = static_cast<double>(show.machine.Now() - before);
  EXPECT_NEAR(elapsed, expected_q8 / 256.0, 1.0);
}

}  // namespace
}  // namespace moonpost::intro
