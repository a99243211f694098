#include "intro/frame_loop.h"

#include <cmath>

#include "assets/advert.h"
#include "intro/intro.h"

namespace moonpost::intro {

namespace {

constexpr std::uint16_t kSampleRate = 17000;
constexpr std::uint16_t kShowTimerDivisor = 1491;  // about 800.26 Hz
constexpr std::uint16_t kNormalTimerDivisor = 0;   // 65,536: 18.2 Hz
constexpr std::int32_t kTicksPerSecond = 800;
constexpr std::uint32_t kTicksPerDay = 1'573'040;  // where the BIOS sets its count back to 0

}  // namespace

// The BIOS sets its tick count back to 0 at its midnight value, which at 800 Hz comes after
// about 33 minutes of show. All of the loop's tick arithmetic assumes a count that only grows,
// so the loop reads the count through this: each wrap seen adds a day's ticks. Differences of
// readings then stay exactly what they would be without the wrap.
std::uint32_t ShowClock(Intro& intro) {
  FrameLoopState& loop = intro.loop;
  const std::uint32_t raw = ReadTickClock(intro);
  if (raw < loop.LastRawTick && loop.LastRawTick - raw > kTicksPerDay / 2) loop.TickWrapOffset += kTicksPerDay;
  loop.LastRawTick = raw;
  return raw + loop.TickWrapOffset;
}

namespace {

std::int32_t TickDifference(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

std::int32_t RoundHalfAwayFromZero(double v) {
  return static_cast<std::int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

void StartMusic(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  // The module is stored after the program image: its first byte lies module_size bytes before
  // the end of the program's own file (moonpost.exe, or the advert's NAME.exe), or before the
  // advert block that follows it. A failed open counts as size 0; the player then fails on the
  // file itself.
  std::uint32_t size = 0;
  const assets::Advert& advert = intro.advert;
  if (auto handle = m.dos().Open(advert.program_file, pc::Dos::OpenMode::kReadWrite)) {
    size = m.dos().FileSize(*handle);
    m.dos().Close(*handle);
  }
  intro.player.module.ModuleBaseOffset = static_cast<std::int32_t>(size - advert.module_size - advert.trailing_bytes);
  player::StartPlayer(intro.player, advert.program_file, kSampleRate, intro.run.SoundIrq);
  if (intro.run.SoundIrq == 255) SoundFailure(intro);
}

}  // namespace

void StartShow(Intro& intro) {
  FrameLoopState& loop = intro.loop;
  // 1. Credits.
  intro.scroller.ScrollLine = 0;
  intro.scroller.ScrollPos = 100;
  intro.scroller.ScrollVelocity = 4;
  // 2.
  loop.ScreenCentreX = 160;
  loop.ScreenCentreY = 100;
  loop.RotationAngle = 0;
  // 3.
  if (intro.run.SoundEnabled) StartMusic(intro);
  // 4..7.
  ResetTickClock(intro);
  loop.LastRawTick = 0;
  loop.TickWrapOffset = 0;
  loop.FrameCounter = 50;
  loop.MaxScale = 155;
  loop.ViewDistance = 275;
  SetTimerRate(intro, kShowTimerDivisor);
  loop.LoopStartTick = ShowClock(intro);
  loop.LastAngleTick = ShowClock(intro);
  loop.AngularSpeed = 250;
  loop.SpinActive = false;
  // 8. Seed from the time of day.
  const pc::DosTime t = intro.pc.dos().Time();
  loop.RandomState = ((t.hours * 60u + t.minutes) * 60u + t.seconds) * 100u + t.hundredths;
  // 9.
  loop.FpsWindowFrames = 1;
  loop.FpsWindowStart = ShowClock(intro);
  loop.FpsEstimate = 30;
  // 10.
  intro.back.DirtyBox = Rect{10, 30, 300, 165};
  StartBackBuffer(intro);
}

void AdvanceAngle(Intro& intro) {
  FrameLoopState& loop = intro.loop;
  const std::uint32_t now = ShowClock(intro);
  const std::int32_t turned = (loop.AngularSpeed * TickDifference(now, loop.LastAngleTick)) / kTicksPerSecond;
  loop.RotationAngle = static_cast<std::int16_t>(static_cast<std::int16_t>(loop.RotationAngle + turned) % 360);
  loop.LastAngleTick = now;
}

void EstimateFrameRate(Intro& intro) {
  FrameLoopState& loop = intro.loop;
  const std::uint32_t reading = ShowClock(intro);
  // Quirk: a window that has not seen a tick yet measures -1 tick rather than 0, which keeps
  // the division defined (and makes the estimate -800 times the frame count).
  if (reading == loop.FpsWindowStart) ++loop.FpsWindowStart;
  const double seconds = TickDifference(reading, loop.FpsWindowStart) / 800.0;
  const std::int32_t estimate = RoundHalfAwayFromZero(loop.FpsWindowFrames / seconds);
  loop.FpsEstimate = static_cast<std::uint16_t>(estimate);
  ++loop.FpsWindowFrames;
  loop.FpsEstimate = static_cast<std::uint16_t>(loop.FpsEstimate % 100);
  if (loop.FpsWindowFrames % 15 == 0) {
    if (loop.FpsEstimate < 40) loop.ViewDistance = static_cast<std::int16_t>(loop.ViewDistance + 10);
    if (loop.FpsEstimate > 30) loop.ViewDistance = static_cast<std::int16_t>(loop.ViewDistance - 10);
    if (loop.ViewDistance < 130) loop.ViewDistance = 130;
    if (loop.ViewDistance > 275) loop.ViewDistance = 275;
    loop.FpsWindowFrames = 0;
    loop.FpsWindowStart = ShowClock(intro);
  }
}

std::uint16_t ComputeMixBudget(std::int32_t frame_counter, std::int32_t elapsed_ticks, std::uint16_t fps_estimate) {
  const std::int32_t seconds = elapsed_ticks / kTicksPerSecond + 1;
  const std::int32_t average = frame_counter / seconds + 1;
  return static_cast<std::uint16_t>(17000 / average + 705 - 3 * fps_estimate);
}

std::uint32_t Random(FrameLoopState& loop, std::uint32_t range) {
  // A 32-bit linear congruential generator; the high bits give the draw.
  loop.RandomState = loop.RandomState * 1664525u + 1013904223u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(loop.RandomState) * range) >> 32);
}

void SpinDecision(Intro& intro) {
  FrameLoopState& loop = intro.loop;
  if (loop.FrameCounter <= 1000) return;
  if (Random(loop, 100) == 50) {
    loop.SpinActive = true;
    loop.FrameCounter -= loop.FrameCounter % 360;
    loop.SpinMode = static_cast<std::int16_t>(Random(loop, 4) + 1);
    ++loop.SpinsSeen;
  } else {
    loop.SpinActive = false;
  }
}

void RunFrame(Intro& intro) {
  FrameLoopState& loop = intro.loop;
  // 1. The logo grows by one step per frame up to full size.
  if (loop.FrameCounter < loop.MaxScale) {
    loop.ScaleX = static_cast<std::int16_t>(loop.FrameCounter);
    loop.ScaleY = static_cast<std::int16_t>(loop.FrameCounter - 15);
  } else {
    loop.ScaleX = loop.MaxScale;
    loop.ScaleY = static_cast<std::int16_t>(loop.MaxScale - 15);
  }
  // 2..7: turn and project, clear, widen, draw, credits, present.
  MoveQuad(intro);
  Rect& dirty = intro.back.DirtyBox;
  ClearRect(intro, 1, dirty.MinY, 318, dirty.MaxY);
  WidenDirtyBox(intro);
  DrawQuad(intro);
  if (loop.FrameCounter > 400) ScrollerStep(intro);
  PresentRect(intro, dirty.MinX, dirty.MinY, dirty.MaxX, dirty.MaxY);
  dirty = intro.quad.QuadBox;
  // 8. Sound for as long as this frame lasts.
  loop.MixBudget = ComputeMixBudget(loop.FrameCounter, TickDifference(ShowClock(intro), loop.LoopStartTick),
                                    loop.FpsEstimate);
  if (intro.run.SoundEnabled) {
    intro.player.state.MixBudget = loop.MixBudget;
    player::PumpPlayer(intro.player);
  }
  // 9..12.
  ++loop.FrameCounter;
  ++loop.FramesShown;
  AdvanceAngle(intro);
  if (intro.player.module.SongLength < intro.player.replay.SongPosition) intro.player.replay.SongPosition = 0;
  EstimateFrameRate(intro);
}

void IntroLoop(Intro& intro) {
  StartShow(intro);
  do {
    RunFrame(intro);
  } while (!EscapePressed(intro));
  SetTimerRate(intro, kNormalTimerDivisor);
}

}  // namespace moonpost::intro
