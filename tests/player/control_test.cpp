// The player's control interface on the virtual PC: what StartPlayer refuses, loads and
// installs (interrupt mask, vector, mixer register), and how StopPlayer waits for the last block
// and puts everything back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "module_builder.h"
#include "player/player.h"
#include "pc/pc.h"

namespace moonpost::test {
namespace {

using machine::Cycles;
using machine::FarPtr;
using machine::PortAccess;

constexpr std::uint16_t kRate = 17000;
constexpr std::uint8_t kBiosMask = 0xB8;  // timer, keyboard and cascade unmasked at boot
constexpr std::uint32_t kTickCountAddress = 0x46C;
constexpr std::uint32_t kTicksPerDay = 1'573'040;

std::vector<std::uint8_t> Music() {
  ModuleBuilder b;
  b.Instrument(1, Sine(2048, 50, 100), 64, 0, 100, 900);
  b.Order({0});
  b.Row(0).Note(1, "C-2", 1).Note(2, "G-2", 1).Note(3, "C-3", 1).Note(4, "E-2", 1);
  return b.Bytes();
}

std::array<FarPtr, 256> Vectors(const machine::Machine& m) {
  std::array<FarPtr, 256> v{};
  for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = m.GetVector(static_cast<std::uint8_t>(i));
  return v;
}

struct Rig {
  explicit Rig(pc::PcSettings settings = {}) : rig(Music(), settings), pc(*rig.pc), m(*rig.machine), p(*rig.player) {
    player::InitialisePlayer(p);
  }
  std::uint8_t Start(std::uint8_t line, std::string_view file = "test.mod") {
    player::StartPlayer(p, file, kRate, line);
    return line;
  }
  void Pump(std::uint16_t frames) {
    p.state.MixBudget = frames;
    player::PumpPlayer(p);
  }
  // Pumps until the fill buffer is complete: when nothing plays, its block starts and the
  // other buffer becomes the fill buffer; otherwise it waits, full.
  void FillBuffer() {
    const std::uint16_t end = p.output.FillEnd;
    while (p.output.FillEnd == end && !p.output.FillComplete) Pump(1000);
  }
  void Wait(double seconds) { m.Advance(m.CyclesFromSeconds(seconds)); }
  std::uint32_t Ticks() const { return pc.bios().TickCount(); }
  // StopPlayer inside the program runner, with a watchdog that ends the program after
  // `limit_seconds` of virtual time: a wait that never ends shows as exit code 99.
  int StopWithin(double limit_seconds) {
    const Cycles give_up = m.Now() + m.CyclesFromSeconds(limit_seconds);
    m.SetHostTurn(m.CyclesFromSeconds(0.01), [this, give_up] {
      if (m.Now() >= give_up) pc.runtime().Exit(99);
    });
    const int code = pc.RunProgram([this] { player::StopPlayer(p); });
    m.SetHostTurn(0, nullptr);
    return code;
  }

  PlayerRig rig;
  pc::Pc& pc;
  machine::Machine& m;
  player::Player& p;
};

pc::PcSettings CardOn(std::uint8_t line, machine::DspVersion version = {3, 2}) {
  pc::PcSettings s;
  s.sound_blaster.irq_line = line;
  s.sound_blaster.version = version;
  return s;
}

// --- StartPlayer --------------------------------------------------------------------------------

struct RefusedCase {
  const char* name;
  const char* file;
  std::uint8_t line;
  const char* message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, PrintsWhyAndReturnsLine255WithNothingInstalled) {
  Rig r;
  const std::array<FarPtr, 256> vectors = Vectors(r.m);
  const std::uint32_t heap_free = r.pc.heap().MemAvail();
  std::vector<PortAccess> trace;
  r.m.ports().SetTrace(&trace);

  EXPECT_EQ(r.Start(GetParam().line, GetParam().file), 255);
  EXPECT_EQ(r.pc.dos().console(), std::string(GetParam().message) + "\r\n");
  EXPECT_EQ(r.m.pic().imr(), kBiosMask);
  for (const PortAccess& a : trace) EXPECT_FALSE(a.write && a.port == 0x21) << "mask written";
  EXPECT_EQ(Vectors(r.m), vectors);
  EXPECT_EQ(r.pc.heap().MemAvail(), heap_free);
  EXPECT_FALSE(r.p.state.ModuleLoaded);
  // The card was looked for all the same: the DSP is reset and its speaker on.
  EXPECT_EQ(r.p.state.DspPort, 0x22C);
  EXPECT_TRUE(r.m.sound_blaster().speaker_on());
}

INSTANTIATE_TEST_SUITE_P(
    StartPlayer, Refused,
    ::testing::Values(RefusedCase{"NoFileName", "", 7, "An error occured : You didn't specify a MODFile!"},
                      RefusedCase{"LineZero", "test.mod", 0, "An error occured : ... can't find the right IRQ!"}),
    [](const auto& info) { return std::string(info.param.name); });

class Lines : public ::testing::TestWithParam<std::uint8_t> {};

// Only the card's own mask bit is cleared (line 2 is unmasked already and stays so), the card's
// interrupts reach the player, and StopPlayer puts mask and vector back.
TEST_P(Lines, UnmasksOnlyTheCardsLineAndStopPutsItBack) {
  const std::uint8_t line = GetParam();
  Rig r(CardOn(line));
  const std::array<FarPtr, 256> vectors = Vectors(r.m);
  ASSERT_EQ(r.Start(line), line);

  EXPECT_EQ(r.m.pic().imr(), kBiosMask & ~(1u << line));
  EXPECT_EQ(r.p.state.SavedPicMask, kBiosMask);
  const std::uint8_t vector = static_cast<std::uint8_t>(line + 8);
  EXPECT_EQ(r.m.RoutineName(r.m.GetVector(vector)), "player OutputInterrupt");
  std::array<FarPtr, 256> expected = vectors;
  expected[vector] = r.m.GetVector(vector);
  EXPECT_EQ(Vectors(r.m), expected) << "another vector changed";

  // Blocks play and their interrupts arrive.
  for (int frame = 0; frame < 100; ++frame) {
    r.Pump(800);
    r.Wait(1.0 / 35);
  }
  EXPECT_GE(r.m.sound_blaster().blocks_completed(), 3u);
  EXPECT_EQ(r.p.output.BlocksStarted, r.m.sound_blaster().blocks_completed() + 1);

  EXPECT_EQ(r.StopWithin(5.0), 0);
  EXPECT_EQ(r.m.pic().imr(), kBiosMask);
  EXPECT_EQ(Vectors(r.m), vectors);
}

INSTANTIATE_TEST_SUITE_P(StartPlayer, Lines, ::testing::Values(2, 3, 5, 7));

// The card's vector is in place before its line is unmasked, and taken back only after the line
// is masked again: no interrupt can reach a vector that is not the player's.
TEST(StartPlayer, HooksTheVectorBeforeUnmaskingAndStopMasksBeforeUnhooking) {
  Rig r;
  const FarPtr bios_vector = r.m.GetVector(0x0F);
  struct MaskWrite {
    std::uint8_t mask;
    FarPtr vector;
  };
  std::vector<MaskWrite> writes;
  r.m.ports().Map(0x21, 0x21, [&r](std::uint16_t port) { return r.m.pic().Read(port); },
                  [&r, &writes](std::uint16_t port, std::uint8_t value) {
                    writes.push_back({value, r.m.GetVector(0x0F)});
                    r.m.pic().Write(port, value);
                  });
  ASSERT_EQ(r.Start(7), 7);
  const FarPtr handler = r.m.GetVector(0x0F);
  ASSERT_NE(handler, bios_vector);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].mask, 0x38);
  EXPECT_EQ(writes[0].vector, handler);

  r.FillBuffer();
  writes.clear();
  EXPECT_EQ(r.StopWithin(5.0), 0);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].mask, kBiosMask);
  EXPECT_EQ(writes[0].vector, bios_vector) << "the mask was written before the vector was put back";
}

struct LoadFailureCase {
  const char* name;
  const char* file;
  bool card;
  std::uint32_t heap_bytes;
  bool xms;
  const char* reason;
};
void PrintTo(const LoadFailureCase& c, std::ostream* os) { *os << c.name; }

class LoadFailure : public ::testing::TestWithParam<LoadFailureCase> {};

// A module that cannot be loaded ends the program in text mode with the loader's reason on the
// same line as the opening words, and exit code 0; nothing has been hooked or unmasked.
TEST_P(LoadFailure, EndsTheProgramInTextModeWithTheReason) {
  const LoadFailureCase& c = GetParam();
  pc::PcSettings s;
  s.sound_blaster.present = c.card;
  s.heap_bytes = c.heap_bytes;
  s.xms.present = c.xms;
  Rig r(s);
  r.m.vga().SetMode(0x13);
  const std::array<FarPtr, 256> vectors = Vectors(r.m);
  bool returned = false;
  const int code = r.pc.RunProgram([&] {
    r.Start(7, c.file);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r.pc.dos().console(), std::string("An error occured : ") + c.reason + "\r\n");
  EXPECT_EQ(r.m.vga().mode(), 0x03);
  EXPECT_EQ(r.m.pic().imr(), kBiosMask);
  EXPECT_EQ(Vectors(r.m), vectors);
}

INSTANTIATE_TEST_SUITE_P(
    StartPlayer, LoadFailure,
    ::testing::Values(
        LoadFailureCase{"FileMissing", "absent.mod", true, 550 * 1024, true, "file not found!"},
        LoadFailureCase{"NoCard", "test.mod", false, 550 * 1024, true,
                        "there seems to be no SOUNDBLASTER CARD installed in your system!"},
        LoadFailureCase{"HeapTooSmallWithoutXms", "test.mod", true, 16 * 1024, false,
                        "not enough memory to load module!"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- StopPlayer ---------------------------------------------------------------------------------

enum class StopScene { kBlockOnTheAir, kLineNotWired, kUnderrun };

struct StopCase {
  const char* name;
  StopScene scene;
  bool waits_for_deadline;  // no block-end interrupt comes: the wait ends after 18 ticks
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, ReturnsAfterTheLastBlockOrTheTickDeadlineAndPutsEverythingBack) {
  const StopCase& c = GetParam();
  pc::PcSettings s;
  s.sound_blaster.faults.line_not_wired = c.scene == StopScene::kLineNotWired;
  Rig r(s);
  const std::array<FarPtr, 256> vectors = Vectors(r.m);
  const std::uint32_t heap_free = r.pc.heap().MemAvail();
  ASSERT_EQ(r.Start(7), 7);
  r.FillBuffer();  // BufferA on the air
  if (c.scene == StopScene::kUnderrun) {
    r.Pump(300);
    r.Wait(0.6);  // BufferA ends, BufferB is far from full
    ASSERT_EQ(r.p.output.Underruns, 1u);
    ASSERT_FALSE(r.m.sound_blaster().playing());
  } else {
    r.FillBuffer();  // BufferB full: the interrupt would start it
    ASSERT_TRUE(r.m.sound_blaster().playing());
  }
  const Cycles block_end = r.m.sound_blaster().block_end();
  const std::uint64_t started = r.p.output.BlocksStarted;
  const Cycles stop_at = r.m.Now();
  const std::uint32_t stop_tick = r.Ticks();

  EXPECT_EQ(r.StopWithin(5.0), 0);
  if (c.waits_for_deadline) {
    EXPECT_EQ(r.Ticks(), stop_tick + 19);
    const double waited = static_cast<double>(r.m.Now() - stop_at) / static_cast<double>(r.m.profile().hz);
    EXPECT_NEAR(waited, 19 / 18.2, 0.06);
  } else {
    EXPECT_GE(r.m.Now(), block_end);
    EXPECT_LT(r.m.Now(), block_end + r.m.CyclesFromSeconds(0.001)) << "did not return at the block's end";
  }
  // The last interrupt started nothing and counted no underrun.
  EXPECT_EQ(r.p.output.BlocksStarted, started);
  EXPECT_FALSE(r.m.sound_blaster().playing());
  EXPECT_EQ(r.p.output.Underruns, c.scene == StopScene::kUnderrun ? 1u : 0u);
  // Vector, mask and memory are back as they were before the start.
  EXPECT_EQ(Vectors(r.m), vectors);
  EXPECT_EQ(r.m.pic().imr(), kBiosMask);
  EXPECT_FALSE(r.p.state.ModuleLoaded);
  EXPECT_EQ(r.pc.heap().MemAvail(), heap_free);
}

INSTANTIATE_TEST_SUITE_P(StopPlayer, Stop,
                         ::testing::Values(StopCase{"BlockOnTheAir", StopScene::kBlockOnTheAir, false},
                                           StopCase{"LineNotWired", StopScene::kLineNotWired, true},
                                           StopCase{"DuringAnUnderrun", StopScene::kUnderrun, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The BIOS sets its tick count back to 0 at midnight; a wait that began just before must still
// end 18 ticks later, not after a day (or never).
TEST(StopPlayer, DeadlineAcrossMidnight) {
  pc::PcSettings s;
  s.sound_blaster.faults.line_not_wired = true;
  Rig r(s);
  ASSERT_EQ(r.Start(7), 7);
  r.FillBuffer();
  r.m.memory().Write32(kTickCountAddress, kTicksPerDay - 5);
  const Cycles stop_at = r.m.Now();
  EXPECT_EQ(r.StopWithin(5.0), 0);
  EXPECT_EQ(r.Ticks(), 14u);  // 5 ticks to midnight, 0, then 13 more: 19 in all
  EXPECT_NEAR(static_cast<double>(r.m.Now() - stop_at) / static_cast<double>(r.m.profile().hz), 19 / 18.2, 0.06);
}

struct MixerCase {
  const char* name;
  machine::DspVersion version;
  bool high_speed;
};
void PrintTo(const MixerCase& c, std::ostream* os) { *os << c.name; }

class MixerRegister : public ::testing::TestWithParam<MixerCase> {};

// In high-speed (stereo) mode the output control register 0Eh gets the stereo and filter-bypass
// bits while playing and its own value back after StopPlayer, whose DSP resets leave high-speed
// mode. In mono the mixer and the DSP are left alone.
TEST_P(MixerRegister, OutputControlBackAfterStop) {
  const MixerCase& c = GetParam();
  Rig r(CardOn(7, c.version));
  r.m.Out(0x224, 0x0E);
  r.m.Out(0x225, 0x11);
  ASSERT_EQ(r.Start(7), 7);
  EXPECT_EQ(r.p.state.HighSpeedMode, c.high_speed);
  if (c.high_speed) {
    EXPECT_EQ(r.m.sound_blaster().mixer_register(0x0E), 0x11 | 0x02 | 0x20);
    EXPECT_EQ(r.p.state.SavedOutputControl, 0x11);
  }
  r.FillBuffer();
  r.FillBuffer();
  std::vector<PortAccess> trace;
  r.m.ports().SetTrace(&trace);
  EXPECT_EQ(r.StopWithin(5.0), 0);
  r.m.ports().SetTrace(nullptr);

  std::size_t resets = 0, mixer_writes = 0;
  for (const PortAccess& a : trace) {
    if (a.write && a.port == 0x226 && a.value == 1) ++resets;
    if (a.write && (a.port == 0x224 || a.port == 0x225)) ++mixer_writes;
  }
  if (c.high_speed) {
    EXPECT_GT(resets, 0u);
    EXPECT_EQ(mixer_writes, 2u);
    EXPECT_EQ(r.m.sound_blaster().mixer_register(0x0E), 0x11);
    EXPECT_FALSE(r.m.sound_blaster().high_speed());
  } else {
    EXPECT_EQ(resets, 0u);
    EXPECT_EQ(mixer_writes, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(StopPlayer, MixerRegister,
                         ::testing::Values(MixerCase{"Pro302", {3, 2}, true}, MixerCase{"Mono201", {2, 1}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace moonpost::test
