// IntroLoop: the show. Starts the player, takes the timer as an 800 Hz clock, and renders
// frames until Esc, pacing itself by measured time: the angle advances with elapsed ticks and
// the viewer moves nearer or farther to keep between 30 and 40 frames per second.
#pragma once

#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::intro {

struct Intro;

struct FrameLoopState {
  std::int32_t FrameCounter = 50;     // frames shown, counted from 50
  std::int16_t ScaleX = 0, ScaleY = 0;
  std::int16_t MaxScale = 155;
  std::int16_t ViewDistance = 275;    // kept within 130..275
  std::int16_t RotationAngle = 0;     // 0..359 degrees
  std::int16_t AngularSpeed = 250;    // degrees per 800 ticks
  std::uint32_t LoopStartTick = 0;
  std::uint32_t LastAngleTick = 0;
  std::uint32_t FpsWindowStart = 0;
  std::int32_t FpsWindowFrames = 1;
  std::uint16_t FpsEstimate = 30;
  bool SpinActive = false;
  std::int16_t SpinMode = 0;          // 1..4 while spinning
  std::uint16_t MixBudget = 0;
  std::int16_t ScreenCentreX = 160, ScreenCentreY = 100;
  std::uint32_t RandomState = 1;      // the pseudo-random generator, seeded from the time of day

  // The tick count as the loop sees it: readings plus a day's ticks per midnight wrap seen.
  std::uint32_t LastRawTick = 0;
  std::uint32_t TickWrapOffset = 0;

  // Not part of the show's logic: what the host reports when asked.
  std::uint64_t FramesShown = 0;
  std::uint64_t SpinsSeen = 0;
};

void IntroLoop(Intro& intro);
// The loop's set-up: credits, centre, music, timer, clocks, the back buffer and the backdrop.
void StartShow(Intro& intro);
// The tick count as the loop reads it: wrap-safe across the BIOS's midnight.
std::uint32_t ShowClock(Intro& intro);
// Advances RotationAngle by the ticks since LastAngleTick.
void AdvanceAngle(Intro& intro);
// Frame-rate estimate and, every 15th frame of its window, the distance adaptation.
void EstimateFrameRate(Intro& intro);
// One frame of the show (the loop body without the Esc test).
void RunFrame(Intro& intro);
// Output frames the player mixes during one displayed frame.
std::uint16_t ComputeMixBudget(std::int32_t frame_counter, std::int32_t elapsed_ticks, std::uint16_t fps_estimate);
// The spin decision, run by MoveQuad when the extra spin angle is 0.
void SpinDecision(Intro& intro);
// Uniform pseudo-random integer in 0..range-1.
std::uint32_t Random(FrameLoopState& loop, std::uint32_t range);

}  // namespace moonpost::intro
