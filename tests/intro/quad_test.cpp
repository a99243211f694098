#include "intro/quad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "intro/intro.h"
#include "show_fixture.h"

namespace moonpost::intro {
namespace {

using testing::MakeTexture;
using testing::Show;

struct ProjectionCase {
  const char* name;
  std::int16_t angle, scale_x, scale_y, distance;
  QuadCorners corners;  // projected X, Y and the turned depth Z
  Rect box;
};

TEST(MoveQuad, CornerProjectionsAndQuadBox) {
  const ProjectionCase cases[] = {
      {"angle 0, full size", 0, 155, 140, 275,
       {{{122, 72, 0}, {198, 72, 0}, {198, 128, 0}, {122, 128, 0}}}, {122, 72, 199, 129}},
      {"first frame", 0, 50, 35, 275,
       {{{148, 93, 0}, {172, 93, 0}, {172, 107, 0}, {148, 107, 0}}}, {148, 93, 173, 108}},
      {"angle 30, full size", 30, 155, 140, 275,
       {{{123, 69, -34}, {189, 76, 34}, {189, 124, 34}, {123, 131, -34}}}, {123, 69, 190, 132}},
      // Nearest viewer: the quad reaches past the playfield; QuadBox is not clamped.
      {"angle 45, distance 130", 45, 155, 140, 130,
       {{{67, 5, -49}, {201, 57, 48}, {201, 143, 48}, {67, 195, -49}}}, {67, 5, 202, 196}},
  };
  for (const ProjectionCase& c : cases) {
    Show show;
    FrameLoopState& loop = show.intro.loop;
    loop.RotationAngle = c.angle;
    loop.ScaleX = c.scale_x;
    loop.ScaleY = c.scale_y;
    loop.ViewDistance = c.distance;
    MoveQuad(show.intro);
    EXPECT_EQ(show.intro.quad.Corners, c.corners) << c.name;
    EXPECT_EQ(show.intro.quad.QuadBox, c.box) << c.name;
  }
}

struct RotateCase {
  std::int16_t first, second, angle;
  std::int16_t new_first, new_second;
};

TEST(RotatePair, FixedPointTurnsRoundTowardMinusInfinity) {
  const RotateCase cases[] = {
      {-68, 0, 1, -68, -2},  // sin 1 = 4/256: -272 >> 8 is -2, not -1
      {68, 0, 1, 68, 1},
      {68, 0, 0, 68, 0},
      {68, 0, 90, 0, 68},    // +first moves toward +second
      {68, -55, 180, -68, 55},
      {0, 55, 270, 55, 0},
      {-68, -55, 359, -68, -54},  // sin 359 = -4/256: 220 >> 8 is 0, 272 >> 8 is 1
  };
  for (const RotateCase& c : cases) {
    Show show;
    std::int16_t first = c.first, second = c.second;
    RotatePair(show.intro, first, second, c.angle);
    EXPECT_EQ(first, c.new_first) << c.first << "," << c.second << " by " << c.angle;
    EXPECT_EQ(second, c.new_second) << c.first << "," << c.second << " by " << c.angle;
  }
}

constexpr std::uint8_t kFront = 1, kBack = 2;

TEST(DrawQuad, TheFaceFollowsTheMainTurnOnly) {
  const std::vector<std::uint8_t> front(64000, kFront), back(64000, kBack);
  const std::pair<std::int16_t, std::uint8_t> cases[] = {
      {0, kFront}, {89, kFront}, {90, kBack}, {180, kBack}, {270, kBack}, {271, kFront}, {359, kFront},
  };
  for (const auto& [angle, face] : cases) {
    Show show;
    show.FillBack(0);
    show.intro.run.LogoPixels = front.data();
    show.intro.run.MirroredLogoPixels = back.data();
    FrameLoopState& loop = show.intro.loop;
    loop.RotationAngle = angle;
    loop.ScaleX = 155;
    loop.ScaleY = 140;
    MoveQuad(show.intro);
    DrawQuad(show.intro);
    // Even edge-on (90 and 270) the quad's centre is drawn.
    EXPECT_EQ(show.BackPixel(160, 100), face) << angle;
    const auto drawn = std::count_if(show.Back(), show.Back() + 64000, [](std::uint8_t v) { return v != 0; });
    EXPECT_EQ(std::count(show.Back(), show.Back() + 64000, face), drawn) << angle;
  }
}

TEST(DrawQuad, BothFacesShowTextureColumnZeroOnTheScreensLeft) {
  // Texel = 1 in the texture's left half, 2 in its right half.
  const auto halves = MakeTexture([](int x, int) { return x < 120 ? 1 : 2; });
  for (const std::int16_t angle : {std::int16_t{20}, std::int16_t{200}}) {
    Show show;
    show.FillBack(0);
    show.intro.run.LogoPixels = halves.data();
    show.intro.run.MirroredLogoPixels = halves.data();
    FrameLoopState& loop = show.intro.loop;
    loop.RotationAngle = angle;
    loop.ScaleX = 155;
    loop.ScaleY = 140;
    MoveQuad(show.intro);
    DrawQuad(show.intro);
    const Rect box = show.intro.quad.QuadBox;
    EXPECT_EQ(show.BackPixel(box.MinX + 5, 100), 1) << angle;
    EXPECT_EQ(show.BackPixel(box.MaxX - 5, 100), 2) << angle;
  }
}

// Runs MoveQuad for the frame with this FrameCounter, as the frame loop would.
QuadCorners MoveAt(Show& show, std::int32_t frame_counter) {
  show.intro.loop.FrameCounter = frame_counter;
  MoveQuad(show.intro);
  return show.intro.quad.Corners;
}

TEST(MoveQuad, ASpinStartedInAFrameAppliesFromTheNextFrame) {
  Show show;
  FrameLoopState& loop = show.intro.loop;
  loop.RotationAngle = 0;
  loop.ScaleX = 155;
  loop.ScaleY = 140;
  Show plain;  // the same frame without any spin
  plain.intro.loop = loop;
  const QuadCorners unspun = MoveAt(plain, 500);

  // Frames above 1000 with no spin run the decision each time (1 chance in 100 to start).
  int frames = 0;
  while (!loop.SpinActive && frames < 5000) {
    EXPECT_EQ(MoveAt(show, 1000 + 7), unspun);
    ++frames;
  }
  ASSERT_TRUE(loop.SpinActive) << "no spin decided in " << frames << " frames";
  EXPECT_EQ(loop.FrameCounter, 720);  // lowered to a multiple of 360
  EXPECT_GE(loop.SpinMode, 1);
  EXPECT_LE(loop.SpinMode, 4);
  EXPECT_EQ(show.intro.quad.SpinAngle, 0);
  EXPECT_EQ(show.intro.quad.Corners, unspun);  // nothing of the spin in the deciding frame

  const QuadCorners next = MoveAt(show, 721);
  EXPECT_EQ(show.intro.quad.SpinAngle, 1);
  EXPECT_NE(next, unspun);
  EXPECT_TRUE(loop.SpinActive);
}

TEST(MoveQuad, EveryModeHasTheQuadBackInShapeWhenTheSpinAngleReturnsToZero) {
  for (std::int16_t mode = 1; mode <= 4; ++mode) {
    Show show;
    FrameLoopState& loop = show.intro.loop;
    loop.RotationAngle = 30;
    loop.ScaleX = 155;
    loop.ScaleY = 140;
    Show plain;
    plain.intro.loop = loop;
    const QuadCorners unspun = MoveAt(plain, 500);

    loop.SpinActive = true;
    loop.SpinMode = mode;
    const QuadCorners half_way = MoveAt(show, 720 + 180);
    EXPECT_NE(half_way, unspun) << "mode " << mode;
    // FrameCounter 1080: spin angle 0, the decision runs, no spin is applied.
    const QuadCorners back = MoveAt(show, 1080);
    EXPECT_EQ(back, unspun) << "mode " << mode;
  }
}

TEST(MoveQuad, SpinsCloseToTheViewerMakeEdgesLongerThanTheListsWhichKeep250Points) {
  const std::vector<std::uint8_t> texture(64000, 9);
  std::uint16_t longest = 0;
  for (std::int16_t mode = 1; mode <= 4; ++mode) {
    for (std::int16_t angle = 0; angle < 360; angle += 15) {
      for (std::int32_t spin = 1; spin < 360; spin += 4) {
        Show show;
        show.intro.run.LogoPixels = texture.data();
        show.intro.run.MirroredLogoPixels = texture.data();
        FrameLoopState& loop = show.intro.loop;
        loop.RotationAngle = angle;
        loop.ScaleX = 155;
        loop.ScaleY = 140;
        loop.ViewDistance = 130;
        loop.SpinActive = true;
        loop.SpinMode = mode;
        const QuadCorners c = MoveAt(show, 720 + spin);
        const auto steps = [](const QuadCorner& a, const QuadCorner& b) {
          return std::max(std::abs(a.X - b.X), std::abs(a.Y - b.Y)) + 1;
        };
        const int edge = std::max(steps(c[0], c[3]), steps(c[1], c[2]));
        if (edge <= 250) continue;
        DrawQuad(show.intro);
        const RasterState& raster = show.intro.raster;
        ASSERT_EQ(std::max(raster.EdgeListA.Count, raster.EdgeListB.Count), kEdgeListCapacity)
            << "mode " << mode << " angle " << angle << " spin " << spin;
        longest = std::max<std::uint16_t>(longest, static_cast<std::uint16_t>(edge));
      }
    }
  }
  // Such frames exist (about 276 points at most), and none stored past the lists.
  EXPECT_GT(longest, 250);
}

}  // namespace
}  // namespace moonpost::intro
