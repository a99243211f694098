// The block engine on the virtual PC: two DMA buffers, one on the air while the mixer fills the
// other, blocks started from the main thread (first block, after an underrun) or from the
// card's interrupt (steady state), read from the port trace and from what the card played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "module_builder.h"
#include "player/player.h"
#include "pc/pc.h"

namespace moonpost::test {
namespace {

using machine::Cycles;
using machine::PortAccess;

constexpr std::uint16_t kRate = 17000;
constexpr std::uint16_t kDspPort = 0x22C;
constexpr std::uint16_t kDspStatusPort = 0x22E;
constexpr std::uint8_t kLine = 7;

// Four channels of looping tones that change every few rows, so that every stretch of output
// is different from every other.
std::vector<std::uint8_t> Music() {
  ModuleBuilder b;
  b.Instrument(1, Sine(2048, 64, 100), 64, 0, 100, 900);
  b.Instrument(2, Square(2048, 22, 70), 48, 0, 100, 900);
  b.Instrument(3, Ramp(2048), 40, 0, 100, 900);
  b.Order({0, 1});
  const char* notes[] = {"C-2", "D#2", "G-2", "A#2", "C-3", "F-2", "G#1", "B-1"};
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; row += 8) {
      auto r = b.Pattern(p).Row(row);
      for (int c = 1; c <= 4; ++c) r.Note(c, notes[(row / 8 + c * 3 + p) % 8], 1 + (row / 8 + c) % 3);
    }
  }
  return b.Bytes();
}

// The card's output with the silences left out.
class Capture : public machine::AudioSink {
 public:
  void OnAudio(const machine::AudioChunk& chunk) override { bytes.insert(bytes.end(), chunk.bytes, chunk.bytes + chunk.count); }
  void OnSilence(Cycles) override {}
  std::vector<std::uint8_t> bytes;
};

// One DSP command and its argument bytes, as the program wrote them to the card.
struct DspCommand {
  std::uint8_t code = 0;
  std::vector<std::uint8_t> args;
  Cycles time = 0;
};

std::vector<DspCommand> DspCommands(const std::vector<PortAccess>& trace) {
  std::vector<DspCommand> commands;
  std::size_t args_left = 0;
  for (const PortAccess& a : trace) {
    if (!a.write || a.port != kDspPort) continue;
    if (args_left > 0) {
      commands.back().args.push_back(a.value);
      --args_left;
      continue;
    }
    commands.push_back({a.value, {}, a.time});
    args_left = a.value == 0x40 ? 1 : (a.value == 0x14 || a.value == 0x48) ? 2 : 0;
  }
  return commands;
}

std::size_t CountCode(const std::vector<DspCommand>& commands, std::uint8_t code) {
  return static_cast<std::size_t>(
      std::count_if(commands.begin(), commands.end(), [code](const DspCommand& c) { return c.code == code; }));
}

// Block starts: 14h (normal) or 91h (high speed).
std::size_t CountStarts(const std::vector<DspCommand>& commands) {
  return CountCode(commands, 0x14) + CountCode(commands, 0x91);
}

std::size_t CountReads(const std::vector<PortAccess>& trace, std::uint16_t port) {
  return static_cast<std::size_t>(std::count_if(
      trace.begin(), trace.end(), [port](const PortAccess& a) { return !a.write && a.port == port; }));
}

// The DMA addresses of channel 1 as programmed: low byte then high byte to port 02h.
std::vector<std::uint16_t> DmaAddresses(const std::vector<PortAccess>& trace) {
  std::vector<std::uint16_t> addresses;
  bool low_seen = false;
  std::uint8_t low = 0;
  for (const PortAccess& a : trace) {
    if (!a.write || a.port != 0x02) continue;
    if (!low_seen) {
      low = a.value;
    } else {
      addresses.push_back(static_cast<std::uint16_t>(low | (a.value << 8)));
    }
    low_seen = !low_seen;
  }
  return addresses;
}

pc::PcSettings CardSettings(machine::DspVersion version, bool line_wired = true) {
  pc::PcSettings s;
  s.sound_blaster.version = version;
  s.sound_blaster.faults.line_not_wired = !line_wired;
  return s;
}

constexpr machine::DspVersion kMono{2, 1};
constexpr machine::DspVersion kStereo{3, 2};

// A machine with test.mod on its drive and a player started on it, as the intro starts it.
struct Engine {
  explicit Engine(machine::DspVersion version, std::uint32_t heap_padding = 0)
      : rig(Music(), CardSettings(version)), m(*rig.machine), p(*rig.player) {
    player::InitialisePlayer(p);
    if (heap_padding) rig.pc->runtime().GetMem(heap_padding);
    std::uint8_t line = kLine;
    player::StartPlayer(p, "test.mod", kRate, line);
    EXPECT_EQ(line, kLine);
    m.ports().SetTrace(&trace);
    m.sound_blaster().SetAudioSink(&capture);
  }
  ~Engine() {
    m.ports().SetTrace(nullptr);
    m.sound_blaster().SetAudioSink(nullptr);
  }

  player::OutputState& out() { return p.output; }
  bool stereo() const { return p.state.StereoMode; }
  // Frames one buffer holds.
  std::uint32_t BufferFrames() const { return p.output.BlockLength / (p.state.StereoMode ? 2u : 1u); }
  void Pump(std::uint16_t frames) {
    p.state.MixBudget = frames;
    const player::PumpReport report = player::PumpPlayer(p);
    frames_reported += report.frames_mixed;
    swaps_reported += report.swapped ? 1 : 0;
  }
  // Pumps until the fill buffer's last frame is written, the last pump asking for exactly the
  // frames that were left.
  void FillToTheEnd() {
    while (out().FillPos < out().FillEnd) {
      const std::uint32_t left = (out().FillEnd - out().FillPos) / (stereo() ? 2u : 1u);
      Pump(static_cast<std::uint16_t>(std::min<std::uint32_t>(left, 1000)));
    }
  }
  void Wait(double seconds) { m.Advance(m.CyclesFromSeconds(seconds)); }
  double BlockSeconds() const { return static_cast<double>(p.output.BlockLength) / (stereo() ? 2.0 : 1.0) / kRate; }
  std::vector<DspCommand> Commands() const { return DspCommands(trace); }
  std::uint16_t StartOffset(const player::OutputBuffer& b) const {
    return static_cast<std::uint16_t>(b.PageOffset + (&b == &p.output.BufferB && p.state.StereoMode ? 1 : 0));
  }

  PlayerRig rig;
  machine::Machine& m;
  player::Player& p;
  std::vector<PortAccess> trace;
  std::uint64_t frames_reported = 0;  // what the pumps said they did
  std::uint64_t swaps_reported = 0;
  Capture capture;
};

struct CardCase {
  const char* name;
  machine::DspVersion version;
  std::uint8_t time_constant;
};
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class FirstBlock : public ::testing::TestWithParam<CardCase> {};

TEST_P(FirstBlock, NothingPlaysUntilBufferAIsFullThenTheMainThreadStartsItAndSwaps) {
  Engine e(GetParam().version);
  player::OutputState& out = e.out();
  const player::OutputBuffer a = out.BufferA;
  const player::OutputBuffer b = out.BufferB;
  EXPECT_TRUE(out.RestartPending);
  EXPECT_TRUE(out.BlockEnded);
  EXPECT_EQ(out.NextFill, 2);

  // The last pump takes exactly the frames that were left: the buffer is full, but the mixer
  // only finds that out at its next call.
  e.FillToTheEnd();
  EXPECT_EQ(out.FillPos, out.FillEnd);
  EXPECT_FALSE(out.FillComplete);
  EXPECT_TRUE(e.Commands().empty());
  EXPECT_FALSE(e.m.sound_blaster().playing());

  std::uint8_t* past_end = e.m.memory().At(machine::FarPtr{out.FillSegment, out.FillEnd}.Linear(), 1);
  *past_end = 0x5A;
  e.trace.clear();
  e.Pump(1000);
  EXPECT_EQ(*past_end, 0x5A) << "the mixer wrote past the full buffer";

  // The block is programmed from the main thread: DMA first, then the time constant, then the
  // transfer of BlockLength - 1 bytes.
  const auto count = static_cast<std::uint16_t>(out.BlockLength - 2);
  const std::uint8_t lo = count & 0xFF, hi = count >> 8;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> dma;
  for (const PortAccess& x : e.trace) {
    if (x.write && (x.port <= 0x0C || x.port == 0x83)) dma.emplace_back(x.port, x.value);
  }
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected_dma = {
      {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x49}, {0x02, a.PageOffset & 0xFF}, {0x02, a.PageOffset >> 8},
      {0x83, a.DmaPage}, {0x03, lo}, {0x03, hi}, {0x0A, 0x01}};
  EXPECT_EQ(dma, expected_dma);
  const std::vector<DspCommand> commands = e.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0].code, 0x40);
  EXPECT_EQ(commands[0].args, std::vector<std::uint8_t>{GetParam().time_constant});
  if (e.stereo()) {
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].code, 0x48);
    EXPECT_EQ(commands[1].args, (std::vector<std::uint8_t>{lo, hi}));
    EXPECT_EQ(commands[2].code, 0x91);
  } else {
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].code, 0x14);
    EXPECT_EQ(commands[1].args, (std::vector<std::uint8_t>{lo, hi}));
  }
  EXPECT_TRUE(e.m.sound_blaster().playing());
  EXPECT_EQ(e.m.sound_blaster().time_constant(), GetParam().time_constant);

  // BlockEnded was true, so the swap came at once: BufferB fills while BufferA plays.
  EXPECT_FALSE(out.FillComplete);
  EXPECT_FALSE(out.BlockEnded);
  EXPECT_FALSE(out.RestartPending);
  EXPECT_EQ(out.NextFill, 1);
  EXPECT_EQ(out.FillSegment, b.PageSegment);
  EXPECT_EQ(out.FillPos, b.PageOffset);
  EXPECT_EQ(out.FillEnd, b.PageOffset + out.BlockLength);
  EXPECT_EQ(out.NextDmaPage, b.DmaPage);
  // In stereo, BufferB's blocks begin at its byte 1: the odd-length block before ends on a left
  // byte, so the card takes a right byte next.
  EXPECT_EQ(out.NextDmaOffset, b.PageOffset + (e.stereo() ? 1 : 0));
  EXPECT_EQ(out.Underruns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cards, FirstBlock,
                         ::testing::Values(CardCase{"Mono201", kMono, 0xC5}, CardCase{"Stereo302", kStereo, 0xE2}),
                         [](const auto& info) { return std::string(info.param.name); });

class SteadyState : public ::testing::TestWithParam<CardCase> {};

TEST_P(SteadyState, AFullBufferWaitsForTheBlockEndAndTheInterruptStartsItWithoutTheTimeConstant) {
  Engine e(GetParam().version);
  player::OutputState& out = e.out();
  e.FillToTheEnd();
  e.Pump(1);  // BufferA starts
  const Cycles a_end = e.m.sound_blaster().block_end();
  e.FillToTheEnd();
  e.Pump(1);
  ASSERT_TRUE(out.FillComplete);
  ASSERT_LT(e.m.Now(), a_end) << "mixing a buffer must take less than a block";

  // While BufferA plays, pumps neither mix nor swap nor touch the card.
  const std::uint16_t fill_pos = out.FillPos;
  e.trace.clear();
  for (int i = 0; i < 5; ++i) e.Pump(700);
  EXPECT_EQ(out.FillPos, fill_pos);
  EXPECT_EQ(out.NextFill, 1);
  EXPECT_TRUE(e.Commands().empty());

  // The block end: the handler acknowledges the card, starts BufferB at once and signals EOI.
  e.m.Advance(a_end - e.m.Now() + e.m.CyclesFromSeconds(0.001));
  EXPECT_TRUE(out.BlockEnded);
  EXPECT_TRUE(e.m.sound_blaster().playing());
  const std::vector<DspCommand> commands = e.Commands();
  EXPECT_EQ(CountCode(commands, 0x40), 0u);
  EXPECT_EQ(CountStarts(commands), 1u);
  ASSERT_FALSE(commands.empty());
  EXPECT_GE(commands.front().time, a_end);
  EXPECT_EQ(CountReads(e.trace, kDspStatusPort), 1u);
  EXPECT_EQ(DmaAddresses(e.trace), std::vector<std::uint16_t>{e.StartOffset(out.BufferB)});
  EXPECT_EQ(e.m.pic().isr(), 0) << "no end of interrupt";

  // The next pump swaps without touching the card (and without mixing: it found the buffer
  // full); the one after it fills BufferA.
  e.trace.clear();
  e.Pump(100);
  EXPECT_TRUE(e.Commands().empty());
  EXPECT_EQ(out.NextFill, 2);
  EXPECT_FALSE(out.BlockEnded);
  EXPECT_EQ(out.FillPos, out.BufferA.PageOffset);
  e.Pump(100);
  EXPECT_EQ(out.FillPos, out.BufferA.PageOffset + 100 * (e.stereo() ? 2 : 1));
  EXPECT_EQ(out.Underruns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cards, SteadyState,
                         ::testing::Values(CardCase{"Mono201", kMono, 0xC5}, CardCase{"Stereo302", kStereo, 0xE2}),
                         [](const auto& info) { return std::string(info.param.name); });

class Underrun : public ::testing::TestWithParam<CardCase> {};

TEST_P(Underrun, PausesUntilTheBufferIsFullThenRestartsWithTheTimeConstant) {
  Engine e(GetParam().version);
  player::OutputState& out = e.out();
  e.FillToTheEnd();
  e.Pump(1);  // BufferA starts
  e.Pump(500);
  e.trace.clear();
  e.Wait(e.BlockSeconds() + 0.01);  // BufferA ends with BufferB far from full

  EXPECT_EQ(out.Underruns, 1u);
  EXPECT_TRUE(out.RestartPending);
  EXPECT_TRUE(out.BlockEnded);
  EXPECT_FALSE(e.m.sound_blaster().playing());
  EXPECT_TRUE(e.Commands().empty()) << "the handler must start nothing";
  EXPECT_EQ(CountReads(e.trace, kDspStatusPort), 1u);

  // The card stays silent while the mixer catches up.
  e.Wait(0.5);
  EXPECT_FALSE(e.m.sound_blaster().playing());
  e.trace.clear();
  e.FillToTheEnd();
  e.Pump(1);
  const std::vector<DspCommand> commands = e.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0].code, 0x40);
  EXPECT_EQ(commands[0].args, std::vector<std::uint8_t>{GetParam().time_constant});
  EXPECT_EQ(CountStarts(commands), 1u);
  EXPECT_EQ(DmaAddresses(e.trace), std::vector<std::uint16_t>{e.StartOffset(out.BufferB)});
  EXPECT_TRUE(e.m.sound_blaster().playing());
  EXPECT_FALSE(out.RestartPending);
  EXPECT_EQ(out.NextFill, 2);  // swapped: BufferA fills
  EXPECT_EQ(out.FillPos, out.BufferA.PageOffset);
  EXPECT_EQ(out.Underruns, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cards, Underrun,
                         ::testing::Values(CardCase{"Mono201", kMono, 0xC5}, CardCase{"Stereo302", kStereo, 0xE2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Quirk kept: the handler starts whatever buffer is marked full. When no pump comes for a whole
// block, nothing has swapped, and the block that just ended is started again.
TEST(Engine, APumpGapLongerThanABlockPlaysTheFullBufferTwice) {
  Engine e(kStereo);
  player::OutputState& out = e.out();
  e.FillToTheEnd();
  e.Pump(1);  // BufferA starts, BufferB fills
  e.FillToTheEnd();
  e.Pump(1);
  ASSERT_TRUE(out.FillComplete);
  e.trace.clear();
  e.Wait(2.5 * e.BlockSeconds());  // BufferA ends, BufferB plays, ends, and plays again
  EXPECT_EQ(DmaAddresses(e.trace), std::vector<std::uint16_t>(2, e.StartOffset(out.BufferB)));
  EXPECT_EQ(out.Underruns, 0u);
  EXPECT_TRUE(e.m.sound_blaster().playing());
}

// What the mixer makes of the module, buffer after buffer, without any output engine.
std::vector<std::uint8_t> MixedBytes(bool stereo, std::size_t buffers) {
  PlayerRig rig(Music());
  rig.player->state.StereoMode = stereo;
  EXPECT_EQ(rig.Load(kRate), player::LoadResult::kLoaded);
  player::Player& p = *rig.player;
  player::OutputState& out = p.output;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < buffers; ++i) {
    out.FillPos = out.BufferA.PageOffset;
    out.FillEnd = static_cast<std::uint16_t>(out.FillPos + out.BlockLength);
    out.FillComplete = false;
    out.MixProc(p, 0);  // 0 frames: until the buffer is full
    const std::uint8_t* at = rig.machine->memory().At(machine::FarPtr{out.FillSegment, out.BufferA.PageOffset}.Linear(),
                                                      out.BlockLength);
    bytes.insert(bytes.end(), at, at + out.BlockLength);
  }
  return bytes;
}

// Where the next heap block of a fresh engine's PrepareOutputBuffers would begin.
std::uint32_t ProbeAddress(machine::DspVersion version) {
  Engine e(version);
  return e.out().FillerBlock.Linear();
}

struct PlayCase {
  const char* name;
  machine::DspVersion version;
  bool low_in_page;        // the heap's next block lies less than 100 bytes into its page
  bool short_of_frames;    // pumps ask for too little at times: underruns
};
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class WholeRun : public ::testing::TestWithParam<PlayCase> {};

// Every block is started exactly once, by the main thread or by the interrupt, and the card
// plays the mixed bytes in order: BlockLength - 1 of each buffer, from byte 0 of BufferA and,
// in stereo, from byte 1 of BufferB.
TEST_P(WholeRun, TheCardPlaysEveryBufferOnceInOrder) {
  const PlayCase& c = GetParam();
  std::uint32_t padding = 0;
  if (c.low_in_page) {
    const std::uint32_t probe = ProbeAddress(c.version);
    padding = (0x10000u + 0x40u - (probe & 0xFFFF)) & 0xFFFF;
  }
  Engine e(c.version, padding);
  player::OutputState& out = e.out();
  if (c.low_in_page) {
    ASSERT_LT(out.FillerSize, 100);
    EXPECT_GE(out.BufferA.PageOffset, 100);
    EXPECT_LE(out.BufferA.PageOffset, 100 + 16);
  }

  // Frames of 1/35 s; the budget is one frame's worth plus a margin, or, in the lean stretches,
  // far too little.
  const double frame_seconds = 1.0 / 35;
  const double give_up = e.m.Seconds() + 60;
  int frame = 0;
  while (e.m.sound_blaster().blocks_completed() < 9 && e.m.Seconds() < give_up) {
    const bool lean = c.short_of_frames && (frame / 50) % 2 == 1;
    e.Pump(lean ? 150 : 17000 / 35 + 300);
    e.Wait(frame_seconds);
    ++frame;
  }
  if (c.short_of_frames) {
    EXPECT_GT(out.Underruns, 0u);
  } else {
    EXPECT_EQ(out.Underruns, 0u);
  }

  // Starts and interrupts: every start but the one on the air has had its block-end interrupt.
  const std::vector<DspCommand> commands = e.Commands();
  const std::size_t starts = CountStarts(commands);
  const std::uint64_t ended = e.m.sound_blaster().blocks_completed();
  EXPECT_EQ(starts, ended + (e.m.sound_blaster().playing() ? 1 : 0));
  EXPECT_EQ(CountReads(e.trace, kDspStatusPort), ended);
  EXPECT_EQ(out.BlocksStarted, starts);
  // The time constant goes with the main thread's starts only: the first, and one after each
  // underrun that has been made good.
  EXPECT_EQ(CountCode(commands, 0x40), 1 + out.Underruns - (out.RestartPending ? 1 : 0));
  const std::vector<std::uint16_t> addresses = DmaAddresses(e.trace);
  ASSERT_EQ(addresses.size(), starts);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(addresses[i], e.StartOffset(i % 2 == 0 ? out.BufferA : out.BufferB)) << "block " << i;
  }

  // The bytes: block k plays buffer k's mixed bytes, less one at the end (mono, BufferA) or at
  // the start (stereo BufferB).
  const std::uint16_t length = out.BlockLength;
  const std::vector<std::uint8_t> mixed = MixedBytes(e.stereo(), starts + 1);
  std::vector<std::uint8_t> expected;
  for (std::size_t k = 0; k < starts; ++k) {
    const std::size_t first = k * length + (e.stereo() && k % 2 == 1 ? 1 : 0);
    expected.insert(expected.end(), mixed.begin() + static_cast<std::ptrdiff_t>(first),
                    mixed.begin() + static_cast<std::ptrdiff_t>(first + length - 1));
  }
  const std::vector<std::uint8_t>& played = e.capture.bytes;
  // The pumps' reports: each swap handed a full buffer over; the frames they mixed are
  // the full buffers' and what the fill buffer holds now.
  const std::uint16_t fill_start = out.NextFill == 2 ? out.BufferA.PageOffset : out.BufferB.PageOffset;
  EXPECT_EQ(e.frames_reported, e.swaps_reported * e.BufferFrames() +
                                   static_cast<std::uint16_t>(out.FillPos - fill_start) / (e.stereo() ? 2u : 1u));
  ASSERT_GT(played.size(), 8u * (length - 1));
  ASSERT_LE(played.size(), expected.size());
  const auto mismatch = std::mismatch(played.begin(), played.end(), expected.begin());
  EXPECT_EQ(mismatch.first, played.end()) << "first wrong byte at " << (mismatch.first - played.begin())
                                          << " (block " << (mismatch.first - played.begin()) / (length - 1) << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WholeRun,
    ::testing::Values(PlayCase{"Mono", kMono, false, false}, PlayCase{"Stereo", kStereo, false, false},
                      PlayCase{"MonoUnderruns", kMono, false, true}, PlayCase{"StereoUnderruns", kStereo, false, true},
                      PlayCase{"MonoLowInPage", kMono, true, false}, PlayCase{"StereoLowInPage", kStereo, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the card plays of the frames mixed, and back.
TEST(PlayedBytes, EachBlockDropsOneByte) {
  struct Case {
    std::uint64_t mixed_frames;
    bool stereo;
    std::uint64_t played;
  };
  const Case cases[] = {
      // Mono: the last frame of every block.
      {14999, false, 14999}, {15000, false, 14999}, {30001, false, 29999},
      // Stereo: BufferA blocks drop their last byte, BufferB blocks their first; whole frames.
      {7500, true, 14998},   // 14999 bytes of block A, rounded down
      {7501, true, 15000},   // 15002 bytes: one dropped from A, one from B
      {15000, true, 29998},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(player::PlayedBytes(c.mixed_frames, 15000, c.stereo), c.played) << c.mixed_frames;
    // The way back lands within a frame of where it started.
    const std::uint64_t back = player::MixedFrameOf(c.played, 15000, c.stereo);
    EXPECT_LE(back > c.mixed_frames ? back - c.mixed_frames : c.mixed_frames - back, 1u) << c.mixed_frames;
  }
}

TEST(DspWrite, GivesUpAfter60000ReadsOfABusyDsp) {
  pc::PcSettings s;
  s.sound_blaster.faults.dsp_stuck_busy = true;
  PlayerRig rig(Music(), s);
  std::vector<PortAccess> trace;
  rig.machine->ports().SetTrace(&trace);
  player::DspWrite(*rig.player, 0x14);
  EXPECT_EQ(CountReads(trace, kDspPort), 60000u);
  EXPECT_TRUE(DspCommands(trace).empty());
}

TEST(DspWrite, WritesAtTheFirstReadThatFindsTheDspReady) {
  PlayerRig rig(Music());
  machine::Machine& m = *rig.machine;
  m.Out(0x226, 1);  // a reset: the DSP is busy until it has answered
  m.Out(0x226, 0);
  std::vector<PortAccess> trace;
  m.ports().SetTrace(&trace);
  player::DspWrite(*rig.player, 0xD1);
  std::erase_if(trace, [](const PortAccess& a) { return a.port != kDspPort; });
  ASSERT_GT(trace.size(), 2u) << "the DSP was not busy";
  EXPECT_EQ(trace.back(), (PortAccess{trace.back().time, kDspPort, 0xD1, true}));
  for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
    EXPECT_FALSE(trace[i].write);
    EXPECT_EQ(trace[i].value & 0x80, i + 2 < trace.size() ? 0x80 : 0x00) << "read " << i;
  }
  EXPECT_TRUE(m.sound_blaster().speaker_on());
}

// A DSP that stays busy swallows the whole start: the engine has swapped and filled the other
// buffer, and then waits for a block end that never comes.
TEST(DspWrite, ABusyDspLeavesTheEngineWaitingForAnInterrupt) {
  pc::PcSettings s;
  s.sound_blaster.faults.dsp_stuck_busy = true;
  PlayerRig rig(Music(), s);  // the player takes the card at 22Ch as known
  player::Player& p = *rig.player;
  player::InitialisePlayer(p);
  player::InstallOutput(p, "test.mod", kRate, kDspPort, kLine);
  std::vector<PortAccess> trace;
  rig.machine->ports().SetTrace(&trace);
  for (int i = 0; i < 40; ++i) {
    p.state.MixBudget = 1000;
    player::PumpPlayer(p);
    rig.machine->Advance(rig.machine->CyclesFromSeconds(0.03));
  }
  const player::OutputState& out = p.output;
  EXPECT_FALSE(rig.machine->sound_blaster().playing());
  EXPECT_TRUE(DspCommands(trace).empty());
  EXPECT_EQ(CountReads(trace, kDspPort), 5u * 60000u);  // 40h, t, 14h, lo, hi: each dropped
  EXPECT_EQ(out.NextFill, 1);                            // swapped once, to BufferB
  EXPECT_TRUE(out.FillComplete);                         // BufferB is full and waits
  EXPECT_FALSE(out.BlockEnded);
  EXPECT_EQ(out.Underruns, 0u);
}

}  // namespace
}  // namespace moonpost::test
