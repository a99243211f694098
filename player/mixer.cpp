#include "player/mixer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "player/player.h"
#include "player/work.h"

namespace moonpost::player {

namespace {

// Output frames mixed per pass of the channel loops; a pass never spans a replay tick, so the
// channel fields it keeps in registers cannot change under it.
constexpr std::uint32_t kChunkFrames = 512;
constexpr int kSilence = 128;
constexpr int kFracBits = 8;  // positions and steps are 8.8 fixed point

enum class Output { kMono, kStereo };

// Adds one channel's contributions for `frames` frames to acc[0..frames). This is the hot path:
// everything that does not change per frame is held in locals, and the end-of-sample test is
// taken out of the inner loop by working out beforehand how many frames stay inside the sample.
void MixChannel(pc::ProgramPc& pc, ChannelState& ch, std::int16_t* acc, std::uint32_t frames) {
  if (ch.SoundingData.IsNull()) return;
  // Every byte the channel can read lies below End (first pass) or LoopEnd (looping), or is the
  // loop start itself.
  const std::uint32_t extent = std::max<std::uint32_t>({ch.End, ch.LoopEnd, ch.LoopStart + 1u});
  const auto* data = reinterpret_cast<const std::int8_t*>(pc.At(ch.SoundingData.Linear(), extent));
  const std::int32_t volume = ch.Volume;
  const std::uint32_t step = (std::uint32_t{ch.StepInt} << kFracBits) | ch.StepFrac;
  const std::uint32_t loop_start = ch.LoopStart;
  std::uint32_t end_fixed = std::uint32_t{ch.End} << kFracBits;
  std::uint32_t pos = (std::uint32_t{ch.Pos} << kFracBits) | ch.PosFrac;  // < 2^24: no overflow

  std::uint32_t i = 0;
  while (i < frames) {
    // Frames whose new position stays below End: pos + k * step < end_fixed.
    std::uint32_t run = frames - i;
    if (step != 0) {
      const std::uint32_t room = pos < end_fixed ? (end_fixed - 1 - pos) / step : 0;
      run = std::min(run, room);
    } else if (pos >= end_fixed) {
      run = 0;
    }
    for (const std::uint32_t stop = i + run; i < stop; ++i) {
      pos += step;
      acc[i] = static_cast<std::int16_t>(acc[i] + ((data[pos >> kFracBits] * volume) >> kFracBits));
    }
    if (i == frames) break;

    // This frame reaches End: the sample ends, or the loop begins (the overshoot is dropped,
    // the fraction is kept).
    const std::uint32_t frac = (pos + step) & 0xFF;
    if (loop_start == 0) {
      ch.SoundingData = {};
      ch.Pos = static_cast<std::uint16_t>(pos >> kFracBits);  // Pos stays at the last byte played
      ch.PosFrac = static_cast<std::uint8_t>(frac);
      return;
    }
    end_fixed = std::uint32_t{ch.LoopEnd} << kFracBits;
    ch.End = ch.LoopEnd;
    pos = (loop_start << kFracBits) | frac;
    acc[i] = static_cast<std::int16_t>(acc[i] + ((data[loop_start] * volume) >> kFracBits));
    ++i;
  }
  ch.Pos = static_cast<std::uint16_t>(pos >> kFracBits);
  ch.PosFrac = static_cast<std::uint8_t>(pos);
}

// Frames the fill buffer can still take, or 0 when it is full.
std::uint32_t FramesLeft(const OutputState& out, Output mode) {
  if (out.FillPos >= out.FillEnd) return 0;
  const std::uint32_t bytes = static_cast<std::uint32_t>(out.FillEnd - out.FillPos);
  // A stereo frame needs two bytes; nothing is written at or beyond FillEnd.
  return mode == Output::kMono ? bytes : bytes / 2;
}

template <Output mode>
void Mix(Player& player, std::uint16_t frames) {
  pc::ProgramPc& m = player.pc;
  OutputState& out = player.output;
  ReplayState& replay = player.replay;
  constexpr std::uint32_t kBytesPerFrame = mode == Output::kMono ? 1 : 2;

  // A request of 0 frames means 65536: mix until the buffer is full.
  const std::uint32_t requested = frames == 0 ? 0x10000 : frames;
  const std::uint32_t room = FramesLeft(out, mode);
  const std::uint32_t todo = std::min(requested, room);

  std::uint32_t done = 0;
  std::uint64_t ticks = 0;
  if (todo > 0) {
    std::uint8_t* fill = m.At(machine::FarPtr{out.FillSegment, out.FillPos}.Linear(), todo * kBytesPerFrame);
    std::array<std::int16_t, kChunkFrames> left, right;  // mono uses `left` only; cleared per pass
    while (done < todo) {
      // SamplesToTick counts down in 16 bits: 0 stands for 65536 frames.
      const std::uint32_t to_tick = replay.SamplesToTick == 0 ? 0x10000 : replay.SamplesToTick;
      const std::uint32_t n = std::min({todo - done, to_tick, kChunkFrames});
      std::memset(left.data(), 0, n * sizeof(left[0]));
      if constexpr (mode == Output::kMono) {
        for (ChannelState& ch : replay.Channels) MixChannel(m, ch, left.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) fill[done + i] = static_cast<std::uint8_t>(left[i] + kSilence);
      } else {
        std::memset(right.data(), 0, n * sizeof(right[0]));
        // First byte of a frame: channels 2 and 3; second byte: channels 1 and 4.
        MixChannel(m, replay.Channels[0], right.data(), n);
        MixChannel(m, replay.Channels[1], left.data(), n);
        MixChannel(m, replay.Channels[2], left.data(), n);
        MixChannel(m, replay.Channels[3], right.data(), n);
        std::uint8_t* frame = fill + 2 * done;
        for (std::uint32_t i = 0; i < n; ++i) {
          frame[2 * i] = static_cast<std::uint8_t>(2 * left[i] + kSilence);
          frame[2 * i + 1] = static_cast<std::uint8_t>(2 * right[i] + kSilence);
        }
      }
      done += n;
      replay.SamplesToTick = static_cast<std::uint16_t>(replay.SamplesToTick - n);
      if (replay.SamplesToTick == 0) {
        replay.SamplesToTick = player.module.SamplesPerTick;
        ReplayTick(player);
        ++ticks;
      }
    }
    out.FillPos = static_cast<std::uint16_t>(out.FillPos + done * kBytesPerFrame);
  }
  // The full-buffer test comes before each frame: a call that finds no room (or runs out of
  // room before its count) reports the buffer full.
  if (done < requested) out.FillComplete = true;

  m.Charge(kMixFrame, done);
  if (ticks > 0) m.Charge(kReplayTick, ticks);
}

}  // namespace

void MixMono(Player& player, std::uint16_t frames) { Mix<Output::kMono>(player, frames); }
void MixStereo(Player& player, std::uint16_t frames) { Mix<Output::kStereo>(player, frames); }

}  // namespace moonpost::player
