#include "player/mixer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "player/player.h"
#include "player/work.h"

namespace moonpost::player {

namespace {

// Output frames mixed per pass of the channel loops; a pass never spans a replay tick, so the
// channel fields it keeps in registers cannot change under it.
constexpr std::uint32_t kChunkFrames = 512;
constexpr int kSilence = 128;
constexpr int kFracBits = 8;  // positions and steps are 8.8 fixed point
constexpr int kMaxVolume = 64;

enum class Output { kMono, kStereo };

// A sample byte's contribution at each volume, (byte * volume) >> 8, by volume and by the byte
// read as unsigned: the hot loop looks it up instead of multiplying and shifting.
using ScaledBytes = std::array<std::array<std::int8_t, 256>, kMaxVolume + 1>;
constexpr ScaledBytes MakeScaled() {
  ScaledBytes table{};
  for (int volume = 0; volume <= kMaxVolume; ++volume) {
    for (int bits = 0; bits < 256; ++bits) {
      const int byte = bits < 128 ? bits : bits - 256;
      table[volume][bits] = static_cast<std::int8_t>((byte * volume) >> kFracBits);
    }
  }
  return table;
}
constexpr ScaledBytes kScaled = MakeScaled();

// One channel's fields for a pass. Positions are 8.8 addresses in the PC's memory (a byte's
// linear address shifted up, plus the fraction): one base pointer then serves all four channels,
// and the hot loop holds three fields a channel (position, step, row of kScaled), which fit the
// registers. Addresses stay below 2^30: no overflow. A silent channel (or one whose sample ends
// in the pass) is a voice that never reaches an end and adds 0: volume 0 on the byte at 0.
struct Voice {
  std::uint32_t at;            // 8.8 address of the byte last played
  std::uint32_t step;          // 8.8
  const std::int8_t* scaled;   // the row of kScaled for the voice's volume
  std::uint32_t start;         // 8.8 address of the sample's first byte
  std::uint32_t end;           // 8.8 address: a frame whose position reaches it ends or loops the sample
};

using Voices = std::array<Voice, kChannels>;
using Contributions = std::array<int, kChannels>;

constexpr std::uint32_t kNever = 0xFFFFFFFF;
constexpr Voice kSilentVoice = {0, 0, kScaled[0].data(), 0, kNever};

// A channel that is not heard is a voice of volume 0: it steps through its sample as ever and
// adds (byte * 0) >> 8 = 0 to every frame. The replay keeps volumes within 0..64; a larger one
// plays as 64, as the table has no rows beyond it.
Voice VoiceOf(pc::ProgramPc& pc, const ChannelState& ch, bool heard) {
  if (ch.SoundingData.IsNull()) return kSilentVoice;
  // Every byte the channel can read lies below End (first pass) or LoopEnd (looping), or is the
  // loop start itself; all of them must lie in the PC's memory.
  const std::uint32_t linear = ch.SoundingData.Linear();
  pc.At(linear, std::max<std::uint32_t>({ch.End, ch.LoopEnd, ch.LoopStart + 1u}));
  const std::uint32_t start = linear << kFracBits;
  return {start + ((std::uint32_t{ch.Pos} << kFracBits) | ch.PosFrac),
          (std::uint32_t{ch.StepInt} << kFracBits) | ch.StepFrac,
          kScaled[heard ? std::min<int>(ch.Volume, kMaxVolume) : 0].data(), start,
          start + (std::uint32_t{ch.End} << kFracBits)};
}

// Frames the voice plays before the one that reaches its end (at + k * step < end), or `limit`
// when that is at least `limit`: most voices play on past the pass, and for them no division is
// needed. (limit * step < 2^25: no overflow.)
std::uint32_t Room(const Voice& v, std::uint32_t limit) {
  if (v.at >= v.end) return 0;
  if (v.end - v.at > limit * v.step) return limit;
  return (v.end - 1 - v.at) / v.step;
}

int Sound(const std::int8_t* memory, const Voice& v, std::uint32_t at) {
  return v.scaled[static_cast<std::uint8_t>(memory[at >> kFracBits])];
}

// The frame that reaches the end: the sample ends (the channel falls silent), or the loop begins
// (the overshoot is dropped, the fraction is kept). Returns the frame's contribution.
int Reach(const std::int8_t* memory, Voice& v, ChannelState& ch) {
  const std::uint32_t frac = (v.at + v.step) & 0xFF;
  if (ch.LoopStart == 0) {
    ch.SoundingData = {};
    ch.Pos = static_cast<std::uint16_t>((v.at - v.start) >> kFracBits);  // Pos stays at the last byte played
    ch.PosFrac = static_cast<std::uint8_t>(frac);
    v = kSilentVoice;
    return 0;
  }
  ch.End = ch.LoopEnd;
  v.end = v.start + (std::uint32_t{ch.LoopEnd} << kFracBits);
  v.at = v.start + ((std::uint32_t{ch.LoopStart} << kFracBits) | frac);
  return Sound(memory, v, v.at);
}

int Step(const std::int8_t* memory, Voice& v) {
  v.at += v.step;
  return Sound(memory, v, v.at);
}

void KeepPosition(const Voice& v, ChannelState& ch) {
  if (ch.SoundingData.IsNull()) return;  // silent before the pass, or ended in it
  const std::uint32_t pos = v.at - v.start;
  ch.Pos = static_cast<std::uint16_t>(pos >> kFracBits);
  ch.PosFrac = static_cast<std::uint8_t>(pos);
}

template <Output mode>
constexpr std::uint32_t kBytesPerFrame = mode == Output::kMono ? 1 : 2;

// Where a frame's contributions go. Mono: one byte, the four channels' sum biased to unsigned.
// Stereo: two bytes, channels 2 and 3 on the first and channels 1 and 4 on the second, each sum
// doubled. A byte wraps modulo 256, as the wider sum cut to a byte would.
template <Output mode>
void Put(std::uint8_t* frame, const Contributions& s) {
  if constexpr (mode == Output::kMono) {
    frame[0] = static_cast<std::uint8_t>(s[0] + s[1] + s[2] + s[3] + kSilence);
  } else {
    frame[0] = static_cast<std::uint8_t>(2 * (s[1] + s[2]) + kSilence);
    frame[1] = static_cast<std::uint8_t>(2 * (s[0] + s[3]) + kSilence);
  }
}

// A set of channels, bit c for channel c + 1.
using ChannelSet = unsigned;
constexpr ChannelSet kEveryChannel = (1u << kChannels) - 1;

template <ChannelSet kAudible, int c>
int Contribution(const std::int8_t* memory, Voice& v) {
  if constexpr (((kAudible >> c) & 1) == 0) {
    return 0;
  } else {
    return Step(memory, v);
  }
}

// The hot path: frames [from, to) in which no channel reaches the end of its sample. The voices
// are copied into locals, so that the bytes written cannot be taken to change them. A channel
// that adds nothing (silent, or not heard) is left out of the loop at compile time: there is one
// instance of it for each set of audible channels.
template <Output mode, ChannelSet kAudible>
void MixRun(const std::int8_t* memory, Voices& voices, std::uint8_t* out, std::uint32_t from, std::uint32_t to) {
  Voices v = voices;
  std::uint8_t* const last = out + to * kBytesPerFrame<mode>;
  for (std::uint8_t* frame = out + from * kBytesPerFrame<mode>; frame != last; frame += kBytesPerFrame<mode>) {
    Put<mode>(frame, {Contribution<kAudible, 0>(memory, v[0]), Contribution<kAudible, 1>(memory, v[1]),
                      Contribution<kAudible, 2>(memory, v[2]), Contribution<kAudible, 3>(memory, v[3])});
  }
  for (std::size_t c = 0; c < kChannels; ++c) voices[c].at = v[c].at;
}

using MixRunFn = void (*)(const std::int8_t*, Voices&, std::uint8_t*, std::uint32_t, std::uint32_t);

template <Output mode, ChannelSet... kAudible>
constexpr std::array<MixRunFn, sizeof...(kAudible)> MixRuns(std::integer_sequence<ChannelSet, kAudible...>) {
  return {&MixRun<mode, kAudible>...};
}

// MixRun for each set of audible channels, indexed by the set.
template <Output mode>
constexpr auto kMixRuns = MixRuns<mode>(std::make_integer_sequence<ChannelSet, kEveryChannel + 1>{});

// Mixes the four channels for `frames` frames, in runs of frames in which no channel reaches the
// end of its sample; the frame that reaches one end or more is taken on its own. A channel that
// sounds but is not heard adds nothing: in a run it only moves on through its sample.
template <Output mode>
void MixChannels(pc::ProgramPc& pc, std::array<ChannelState, kChannels>& ch, ChannelSet heard, std::uint8_t* out,
                 std::uint32_t frames) {
  const auto* memory = reinterpret_cast<const std::int8_t*>(pc.At(0, machine::kAddressSpaceBytes));
  Voices v;
  std::array<std::uint32_t, kChannels> room;
  for (std::size_t c = 0; c < kChannels; ++c) {
    v[c] = VoiceOf(pc, ch[c], ((heard >> c) & 1) != 0);
    room[c] = Room(v[c], frames);
  }
  std::uint32_t i = 0;
  while (true) {
    const std::uint32_t run = std::min({frames - i, room[0], room[1], room[2], room[3]});
    ChannelSet sounding = 0;
    for (std::size_t c = 0; c < kChannels; ++c) {
      if (!ch[c].SoundingData.IsNull()) sounding |= 1u << c;
    }
    kMixRuns<mode>[sounding & heard](memory, v, out, i, i + run);
    const ChannelSet unheard = sounding & ~heard;
    for (std::size_t c = 0; c < kChannels; ++c) {
      if (((unheard >> c) & 1) != 0) v[c].at += run * v[c].step;
    }
    i += run;
    if (i == frames) break;
    // Frame i reaches the end of one channel's sample, or of several. The others' room goes down
    // by the frames just mixed; it stays at least the frames left in the pass, so a room that was
    // only counted up to the pass's end is never taken for an end.
    Contributions s;
    for (std::size_t c = 0; c < kChannels; ++c) {
      if (room[c] == run) {
        s[c] = Reach(memory, v[c], ch[c]);
        room[c] = Room(v[c], frames - i - 1);
      } else {
        s[c] = Step(memory, v[c]);
        room[c] -= run + 1;
      }
    }
    Put<mode>(out + i * kBytesPerFrame<mode>, s);
    ++i;
  }
  for (std::size_t c = 0; c < kChannels; ++c) KeepPosition(v[c], ch[c]);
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

  // A request of 0 frames means 65536: mix until the buffer is full.
  const std::uint32_t requested = frames == 0 ? 0x10000 : frames;
  const std::uint32_t room = FramesLeft(out, mode);
  const std::uint32_t todo = std::min(requested, room);

  std::uint32_t done = 0;
  std::uint64_t ticks = 0;
  if (todo > 0) {
    std::uint8_t* fill = m.At(machine::FarPtr{out.FillSegment, out.FillPos}.Linear(), todo * kBytesPerFrame<mode>);
    std::array<ChannelState, kChannels>& ch = replay.Channels;
    const std::uint8_t heard_channels = player.mixer.HeardChannels;
    while (done < todo) {
      // SamplesToTick counts down in 16 bits: 0 stands for 65536 frames.
      const std::uint32_t to_tick = replay.SamplesToTick == 0 ? 0x10000 : replay.SamplesToTick;
      const std::uint32_t n = std::min({todo - done, to_tick, kChunkFrames});
      MixChannels<mode>(m, ch, heard_channels, fill + done * kBytesPerFrame<mode>, n);
      done += n;
      replay.SamplesToTick = static_cast<std::uint16_t>(replay.SamplesToTick - n);
      if (replay.SamplesToTick == 0) {
        replay.SamplesToTick = player.module.SamplesPerTick;
        ReplayTick(player);
        ++ticks;
      }
    }
    out.FillPos = static_cast<std::uint16_t>(out.FillPos + done * kBytesPerFrame<mode>);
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
