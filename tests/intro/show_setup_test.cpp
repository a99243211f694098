// The frame loop's set-up and the order of a frame, seen through the real loop: the first frame
// of a show, the frame the credits start on, the scales, the song loop, the random seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "assets/pictures.h"
#include "intro/intro.h"
#include "pc/dos.h"
#include "machine/machine.h"
#include "pc/pc.h"

namespace moonpost::intro {
namespace {

using machine::Cycles;
using machine::Event;
using machine::Machine;
using pc::PcSettings;

PcSettings Settings(std::string tail, int boot_hour = 10) {
  PcSettings s;
  s.command_tail = std::move(tail);
  s.boot_time = pc::BootTime{static_cast<std::uint32_t>(boot_hour) * 3600u};
  s.drive_root = std::filesystem::temp_directory_path();
  return s;
}

// The state IntroLoop leaves for its frames, without running any: what the run sequence prepares
// (pictures, back buffer, graphics mode, tables), then the loop's own set-up.
struct ReadyShow {
  explicit ReadyShow(int boot_hour = 10) : pc(Settings("", boot_hour)), intro(pc.program()) {
    intro.run.SoundEnabled = false;
    intro.run.BackgroundPixels = assets::BackgroundPicture.data() + assets::kPaletteBytes;
    intro.run.FontPixels = assets::FontPicture.data() + assets::kPaletteBytes;
    intro.run.LogoPixels = assets::LogoPicture.data() + assets::kPaletteBytes;
    intro.run.MirroredLogoPixels = assets::MirroredLogoPicture.data() + assets::kPaletteBytes;
    intro.back.BackBuffer = pc.runtime().GetMem(64000);
    EnterGraphicsMode(intro, assets::BackgroundPicture.data());
    BuildTrigTables(intro.run);
    StartShow(intro);
  }
  pc::Pc pc;
  machine::Machine& machine = pc.machine();
  Intro intro;
};

// Esc typed during the opening fade waits in the BIOS buffer: the loop shows exactly one frame,
// the first, and its values are the show's starting values put through one frame.
TEST(ShowSetUp, TheFirstFrameOfARealShow) {
  pc::Pc pc(Settings(" /no"));
  machine::Machine& m = pc.machine();
  Intro intro(pc.program());
  m.scheduler().SetHandler(Event::kHostAlarm, [&m](Cycles) {
    m.keyboard().Press(0x01);
    m.keyboard().Release(0x01);
  });
  m.scheduler().Schedule(Event::kHostAlarm, m.CyclesFromSeconds(0.05));
  ASSERT_EQ(pc.RunProgram([&] { RunIntro(intro); }), 0);

  const FrameLoopState& loop = intro.loop;
  ASSERT_EQ(loop.FramesShown, 1u);
  EXPECT_EQ(loop.FrameCounter, 51);
  EXPECT_EQ(loop.ScaleX, 50);
  EXPECT_EQ(loop.ScaleY, 35);
  // 17000 div (50 div 1 + 1) + 705 - 3 * 30: the counter before its increment, the estimate's
  // starting value, less than a second since the loop started.
  EXPECT_EQ(loop.MixBudget, 948);
  EXPECT_EQ(intro.quad.Corners, (QuadCorners{{{148, 93, 0}, {172, 93, 0}, {172, 107, 0}, {148, 107, 0}}}));
  EXPECT_EQ(intro.quad.QuadBox, (Rect{148, 93, 173, 108}));
  EXPECT_EQ(intro.back.DirtyBox, (Rect{148, 93, 173, 108}));
  EXPECT_EQ(loop.ViewDistance, 275);
  EXPECT_EQ(loop.FpsWindowFrames, 2);  // 1 at the start, one frame counted
  EXPECT_FALSE(loop.SpinActive);
  EXPECT_EQ(intro.scroller.ScrollPos, 100);  // no credits yet
  // The angle advanced from 0 at 250 degrees per 800 ticks since the tick count was set to 0.
  EXPECT_GE(loop.LastAngleTick, 4u) << "the frame should take a few ticks";
  EXPECT_EQ(loop.RotationAngle, static_cast<std::int16_t>(250 * static_cast<std::int32_t>(loop.LastAngleTick) / 800 % 360));
  EXPECT_EQ(loop.LoopStartTick, 0u);
  // The estimate of that one frame: 1 frame over the ticks since the window started at 0.
  const std::uint32_t window_ticks = loop.LastAngleTick;
  EXPECT_EQ(loop.FpsEstimate, static_cast<std::uint16_t>((1600 + window_ticks) / (2 * window_ticks) % 100));
}

TEST(ShowSetUp, StartValues) {
  ReadyShow show;
  const FrameLoopState& loop = show.intro.loop;
  EXPECT_EQ(loop.FrameCounter, 50);
  EXPECT_EQ(loop.MaxScale, 155);
  EXPECT_EQ(loop.ViewDistance, 275);
  EXPECT_EQ(loop.RotationAngle, 0);
  EXPECT_EQ(loop.AngularSpeed, 250);
  EXPECT_EQ(loop.FpsWindowFrames, 1);
  EXPECT_EQ(loop.FpsEstimate, 30);
  EXPECT_FALSE(loop.SpinActive);
  EXPECT_EQ(loop.ScreenCentreX, 160);
  EXPECT_EQ(loop.ScreenCentreY, 100);
  EXPECT_EQ(show.intro.back.DirtyBox, (Rect{10, 30, 300, 165}));
  EXPECT_EQ(show.intro.scroller.ScrollLine, 0);
  EXPECT_EQ(show.intro.scroller.ScrollPos, 100);
  EXPECT_EQ(show.intro.scroller.ScrollVelocity, 4);
  EXPECT_EQ(show.machine.pit().divisor(), 1491u);
}

TEST(ShowSetUp, ScalesGrowToFullSizeAtFrame155) {
  const struct {
    std::int32_t frame;
    std::int16_t x, y;
  } cases[] = {{50, 50, 35}, {100, 100, 85}, {154, 154, 139}, {155, 155, 140}, {156, 155, 140}, {900, 155, 140}};
  for (const auto& c : cases) {
    ReadyShow show;
    show.intro.loop.FrameCounter = c.frame;
    RunFrame(show.intro);
    EXPECT_EQ(show.intro.loop.ScaleX, c.x) << "frame " << c.frame;
    EXPECT_EQ(show.intro.loop.ScaleY, c.y) << "frame " << c.frame;
  }
}

// The credits start on the frame whose counter is 401 (the 352nd frame of a show).
TEST(ShowSetUp, CreditsStartAfterFrame400) {
  ReadyShow show;
  show.intro.loop.FrameCounter = 399;
  RunFrame(show.intro);
  RunFrame(show.intro);
  EXPECT_EQ(show.intro.scroller.ScrollPos, 100) << "no credits at 399 and 400";
  RunFrame(show.intro);
  EXPECT_EQ(show.intro.scroller.ScrollPos, 104) << "the first step at 401";
}

// The song loop runs every frame, with or without sound, once the position passes the length.
TEST(ShowSetUp, SongPositionGoesBackToZeroOncePastTheSongLength) {
  const struct {
    std::uint8_t length;
    std::uint16_t position, after;
  } cases[] = {{3, 4, 0}, {3, 3, 3}, {3, 2, 2}, {128, 129, 0}, {128, 128, 128}, {0, 1, 0}};
  for (const auto& c : cases) {
    ReadyShow show;
    show.intro.player.module.SongLength = c.length;
    show.intro.player.replay.SongPosition = c.position;
    RunFrame(show.intro);
    EXPECT_EQ(show.intro.player.replay.SongPosition, c.after) << int(c.length) << " < " << c.position;
  }
}

// The generator is seeded from the time of day right after the tick count was set to 0, so
// every show draws the same numbers whatever the hour it starts at.
TEST(ShowSetUp, EveryShowSpinsAtTheSameFrames) {
  ReadyShow morning(8);
  ReadyShow night(23);
  EXPECT_EQ(morning.intro.loop.RandomState, night.intro.loop.RandomState);
  EXPECT_EQ(morning.intro.loop.RandomState, 0u);  // 00:00:00.00 by the reset tick count
}

}  // namespace
}  // namespace moonpost::intro
