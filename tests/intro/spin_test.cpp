// The extra spin: which planes each mode turns (corner by corner, with the intro's own sine and
// cosine tables), and the decision that starts and ends spins.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "intro/intro.h"
#include "show_fixture.h"

namespace moonpost::intro {
namespace {

using testing::Show;

// A show whose tables are the ones the run sequence builds (not the fixture's own).
struct OwnTablesShow : Show {
  OwnTablesShow() { BuildTrigTables(intro.run); }
};

struct SpinCase {
  std::int16_t mode, spin_angle;
  QuadCorners corners;  // projected X, Y and the turned depth Z
};

// RotationAngle 40, full scales, ViewDistance 200. The expected corners were worked out by
// tests/reference/spin_corners.py, written from the rules alone (the corner table, the turn in
// 8.8 fixed point with arithmetic shifts, the planes of each mode, the truncating projection)
// and sharing no code with the intro.
const SpinCase kSpinCases[] = {
    {1, 1, {{{109, 50, -44}, {193, 69, 43}, {193, 131, 43}, {108, 148, -44}}}},
    {1, 30, {{{143, 33, -44}, {206, 88, 43}, {171, 142, 43}, {88, 117, -44}}}},
    {1, 135, {{{235, 100, -44}, {161, 142, 43}, {113, 99, 43}, {160, 31, -44}}}},
    {1, 250, {{{128, 160, -44}, {116, 83, 43}, {181, 61, 43}, {229, 126, -44}}}},
    {2, 1, {{{109, 50, -43}, {193, 69, 44}, {193, 131, 43}, {108, 147, -44}}}},
    {2, 30, {{{151, 35, -11}, {194, 101, 65}, {168, 156, 10}, {93, 94, -66}}}},
    {2, 135, {{{178, 78, 70}, {97, 92, 8}, {125, 144, -69}, {230, 108, -7}}}},
    {2, 250, {{{229, 123, -36}, {115, 57, -66}, {112, 83, 37}, {182, 121, 67}}}},
    {3, 1, {{{108, 51, -43}, {193, 69, 44}, {193, 131, 43}, {108, 148, -44}}}},
    {3, 30, {{{117, 49, -11}, {190, 86, 65}, {198, 145, 10}, {99, 126, -66}}}},
    {3, 135, {{{130, 103, 70}, {198, 145, 8}, {221, 91, -69}, {118, 49, -7}}}},
    {3, 250, {{{110, 150, -36}, {220, 76, -66}, {194, 65, 37}, {130, 111, 67}}}},
    {4, 1, {{{107, 51, -43}, {193, 69, 44}, {193, 131, 43}, {108, 148, -44}}}},
    {4, 30, {{{104, 60, -12}, {190, 86, 65}, {174, 129, 63}, {99, 126, -66}}}},
    {4, 135, {{{162, 72, 69}, {198, 145, 8}, {110, 137, 5}, {118, 49, -7}}}},
    {4, 250, {{{215, 54, -34}, {220, 76, -66}, {186, 156, -64}, {130, 111, 67}}}},
};

TEST(Spin, EachModeTurnsItsPlanesCornerByCorner) {
  for (const SpinCase& c : kSpinCases) {
    OwnTablesShow show;
    FrameLoopState& loop = show.intro.loop;
    loop.RotationAngle = 40;
    loop.ScaleX = 155;
    loop.ScaleY = 140;
    loop.ViewDistance = 200;
    loop.SpinActive = true;
    loop.SpinMode = c.mode;
    loop.FrameCounter = 720 + c.spin_angle;  // the spin angle is FrameCounter mod 360
    MoveQuad(show.intro);
    EXPECT_EQ(show.intro.quad.SpinAngle, c.spin_angle);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(show.intro.quad.Corners[k], c.corners[k])
          << "mode " << c.mode << ", spin angle " << c.spin_angle << ", corner " << k + 1;
    }
  }
}

// The projection examples, with the tables the run sequence builds: a table that truncated
// (cos 30 * 256 = 221.7 read as 221) would put these corners elsewhere.
TEST(Spin, TheIntrosOwnTablesGiveTheProjectionExamples) {
  struct Case {
    std::int16_t angle;
    QuadCorners corners;
  } cases[] = {
      {30, {{{123, 69, -34}, {189, 76, 34}, {189, 124, 34}, {123, 131, -34}}}},
      {0, {{{122, 72, 0}, {198, 72, 0}, {198, 128, 0}, {122, 128, 0}}}},
  };
  for (const Case& c : cases) {
    OwnTablesShow show;
    show.intro.loop.RotationAngle = c.angle;
    show.intro.loop.ScaleX = 155;
    show.intro.loop.ScaleY = 140;
    show.intro.loop.ViewDistance = 275;
    MoveQuad(show.intro);
    EXPECT_EQ(show.intro.quad.Corners, c.corners) << "angle " << c.angle;
  }
  OwnTablesShow show;
  std::int16_t first = -68, second = 0;
  RotatePair(show.intro, first, second, 1);
  EXPECT_EQ(first, -68);
  EXPECT_EQ(second, -2);
  // Every entry is the nearest integer: 256 * sin 30 is exactly 128, cos 45 (181.02) is 181,
  // sin 60 (221.70) is 222, sin 7 (31.20) is 31, sin 8 (35.63) is 36; negative values round away
  // from zero (sin 190 is -44.45: -44; cos 100 is -44.45: -44; sin 200 is -87.56: -88).
  const struct {
    int i;
    std::int16_t sine, cosine;
  } entries[] = {{30, 128, 222}, {45, 181, 181}, {60, 222, 128}, {7, 31, 254}, {8, 36, 254},
                 {190, -44, -252}, {100, 252, -44}, {200, -88, -241}, {999, -253, 40}};
  for (const auto& e : entries) {
    EXPECT_EQ(show.intro.run.SineTable[e.i], e.sine) << "sine " << e.i;
    EXPECT_EQ(show.intro.run.CosineTable[e.i], e.cosine) << "cosine " << e.i;
  }
}

// A generator state whose next draw in 0..99 is `wanted`.
std::uint32_t StateDrawing(std::uint32_t wanted) {
  for (std::uint32_t seed = 0;; ++seed) {
    FrameLoopState probe;
    probe.RandomState = seed;
    if (Random(probe, 100) == wanted) return seed;
  }
}

struct DecisionCase {
  const char* name;
  std::int32_t frame_counter;
  bool spin_active;
  std::uint32_t draw;            // the next number in 0..99
  bool drawn;                    // whether the decision draws at all
  bool spin_after;
  std::int32_t frame_after;
};

TEST(SpinDecision, DrawsAboveFrameThousandAndStartsOnFifty) {
  const DecisionCase cases[] = {
      {"frame 1000 never draws", 1000, false, 50, false, false, 1000},
      {"frame 1001 draws 50: a spin", 1001, false, 50, true, true, 720},
      {"frame 1500 draws 50: lowered to 1440", 1500, false, 50, true, true, 1440},
      {"draws 49: none", 1001, false, 49, true, false, 1001},
      {"draws 51: none", 1001, false, 51, true, false, 1001},
      {"a spin at angle 0 that draws 51 ends", 1080, true, 51, true, false, 1080},
      {"a spin at angle 0 that draws 50 goes on", 1080, true, 50, true, true, 1080},
      {"a spin under way does not draw", 1081, true, 50, false, true, 1081},
  };
  for (const DecisionCase& c : cases) {
    Show show;
    FrameLoopState& loop = show.intro.loop;
    loop.ScaleX = 155;
    loop.ScaleY = 140;
    loop.FrameCounter = c.frame_counter;
    loop.SpinActive = c.spin_active;
    loop.SpinMode = 1;
    loop.RandomState = StateDrawing(c.draw);
    FrameLoopState after_one_draw = loop;
    Random(after_one_draw, 100);
    const std::uint32_t mode_draw = Random(after_one_draw, 4);
    const std::uint32_t state_before = loop.RandomState;
    MoveQuad(show.intro);
    EXPECT_EQ(loop.RandomState != state_before, c.drawn) << c.name;
    EXPECT_EQ(loop.SpinActive, c.spin_after) << c.name;
    EXPECT_EQ(loop.FrameCounter, c.frame_after) << c.name;
    if (c.drawn && c.spin_after) {
      EXPECT_EQ(loop.SpinMode, static_cast<std::int16_t>(mode_draw + 1)) << c.name;
    }
  }
}

// About one frame in a hundred starts a spin, and every mode 1..4 is chosen.
TEST(SpinDecision, OneFrameInAHundredStartsASpinInAnyOfTheFourModes) {
  Show show;
  FrameLoopState& loop = show.intro.loop;
  loop.RandomState = 12345;
  int spins = 0;
  std::array<int, 6> modes{};
  constexpr int kFrames = 100000;
  for (int i = 0; i < kFrames; ++i) {
    loop.FrameCounter = 1001;
    loop.SpinActive = false;
    SpinDecision(show.intro);
    if (!loop.SpinActive) continue;
    ++spins;
    ASSERT_GE(loop.SpinMode, 0);
    ASSERT_LE(loop.SpinMode, 5);
    ++modes[static_cast<std::size_t>(loop.SpinMode)];
  }
  EXPECT_GT(spins, 850);
  EXPECT_LT(spins, 1150);
  EXPECT_EQ(modes[0], 0);
  EXPECT_EQ(modes[5], 0);
  for (int mode = 1; mode <= 4; ++mode) EXPECT_GT(modes[static_cast<std::size_t>(mode)], spins / 8) << mode;
}

}  // namespace
}  // namespace moonpost::intro
