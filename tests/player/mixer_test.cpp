// The channel mixer: the bytes it writes, how it steps through and loops samples, how it
// reports a full buffer, and the replay ticks and time it accounts for.
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "module_builder.h"
#include "player/levels.h"
#include "player/player.h"
#include "player/work.h"
#include "pc/pc.h"

namespace moonpost::test {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;

pc::PcSettings FixedSettings() {
  pc::PcSettings s;
  s.boot_time = pc::BootTime{};
  return s;
}

// A player whose channels the test sets up by hand, and a fill buffer with a marker byte
// after its end.
struct MixRig {
  explicit MixRig(std::uint16_t buffer_bytes = 256) : pc(FixedSettings()), player(pc.program()) {
    player.module.SamplesPerTick = 1000;
    player.replay.SamplesToTick = 1000;
    buffer = pc.runtime().GetMem(buffer_bytes + 16u);
    machine.memory().Fill(buffer.Linear(), buffer_bytes + 16u, kUntouched);
    player::OutputState& out = player.output;
    out.FillSegment = buffer.segment;
    out.FillPos = buffer.offset;
    out.FillEnd = static_cast<std::uint16_t>(buffer.offset + buffer_bytes);
  }

  machine::FarPtr Sample(const std::vector<std::int8_t>& bytes) {
    const machine::FarPtr at = pc.runtime().GetMem(static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::int8_t*>(machine.memory().At(at.Linear(), bytes.size())));
    return at;
  }

  // Channel `c` playing `bytes` from the start, as a trigger leaves it.
  player::ChannelState& Play(int c, const std::vector<std::int8_t>& bytes, int step_8_8, int volume,
                             std::uint16_t loop_start = 0, std::uint16_t loop_end = 0) {
    player::ChannelState& ch = player.replay.Channels[static_cast<std::size_t>(c - 1)];
    ch.SoundingData = Sample(bytes);
    ch.End = static_cast<std::uint16_t>(bytes.size());
    ch.LoopStart = loop_start;
    ch.LoopEnd = loop_start ? loop_end : static_cast<std::uint16_t>(bytes.size());
    ch.Pos = 0;
    ch.PosFrac = 0;
    ch.StepInt = static_cast<std::uint8_t>(step_8_8 >> 8);
    ch.StepFrac = static_cast<std::uint8_t>(step_8_8);
    ch.Volume = static_cast<std::uint8_t>(volume);
    return ch;
  }

  // The bytes one call of the mixer wrote.
  std::vector<std::uint8_t> Mix(void (*mix)(player::Player&, std::uint16_t), std::uint16_t frames) {
    const std::uint16_t from = player.output.FillPos;
    mix(player, frames);
    const std::uint8_t* base = machine.memory().At(machine::FarPtr{player.output.FillSegment, from}.Linear(), 0);
    return std::vector<std::uint8_t>(base, base + (player.output.FillPos - from));
  }
  std::vector<std::uint8_t> Mono(std::uint16_t frames) { return Mix(player::MixMono, frames); }
  std::vector<std::uint8_t> Stereo(std::uint16_t frames) { return Mix(player::MixStereo, frames); }
  std::uint8_t ByteAt(std::uint16_t offset) {
    return machine.memory().Read8(machine::FarPtr{player.output.FillSegment, offset}.Linear());
  }

  pc::Pc pc;

  machine::Machine& machine = pc.machine();
  player::Player player;
  machine::FarPtr buffer;
};

// Sample bytes 0, 4, 8, ...: at volume 64 byte i contributes exactly i, so the output byte
// 128 + i tells which byte was played.
std::vector<std::int8_t> Indexed(std::size_t bytes) {
  std::vector<std::int8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::int8_t>(4 * i);
  return v;
}

std::vector<std::uint8_t> Played(std::initializer_list<int> indices) {
  std::vector<std::uint8_t> v;
  for (int i : indices) v.push_back(static_cast<std::uint8_t>(128 + i));
  return v;
}

struct ContributionCase {
  int sample, volume;
  int output;
};

class ContributionTest : public ::testing::TestWithParam<ContributionCase> {};

TEST_P(ContributionTest, MonoByteIsTheHighByteOfSampleTimesVolumePlus128) {
  MixRig rig;
  rig.Play(1, std::vector<std::int8_t>(8, static_cast<std::int8_t>(GetParam().sample)), 0x100, GetParam().volume);
  EXPECT_EQ(rig.Mono(1), std::vector<std::uint8_t>{static_cast<std::uint8_t>(GetParam().output)});
}

INSTANTIATE_TEST_SUITE_P(Mixer, ContributionTest,
                         ::testing::Values(ContributionCase{127, 64, 159}, ContributionCase{-128, 64, 96},
                                           ContributionCase{-1, 64, 127},  // floor: -1, not 0
                                           ContributionCase{-3, 1, 127}, ContributionCase{64, 32, 136},
                                           ContributionCase{127, 0, 128}, ContributionCase{-128, 0, 128},
                                           ContributionCase{-1, 0, 128},
                                           // The replay never sets a volume above 64; one plays as 64.
                                           ContributionCase{127, 65, 159}, ContributionCase{-128, 255, 96}));

TEST(Mixer, SilentChannelsGive128) {
  MixRig rig;
  EXPECT_EQ(rig.Mono(4), std::vector<std::uint8_t>(4, 128));
}

TEST(Mixer, FourChannelsAtTheExtremesNeedNoClipping) {
  for (const auto& [sample, output] : std::vector<std::pair<int, int>>{{-128, 0}, {127, 252}}) {
    MixRig rig;
    for (int c = 1; c <= 4; ++c) rig.Play(c, std::vector<std::int8_t>(8, static_cast<std::int8_t>(sample)), 0x100, 64);
    EXPECT_EQ(rig.Mono(2), std::vector<std::uint8_t>(2, static_cast<std::uint8_t>(output))) << sample;
  }
}

TEST(Mixer, StepOneNeverPlaysByteZero) {
  MixRig rig;
  rig.Play(1, Indexed(16), 0x100, 64);
  EXPECT_EQ(rig.Mono(5), Played({1, 2, 3, 4, 5}));
}

TEST(Mixer, StepHalfPlaysByteZeroOnceThenEveryByteTwice) {
  MixRig rig;
  rig.Play(1, Indexed(16), 0x080, 64);
  EXPECT_EQ(rig.Mono(7), Played({0, 1, 1, 2, 2, 3, 3}));
}

TEST(Mixer, SampleEndSilencesTheChannelFromTheFrameThatReachesIt) {
  MixRig rig;
  player::ChannelState& ch = rig.Play(1, Indexed(8), 0x100, 64);
  EXPECT_EQ(rig.Mono(10), Played({1, 2, 3, 4, 5, 6, 7, 0, 0, 0}));
  EXPECT_TRUE(ch.SoundingData.IsNull());
  EXPECT_EQ(ch.Pos, 7);
}

TEST(Mixer, LoopEndBelowLengthHearsTheTailOnce) {
  MixRig rig;
  player::ChannelState& ch = rig.Play(1, Indexed(16), 0x100, 64, 4, 8);
  EXPECT_EQ(rig.Mono(24), Played({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 4, 5, 6, 7, 4, 5, 6, 7, 4}));
  EXPECT_EQ(ch.End, 8);
}

TEST(Mixer, LoopDropsTheOvershootButKeepsTheFraction) {
  MixRig rig;
  rig.Play(1, Indexed(8), 0x180, 64, 2, 8);  // 1.5 bytes a frame
  EXPECT_EQ(rig.Mono(10), Played({1, 3, 4, 6, 7, 2, 3, 5, 6, 2}));
}

TEST(Mixer, ZeroStepHoldsItsByte) {
  MixRig rig;
  rig.Play(1, Indexed(8), 0x000, 64);
  EXPECT_EQ(rig.Mono(3), Played({0, 0, 0}));
}

TEST(Mixer, PositionPastTheEndEndsOrLoopsAtTheNextFrame) {
  MixRig rig;
  player::ChannelState& ended = rig.Play(1, Indexed(8), 0x100, 64);
  player::ChannelState& looped = rig.Play(2, Indexed(16), 0x100, 64, 10, 12);
  ended.Pos = 40000;
  looped.Pos = 65535;  // the position plus the step passes 16 bits: still past the end
  EXPECT_EQ(rig.Mono(2), Played({10, 11}));
  EXPECT_TRUE(ended.SoundingData.IsNull());
}

// Positions keep more than 16 bits in the mixer: a position within one step of 65536 passes
// the end of any sample (at most 65534 bytes) instead of wrapping to its start.
TEST(Mixer, APositionThatWouldWrapPast65535EndsTheSample) {
  const struct {
    std::uint16_t pos;
    std::uint8_t pos_frac;
    int step;
  } cases[] = {{65535, 0x00, 0x100}, {65535, 0x80, 0x080}, {65534, 0xF0, 0x1E1}};
  for (const auto& c : cases) {
    MixRig rig;
    player::ChannelState& ch = rig.Play(1, Indexed(16), c.step, 64);
    ch.Pos = c.pos;
    ch.PosFrac = c.pos_frac;
    EXPECT_EQ(rig.Mono(2), Played({0, 0})) << c.pos << " + " << c.step;
    EXPECT_TRUE(ch.SoundingData.IsNull()) << c.pos << " + " << c.step;
  }
}

// The mixer takes the channels two by two, each pair in runs between the frames where one of
// them reaches the end of its sample. Whatever the pairs meet, the bytes are the sum of what each
// channel gives alone (modulo 256, as the card's bytes wrap), and each channel is left where it
// would be alone: calls of 7, 1, 600 (more than one pass) and 40 frames, mono and stereo.
struct ChannelSetup {
  std::size_t bytes;
  int step_8_8, volume;
  std::uint16_t loop_start = 0, loop_end = 0;
  std::uint16_t pos = 0;
  bool silent = false;
};
using FourChannels = std::array<ChannelSetup, 4>;

void Prepare(MixRig& rig, int c, const ChannelSetup& s) {
  if (s.silent) return;
  player::ChannelState& ch = rig.Play(c, Indexed(s.bytes), s.step_8_8, s.volume, s.loop_start, s.loop_end);
  ch.Pos = s.pos;
}

std::vector<std::uint8_t> MixInCalls(MixRig& rig, bool stereo) {
  std::vector<std::uint8_t> all;
  for (std::uint16_t frames : {7, 1, 600, 40}) {
    const std::vector<std::uint8_t> part = stereo ? rig.Stereo(frames) : rig.Mono(frames);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST(Mixer, ChannelsTogetherGiveTheSumOfEachAloneAndEndWhereEachAloneWould) {
  const std::pair<const char*, FourChannels> cases[] = {
      {"ends and loops at different frames",
       {{{16, 0x180, 64, 2, 8}, {8, 0x100, 48}, {16, 0x0C0, 33, 4, 12}, {20, 0x155, 64}}}},
      {"every channel reaches its end in the same frame",
       {{{8, 0x100, 64, 2, 8}, {8, 0x100, 64}, {8, 0x100, 64, 2, 8}, {8, 0x100, 64}}}},
      {"a held byte, a start past the end, a silent channel, a long sample",
       {{{8, 0x000, 40}, {16, 0x100, 64, 10, 12, 300}, {0, 0, 0, 0, 0, 0, true}, {4000, 0x0FF, 20, 100, 4000}}}},
      {"the pairs' other halves silent",
       {{{8, 0x100, 64, 2, 8}, {0, 0, 0, 0, 0, 0, true}, {0, 0, 0, 0, 0, 0, true}, {30, 0x1C0, 50, 6, 30}}}},
  };
  for (const bool stereo : {false, true}) {
    for (const auto& [name, setup] : cases) {
      MixRig together(1400);
      for (int c = 1; c <= 4; ++c) Prepare(together, c, setup[static_cast<std::size_t>(c - 1)]);
      const std::vector<std::uint8_t> mixed = MixInCalls(together, stereo);

      std::vector<std::uint8_t> sum(mixed.size(), 128);
      for (int c = 1; c <= 4; ++c) {
        MixRig alone(1400);
        Prepare(alone, c, setup[static_cast<std::size_t>(c - 1)]);
        const std::vector<std::uint8_t> own = MixInCalls(alone, stereo);
        ASSERT_EQ(own.size(), sum.size());
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = static_cast<std::uint8_t>(sum[i] + own[i] - 128);
        const player::ChannelState& a = alone.player.replay.Channels[static_cast<std::size_t>(c - 1)];
        const player::ChannelState& t = together.player.replay.Channels[static_cast<std::size_t>(c - 1)];
        EXPECT_EQ(std::tuple(t.Pos, t.PosFrac, t.End, t.SoundingData.IsNull()),
                  std::tuple(a.Pos, a.PosFrac, a.End, a.SoundingData.IsNull()))
            << name << ", channel " << c << (stereo ? ", stereo" : ", mono");
      }
      EXPECT_EQ(mixed, sum) << name << (stereo ? ", stereo" : ", mono");
    }
  }
}

// --- Channels heard ------------------------------------------------------------------------------

// Four channels on four different samples: three loop (one with a volume slide), one ends and is
// struck again; new notes on rows 0 and 2. `only` keeps one channel's notes (0: all four), which
// gives that channel's own sound to compare with.
std::vector<std::uint8_t> FourPartModule(int only = 0) {
  ModuleBuilder b;
  b.Instrument(1, Square(512, 9, 60), 64, 0, 16, 240);
  b.Instrument(2, Sine(700, 47, 70), 50, 0, 50, 300);
  b.Instrument(3, Ramp(900), 64);
  b.Instrument(4, Sine(1000, 33, 100), 64, 0, 0, 500);
  b.Order({0});
  const auto note = [&](int row, int channel, const char* name, int instrument, int effect = 0, int param = 0) {
    if (only == 0 || only == channel) b.Row(row).Note(channel, name, instrument, effect, param);
  };
  note(0, 1, "C-2", 1);
  note(0, 2, "E-2", 2);
  note(0, 3, "G-1", 3);
  note(0, 4, "C-3", 4, 0xA, 0x02);
  note(2, 1, "D#2", 1);
  note(2, 3, "A-2", 3);
  return b.Bytes();
}

struct Heard {
  std::vector<std::uint8_t> bytes;
  std::array<player::ChannelState, 4> channels;
};

// Renders `module` through the mixer as the output engine calls it, hearing segments[k].second
// for the next segments[k].first frames.
Heard RenderHearing(const std::vector<std::uint8_t>& module, bool stereo,
                    std::initializer_list<std::pair<int, std::uint8_t>> segments) {
  PlayerRig rig(module);
  rig.player->state.StereoMode = stereo;
  EXPECT_EQ(rig.Load(), player::LoadResult::kLoaded);
  player::Player& p = *rig.player;
  player::OutputState& out = p.output;
  Heard h;
  for (const auto& [frames, channels] : segments) {
    player::SetHeardChannels(p, channels);
    const std::size_t until = h.bytes.size() + static_cast<std::size_t>(frames) * (stereo ? 2 : 1);
    while (h.bytes.size() < until) {
      const std::uint16_t from = out.FillPos;
      out.MixProc(p, static_cast<std::uint16_t>(std::min<std::size_t>(500, (until - h.bytes.size()) / (stereo ? 2 : 1))));
      const std::uint8_t* bytes = rig.machine->memory().At(machine::FarPtr{out.FillSegment, from}.Linear(), 0);
      h.bytes.insert(h.bytes.end(), bytes, bytes + (out.FillPos - from));
      if (out.FillComplete) {
        out.FillComplete = false;
        out.FillPos = out.BufferA.PageOffset;
      }
    }
  }
  h.channels = p.replay.Channels;
  return h;
}

constexpr int kHeardFrames = 14000;  // rows 0 to 6 at 17000 Hz: every note, loop and end above

// The state a muted channel must keep moving exactly as a heard one.
auto Motion(const player::ChannelState& ch) {
  return std::tuple(ch.Pos, ch.PosFrac, ch.End, ch.SoundingData.IsNull(), ch.Volume, ch.StepInt, ch.StepFrac);
}

TEST(Mixer, AMutedChannelTakesOutExactlyItsOwnSoundAndASoloOneIsHeardAlone) {
  const std::vector<std::uint8_t> module = FourPartModule();
  for (const bool stereo : {false, true}) {
    const Heard all = RenderHearing(module, stereo, {{kHeardFrames, player::kAllChannelsHeard}});
    for (int c = 1; c <= 4; ++c) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1 << (c - 1));
      const Heard own = RenderHearing(FourPartModule(c), stereo, {{kHeardFrames, player::kAllChannelsHeard}});
      const Heard muted = RenderHearing(module, stereo, {{kHeardFrames, player::kAllChannelsHeard & ~bit}});
      const Heard solo = RenderHearing(module, stereo, {{kHeardFrames, bit}});
      ASSERT_EQ(muted.bytes.size(), all.bytes.size());
      ASSERT_NE(own.bytes, std::vector<std::uint8_t>(own.bytes.size(), 128)) << "channel " << c << " is heard alone";
      std::vector<std::uint8_t> without(all.bytes.size());
      for (std::size_t i = 0; i < without.size(); ++i) {
        without[i] = static_cast<std::uint8_t>(all.bytes[i] - (own.bytes[i] - 128));
      }
      EXPECT_EQ(muted.bytes, without) << "channel " << c << " muted" << (stereo ? ", stereo" : ", mono");
      EXPECT_EQ(solo.bytes, own.bytes) << "channel " << c << " solo" << (stereo ? ", stereo" : ", mono");
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Motion(muted.channels[k]), Motion(all.channels[k])) << "channel " << k + 1 << ", " << c << " muted";
        EXPECT_EQ(Motion(solo.channels[k]), Motion(all.channels[k])) << "channel " << k + 1 << ", " << c << " solo";
      }
    }
  }
}

TEST(Mixer, AChannelHeardAgainSoundsAsIfItHadNeverBeenMuted) {
  const std::vector<std::uint8_t> module = FourPartModule();
  const Heard all = RenderHearing(module, false, {{kHeardFrames, player::kAllChannelsHeard}});
  // Channel 3's sample ends and is struck again while it is muted; channel 1 loops meanwhile.
  const Heard back = RenderHearing(module, false, {{2500, 0b1010}, {3333, 0}, {kHeardFrames - 5833, 0xFF}});
  ASSERT_EQ(back.bytes.size(), all.bytes.size());
  EXPECT_NE(std::vector<std::uint8_t>(back.bytes.begin(), back.bytes.begin() + 5833),
            std::vector<std::uint8_t>(all.bytes.begin(), all.bytes.begin() + 5833));
  EXPECT_EQ(std::vector<std::uint8_t>(back.bytes.begin() + 5833, back.bytes.end()),
            std::vector<std::uint8_t>(all.bytes.begin() + 5833, all.bytes.end()));
}

TEST(Mixer, StereoWithOnlyChannel1) {
  MixRig rig;
  rig.Play(1, Indexed(16), 0x100, 64);
  EXPECT_EQ(rig.Stereo(3), std::vector<std::uint8_t>({128, 130, 128, 132, 128, 134}));
}

TEST(Mixer, StereoSides) {
  // First byte of a frame: channels 2 and 3; second byte: channels 1 and 4; each sum doubled.
  const std::vector<std::pair<int, std::vector<std::uint8_t>>> cases = {
      {1, {128, 190}}, {2, {190, 128}}, {3, {190, 128}}, {4, {128, 190}}};
  for (const auto& [channel, frame] : cases) {
    MixRig rig;
    rig.Play(channel, std::vector<std::int8_t>(8, 127), 0x100, 64);
    EXPECT_EQ(rig.Stereo(1), frame) << channel;
  }
  MixRig all;
  for (int c = 1; c <= 4; ++c) all.Play(c, std::vector<std::int8_t>(8, -128), 0x100, 64);
  EXPECT_EQ(all.Stereo(1), std::vector<std::uint8_t>({0, 0}));
}

TEST(Mixer, FillPosAtFillEndWritesNothingAndReportsFull) {
  MixRig rig;
  player::ChannelState& ch = rig.Play(1, Indexed(16), 0x100, 64);
  rig.player.output.FillPos = rig.player.output.FillEnd;
  EXPECT_TRUE(rig.Mono(10).empty());
  EXPECT_TRUE(rig.player.output.FillComplete);
  EXPECT_EQ(rig.ByteAt(rig.player.output.FillEnd), kUntouched);
  EXPECT_EQ(ch.Pos, 0);
  EXPECT_EQ(rig.player.replay.SamplesToTick, 1000);
}

TEST(Mixer, ZeroFramesFillsTheRestOfTheBuffer) {
  MixRig rig(256);
  rig.Mono(100);
  EXPECT_FALSE(rig.player.output.FillComplete);
  EXPECT_EQ(rig.Mono(0).size(), 156u);
  EXPECT_EQ(rig.player.output.FillPos, rig.player.output.FillEnd);
  EXPECT_TRUE(rig.player.output.FillComplete);
  EXPECT_EQ(rig.ByteAt(rig.player.output.FillEnd), kUntouched);
}

TEST(Mixer, AFillEndingWithTheCountIsReportedByTheNextCall) {
  MixRig rig(256);
  EXPECT_EQ(rig.Mono(256).size(), 256u);
  EXPECT_FALSE(rig.player.output.FillComplete);
  EXPECT_TRUE(rig.Mono(5).empty());
  EXPECT_TRUE(rig.player.output.FillComplete);
}

TEST(Mixer, StereoNeverWritesAtOrPastFillEnd) {
  MixRig rig(5);
  EXPECT_EQ(rig.Stereo(10).size(), 4u);  // two whole frames; one byte is left over
  EXPECT_TRUE(rig.player.output.FillComplete);
  EXPECT_EQ(rig.ByteAt(rig.player.output.FillEnd - 1), kUntouched);
}

TEST(Mixer, ReplayTicksEverySamplesPerTickFramesAndTimeIsCharged) {
  MixRig rig;
  rig.player.module.SamplesPerTick = 3;
  rig.player.replay.SamplesToTick = 1;
  rig.machine.Cli();  // no interrupt handler may take time in between
  const machine::Cycles before = rig.machine.Now();
  rig.Mono(7);  // ticks after frames 1, 4 and 7
  EXPECT_EQ(rig.player.replay.TickCountdown, 3);
  EXPECT_EQ(rig.player.replay.SamplesToTick, 3);
  const machine::CpuProfile& cpu = rig.machine.profile();
  EXPECT_EQ((rig.machine.Now() - before) * 256,
            7 * cpu.Cost(player::kMixFrame) + 3 * cpu.Cost(player::kReplayTick));
}

TEST(Mixer, TickCanChangeAChannelBetweenTwoFrames) {
  // Speed 1 from the start, and a pattern whose row 0 sets channel 1's volume to 16.
  MixRig rig;
  const machine::FarPtr pattern = rig.pc.runtime().GetMem(1024);
  rig.machine.memory().Fill(pattern.Linear(), 1024, 0);
  rig.machine.memory().Write8(pattern.Linear() + 2, 0x0C);
  rig.machine.memory().Write8(pattern.Linear() + 3, 0x10);
  rig.player.replay.CurrentPattern = pattern;
  rig.player.replay.TickCountdown = 1;
  rig.player.module.SamplesPerTick = 2;
  rig.player.replay.SamplesToTick = 2;
  rig.Play(1, std::vector<std::int8_t>(16, 124), 0x100, 64);
  EXPECT_EQ(rig.Mono(4), std::vector<std::uint8_t>({128 + 31, 128 + 31, 128 + 7, 128 + 7}));
}

TEST(Mixer, TickCountdownOfZeroStandsFor65536Frames) {
  MixRig rig;
  rig.player.module.SamplesPerTick = 0;  // a rate below 25 frames a second
  rig.player.replay.SamplesToTick = 1;
  rig.Mono(1);
  EXPECT_EQ(rig.player.replay.TickCountdown, 5);
  EXPECT_EQ(rig.player.replay.SamplesToTick, 0);
  rig.Mono(100);
  EXPECT_EQ(rig.player.replay.TickCountdown, 5);
  EXPECT_EQ(rig.player.replay.SamplesToTick, 65536 - 100);
}


// The level meter reads the channels the mixer plays: the volume times the loudest of the next
// 256 bytes, from the position up to the end of this pass through the sample.
struct LevelCase {
  const char* what;
  std::vector<std::pair<int, int>> loud;  // (index, byte) in a sample of 400 bytes of 8
  std::uint16_t pos, end;
  int volume;
  int level;
};

TEST(ChannelLevels, TheVolumeTimesTheLoudestByteAhead) {
  const std::vector<LevelCase> cases = {
      {"quiet bytes only", {}, 0, 400, 64, 4},
      {"the lowest byte is the loudest", {{3, -128}}, 0, 400, 64, 64},
      {"the highest byte", {{3, 127}}, 0, 400, 64, 64},
      {"half volume", {{3, -128}}, 0, 400, 32, 32},
      {"a byte behind the position is not heard", {{3, -128}}, 4, 400, 64, 4},
      {"the window is 256 bytes from the position", {{260, -128}}, 5, 400, 64, 64},
      {"a byte past the window", {{260, -128}}, 4, 400, 64, 4},
      {"a byte past this pass's end", {{100, -128}}, 0, 100, 64, 4},
      {"a position at the end hears nothing", {}, 400, 400, 64, 0},
  };
  for (const LevelCase& c : cases) {
    MixRig rig;
    std::vector<std::int8_t> bytes(400, 8);
    for (const auto& [index, byte] : c.loud) bytes[static_cast<std::size_t>(index)] = static_cast<std::int8_t>(byte);
    player::ChannelState& ch = rig.Play(3, bytes, 0x100, c.volume);
    ch.Pos = c.pos;
    ch.End = c.end;
    EXPECT_EQ(player::ChannelLevels(rig.player), (std::array<int, 4>{0, 0, c.level, 0})) << c.what;
  }
}

}  // namespace
}  // namespace moonpost::test
