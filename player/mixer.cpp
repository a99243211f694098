#include "player/mixer.h"

#include <algorithm>
#include <array>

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

// One channel's fields for a pass. A silent channel (or one whose sample ends in the pass) is a
// voice that never reaches an end and adds 0: volume 0 on a zero byte.
struct Voice {
  const std::int8_t* data;
  std::uint32_t pos;   // 8.8 fixed point, < 2^24: no overflow
  std::uint32_t step;  // 8.8 fixed point
  std::int32_t volume;
  std::uint32_t end;   // 8.8: a frame whose position reaches it ends or loops the sample
};

constexpr std::int8_t kZeroByte = 0;
constexpr std::uint32_t kNever = 0xFFFFFFFF;
constexpr Voice kSilentVoice = {&kZeroByte, 0, 0, 0, kNever};

// A channel that is not heard is a voice of volume 0: it steps through its sample as ever and
// adds (byte * 0) >> 8 = 0 to every frame.
Voice VoiceOf(pc::ProgramPc& pc, const ChannelState& ch, bool heard) {
  if (ch.SoundingData.IsNull()) return kSilentVoice;
  // Every byte the channel can read lies below End (first pass) or LoopEnd (looping), or is the
  // loop start itself.
  const std::uint32_t extent = std::max<std::uint32_t>({ch.End, ch.LoopEnd, ch.LoopStart + 1u});
  return {reinterpret_cast<const std::int8_t*>(pc.At(ch.SoundingData.Linear(), extent)),
          (std::uint32_t{ch.Pos} << kFracBits) | ch.PosFrac, (std::uint32_t{ch.StepInt} << kFracBits) | ch.StepFrac,
          heard ? std::int32_t{ch.Volume} : 0, std::uint32_t{ch.End} << kFracBits};
}

// Frames the voice plays before the one that reaches its end: pos + k * step < end.
std::uint32_t Room(const Voice& v) {
  if (v.pos >= v.end) return 0;
  return v.step == 0 ? kNever : (v.end - 1 - v.pos) / v.step;
}

// The frame that reaches the end: the sample ends (the channel falls silent), or the loop begins
// (the overshoot is dropped, the fraction is kept). Returns the frame's contribution.
int Reach(Voice& v, ChannelState& ch) {
  const std::uint32_t frac = (v.pos + v.step) & 0xFF;
  if (ch.LoopStart == 0) {
    ch.SoundingData = {};
    ch.Pos = static_cast<std::uint16_t>(v.pos >> kFracBits);  // Pos stays at the last byte played
    ch.PosFrac = static_cast<std::uint8_t>(frac);
    v = kSilentVoice;
    return 0;
  }
  ch.End = ch.LoopEnd;
  v.end = std::uint32_t{ch.LoopEnd} << kFracBits;
  v.pos = (std::uint32_t{ch.LoopStart} << kFracBits) | frac;
  return (v.data[ch.LoopStart] * v.volume) >> kFracBits;
}

int Step(Voice& v) {
  v.pos += v.step;
  return (v.data[v.pos >> kFracBits] * v.volume) >> kFracBits;
}

void KeepPosition(const Voice& v, ChannelState& ch) {
  if (ch.SoundingData.IsNull()) return;  // silent before the pass, or ended in it
  ch.Pos = static_cast<std::uint16_t>(v.pos >> kFracBits);
  ch.PosFrac = static_cast<std::uint8_t>(v.pos);
}

// Where a pair's sum goes: a mono frame's byte is written by the first pair (its sum biased to
// unsigned) and added to by the second; a stereo frame's bytes are one pair's each (doubled).
// The bytes wrap modulo 256 here as a wider sum would when cut to a byte at the end, so mixing the
// channels two by two gives the bytes of adding them one by one.
enum class PairSum { kWrite, kAdd, kWriteSide };

template <PairSum sum>
void Put(std::uint8_t* out, std::uint32_t i, int pair) {
  if constexpr (sum == PairSum::kWrite) {
    out[i] = static_cast<std::uint8_t>(pair + kSilence);
  } else if constexpr (sum == PairSum::kAdd) {
    out[i] = static_cast<std::uint8_t>(out[i] + pair);
  } else {
    out[2 * i] = static_cast<std::uint8_t>(2 * pair + kSilence);
  }
}

// The hot path: frames [from, to) of a pair in which neither channel reaches the end of its
// sample. Everything that does not change per frame is held in locals; a silent channel (kA or kB
// false) is left out of the loop at compile time.
template <PairSum sum, bool kA, bool kB>
void MixRun(Voice& va, Voice& vb, std::uint8_t* out, std::uint32_t from, std::uint32_t to) {
  const std::int8_t* const data_a = va.data;
  const std::int8_t* const data_b = vb.data;
  const std::uint32_t step_a = va.step, step_b = vb.step;
  const std::int32_t volume_a = va.volume, volume_b = vb.volume;
  std::uint32_t pos_a = va.pos, pos_b = vb.pos;
  for (std::uint32_t i = from; i < to; ++i) {
    int pair = 0;
    if constexpr (kA) {
      pos_a += step_a;
      pair += (data_a[pos_a >> kFracBits] * volume_a) >> kFracBits;
    }
    if constexpr (kB) {
      pos_b += step_b;
      pair += (data_b[pos_b >> kFracBits] * volume_b) >> kFracBits;
    }
    Put<sum>(out, i, pair);
  }
  va.pos = pos_a;
  vb.pos = pos_b;
}

// Mixes channels `a` and `b` for `frames` frames, in runs of frames in which neither reaches the
// end of its sample; the frame that reaches one is taken on its own.
template <PairSum sum>
void MixPair(pc::ProgramPc& pc, ChannelState& a, bool heard_a, ChannelState& b, bool heard_b, std::uint8_t* out,
             std::uint32_t frames) {
  Voice va = VoiceOf(pc, a, heard_a);
  Voice vb = VoiceOf(pc, b, heard_b);
  std::uint32_t i = 0;
  while (true) {
    const std::uint32_t room_a = Room(va), room_b = Room(vb);
    const std::uint32_t run = std::min({frames - i, room_a, room_b});
    const bool has_a = !a.SoundingData.IsNull(), has_b = !b.SoundingData.IsNull();
    if (has_a && has_b) {
      MixRun<sum, true, true>(va, vb, out, i, i + run);
    } else if (has_a) {
      MixRun<sum, true, false>(va, vb, out, i, i + run);
    } else if (has_b) {
      MixRun<sum, false, true>(va, vb, out, i, i + run);
    } else {
      MixRun<sum, false, false>(va, vb, out, i, i + run);
    }
    i += run;
    if (i == frames) break;
    // Frame i reaches the end of one channel's sample, or of both.
    const int from_a = room_a == run ? Reach(va, a) : Step(va);
    Put<sum>(out, i, from_a + (room_b == run ? Reach(vb, b) : Step(vb)));
    ++i;
  }
  KeepPosition(va, a);
  KeepPosition(vb, b);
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
    std::array<ChannelState, kChannels>& ch = replay.Channels;
    const std::uint8_t heard_channels = player.mixer.HeardChannels;
    const auto heard = [heard_channels](int c) { return ((heard_channels >> c) & 1) != 0; };
    while (done < todo) {
      // SamplesToTick counts down in 16 bits: 0 stands for 65536 frames.
      const std::uint32_t to_tick = replay.SamplesToTick == 0 ? 0x10000 : replay.SamplesToTick;
      const std::uint32_t n = std::min({todo - done, to_tick, kChunkFrames});
      if constexpr (mode == Output::kMono) {
        // Channels 1 and 2 write the frame's byte, channels 3 and 4 add to it.
        MixPair<PairSum::kWrite>(m, ch[0], heard(0), ch[1], heard(1), fill + done, n);
        MixPair<PairSum::kAdd>(m, ch[2], heard(2), ch[3], heard(3), fill + done, n);
      } else {
        // First byte of a frame: channels 2 and 3; second byte: channels 1 and 4; each sum doubled.
        std::uint8_t* frame = fill + 2 * done;
        MixPair<PairSum::kWriteSide>(m, ch[1], heard(1), ch[2], heard(2), frame, n);
        MixPair<PairSum::kWriteSide>(m, ch[0], heard(0), ch[3], heard(3), frame + 1, n);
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

void SetHeardChannels(Player& player, std::uint8_t channels) {
  player.mixer.HeardChannels = channels & kAllChannelsHeard;
}

void MixMono(Player& player, std::uint16_t frames) { Mix<Output::kMono>(player, frames); }
void MixStereo(Player& player, std::uint16_t frames) { Mix<Output::kStereo>(player, frames); }

}  // namespace moonpost::player
