// The frame loop's pacing arithmetic, the wrap-safe clock, and a whole presented frame.
#include <gtest/gtest.h>

#include "assets/pictures.h"
#include "intro/intro.h"
#include "pc/bios.h"
#include "machine/vga.h"
#include "pc/pc.h"

namespace moonpost::intro {
namespace {

constexpr std::uint32_t kTickAddress = 0x46C;

struct Loop {
  pc::Pc pc{Settings()};
  machine::Machine& machine = pc.machine();
  Intro intro{pc.program()};
  static pc::PcSettings Settings() {
    pc::PcSettings s;
    s.boot_time = pc::BootTime{9 * 3600};
    return s;
  }
  // Sets the BIOS tick count as the timer handler would have left it.
  void SetTicks(std::uint32_t ticks) { machine.memory().Write32(kTickAddress, ticks); }
};

TEST(MixBudget, FollowsTheFormula) {
  struct Case {
    std::int32_t frames, ticks;
    std::uint16_t fps, budget;
  } cases[] = {
      {50, 0, 30, 948},            // the first frame: 17000 / 51 + 705 - 90
      {50, 799, 30, 948},          // still the first second
      {100, 800, 30, 17000 / 51 + 615},  // 2 seconds: average 51
      {1000, 8000 * 3, 35, 17000 / 33 + 600},
      {10, 0, 99, 17000 / 11 + 408},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeMixBudget(c.frames, c.ticks, c.fps), c.budget) << c.frames << " frames, " << c.ticks << " ticks";
  }
}

TEST(FrameRateEstimate, ReadsModulo100AndMovesTheViewer) {
  struct Case {
    std::int32_t window_frames;
    std::uint32_t elapsed_ticks;
    std::uint16_t estimate;
  } cases[] = {
      {14, 93, 20},   // 120.4 frames a second reads 20: the viewer moves away, as for a slow machine
      {14, 77, 45},   // 145.5 frames a second reads 45
      {14, 320, 35},
      {14, 0, 36},    // no tick yet: -1 tick, -800 * 14 = -11200, low 16 bits mod 100
  };
  for (const Case& c : cases) {
    Loop l;
    l.SetTicks(1000);
    l.intro.loop.FpsWindowStart = 1000;
    l.intro.loop.LastRawTick = 1000;
    l.intro.loop.FpsWindowFrames = c.window_frames;
    l.SetTicks(1000 + c.elapsed_ticks);
    EstimateFrameRate(l.intro);
    EXPECT_EQ(l.intro.loop.FpsEstimate, c.estimate) << c.window_frames << " frames in " << c.elapsed_ticks;
  }
}

TEST(FrameRateEstimate, MinusOneTickReads36ForCountsUpTo81) {
  for (std::int32_t count : {1, 2, 40, 81}) {
    Loop l;
    l.SetTicks(0);
    l.intro.loop.FpsWindowStart = 0;
    l.intro.loop.FpsWindowFrames = count;
    EstimateFrameRate(l.intro);
    EXPECT_EQ(l.intro.loop.FpsEstimate, 36) << count;
  }
  Loop l;
  l.SetTicks(0);
  l.intro.loop.FpsWindowStart = 0;
  l.intro.loop.FpsWindowFrames = 0;
  EstimateFrameRate(l.intro);
  EXPECT_EQ(l.intro.loop.FpsEstimate, 0);
}

TEST(DistanceAdaptation, StepsByTenWithinItsBounds) {
  struct Case {
    std::int16_t distance;
    std::uint32_t ticks_for_14_frames;
    std::int16_t after;
  } cases[] = {
      {200, 800, 210},  // 14 a second: farther
      {200, 320, 200},  // 35: unchanged
      {200, 200, 190},  // 56: nearer
      {200, 280, 190},  // exactly 40: nearer
      {200, 373, 210},  // 30.03 reads 30: farther
      {200, 366, 200},  // 30.6 reads 31: unchanged
      {200, 287, 200},  // 39.02 reads 39: unchanged
      {275, 800, 275},  // a slow machine stays at 275
      {130, 200, 130},  // a fast one at 130
  };
  for (const Case& c : cases) {
    Loop l;
    l.intro.loop.ViewDistance = c.distance;
    l.intro.loop.FpsWindowStart = 0;
    l.intro.loop.FpsWindowFrames = 14;
    l.SetTicks(c.ticks_for_14_frames);
    EstimateFrameRate(l.intro);
    EXPECT_EQ(l.intro.loop.ViewDistance, c.after) << c.distance << " after 14 frames in " << c.ticks_for_14_frames;
    EXPECT_EQ(l.intro.loop.FpsWindowFrames, 0);
  }
}

TEST(AngleAdvance, DropsTheFractionOfADegreeEveryFrame) {
  struct Case {
    std::int16_t angle;
    std::uint32_t ticks;
    std::int16_t after;
  } cases[] = {{0, 3, 0}, {0, 4, 1}, {0, 26, 8}, {355, 26, 3}, {10, 800, 260}};
  for (const Case& c : cases) {
    Loop l;
    l.intro.loop.RotationAngle = c.angle;
    l.intro.loop.LastAngleTick = 5000;
    l.intro.loop.LastRawTick = 5000;
    l.SetTicks(5000 + c.ticks);
    AdvanceAngle(l.intro);
    EXPECT_EQ(l.intro.loop.RotationAngle, c.after) << c.angle << " + " << c.ticks << " ticks";
  }
}

TEST(ShowClock, CarriesOnAcrossTheBiosMidnight) {
  Loop l;
  l.SetTicks(pc::Bios::kTicksPerDay - 10);
  const std::uint32_t before = ShowClock(l.intro);
  l.SetTicks(5);  // the BIOS set its count back to 0 at its midnight value
  const std::uint32_t after = ShowClock(l.intro);
  EXPECT_EQ(after - before, 15u);
  l.SetTicks(6);
  EXPECT_EQ(ShowClock(l.intro) - before, 16u);
}

// A whole frame as it reaches the screen: stripes intact, the logo only inside its QuadBox,
// black everywhere else in the playfield.
TEST(Frame, PresentedFrameShowsTheLogoInsideItsBoxOnly) {
  Loop l;
  Intro& intro = l.intro;
  machine::Machine& m = l.machine;
  intro.run.SoundEnabled = false;
  intro.run.BackgroundPixels = assets::BackgroundPicture.data() + assets::kPaletteBytes;
  intro.run.FontPixels = assets::FontPicture.data() + assets::kPaletteBytes;
  intro.run.LogoPixels = assets::LogoPicture.data() + assets::kPaletteBytes;
  intro.run.MirroredLogoPixels = assets::MirroredLogoPicture.data() + assets::kPaletteBytes;
  intro.back.BackBuffer = l.pc.runtime().GetMem(64000);
  EnterGraphicsMode(intro, assets::BackgroundPicture.data());
  BuildTrigTables(intro.run);
  StartShow(intro);
  for (int frame = 0; frame < 200; ++frame) RunFrame(intro);  // full size, before the credits
  const Rect box = intro.back.DirtyBox;  // this frame's QuadBox
  const std::uint8_t* video = m.memory().At(std::uint32_t{machine::kVideoSegment} << 4, 64000);
  const std::uint8_t* backdrop = intro.run.BackgroundPixels;
  int logo_pixels = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t v = video[y * 320 + x];
      const bool playfield = y >= 31 && y <= 171;
      if (!playfield) {
        // Quirk: a full-width present paints the first few pixels of row 172 with 0.
        if (y == 172 && x < 6 && v == 0) continue;
        ASSERT_EQ(v, backdrop[y * 320 + x]) << "backdrop changed at (" << x << "," << y << ")";
        continue;
      }
      if (v == 0) continue;
      ++logo_pixels;
      ASSERT_TRUE(x >= box.MinX && x <= box.MaxX + 1 && y >= box.MinY && y <= box.MaxY + 1)
          << "pixel " << int(v) << " at (" << x << "," << y << ") outside QuadBox " << box.MinX << "," << box.MinY
          << "-" << box.MaxX << "," << box.MaxY;
    }
  }
  EXPECT_GT(logo_pixels, 1000);
}

}  // namespace
}  // namespace moonpost::intro
