// Finding the Sound Blaster: its base port, DSP version and interrupt line, on virtual cards of
// every kind the machine can fit (and on none).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "machine/machine_rig.h"
#include "player/player.h"

namespace moonpost::player {
namespace {

using machine::FarPtr;
using machine::PortAccess;
using machine::SoundBlasterSettings;
using machine_test::Rig;

constexpr std::array<std::uint8_t, 4> kProbeVectors = {0x0A, 0x0B, 0x0D, 0x0F};

pc::PcSettings WithCard(SoundBlasterSettings sb) {
  pc::PcSettings s = machine_test::RigSettings({});
  s.sound_blaster = sb;
  return s;
}

struct DetectRig {
  explicit DetectRig(SoundBlasterSettings sb = {}) : rig(WithCard(sb)), m(rig.m), player(rig.pc.program()) {}
  void Trace() {
    trace.clear();
    m.ports().SetTrace(&trace);
  }
  std::size_t Count(std::uint16_t port, bool write) const {
    return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const PortAccess& a) {
      return a.port == port && a.write == write;
    }));
  }
  std::array<FarPtr, 4> ProbeVectors() const {
    std::array<FarPtr, 4> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = m.GetVector(kProbeVectors[i]);
    return v;
  }

  Rig rig;
  machine::Machine& m;
  Player player;
  std::vector<PortAccess> trace;
};

TEST(DetectPort, FindsACardAtEachBase) {
  for (std::uint16_t base : {0x210, 0x220, 0x230, 0x240, 0x250, 0x260}) {
    SoundBlasterSettings sb;
    sb.base_port = base;
    DetectRig r(sb);
    EXPECT_EQ(DetectPort(r.player), base + 0x0C) << std::hex << base;
    EXPECT_EQ(r.player.state.DspPort, base + 0x0C);
    EXPECT_TRUE(r.m.sound_blaster().speaker_on());
    EXPECT_TRUE(r.player.state.StereoMode);
  }
}

TEST(DetectPort, MasksDmaChannelOneFirst) {
  DetectRig r;
  r.Trace();
  DetectPort(r.player);
  ASSERT_FALSE(r.trace.empty());
  EXPECT_EQ(r.trace.front(), (PortAccess{r.trace.front().time, 0x0A, 0x05, true}));
}

// 210h answers nothing useful: with no card there its status reads FFh and the data port FFh
// (one status read per try); a device there that never has data makes every try read its
// status 512 times. Either way 210h gets six tries and 220h is found next.
TEST(DetectPort, FindsTheCardAt220hAfterSixFailedTriesAt210h) {
  for (bool silent_device : {false, true}) {
    DetectRig r;
    if (silent_device) {
      r.m.ports().Map(0x210, 0x21F, [](std::uint16_t) -> std::uint8_t { return 0x00; },
                      [](std::uint16_t, std::uint8_t) {});
    }
    r.Trace();
    EXPECT_EQ(DetectPort(r.player), 0x22C);
    EXPECT_EQ(r.Count(0x216, true), 2u);  // 01h, 00h
    EXPECT_EQ(r.Count(0x216, false), 4u);
    EXPECT_EQ(r.Count(0x21E, false), silent_device ? 6u * 512 : 6u);
    EXPECT_EQ(r.Count(0x21A, false), silent_device ? 0u : 6u);
    // 210h's tries all come before 220h's reset.
    const auto is_226 = [](const PortAccess& a) { return a.port == 0x226; };
    const auto is_21e = [](const PortAccess& a) { return a.port == 0x21E; };
    const auto first_226 = std::find_if(r.trace.begin(), r.trace.end(), is_226);
    ASSERT_NE(first_226, r.trace.end());
    EXPECT_EQ(std::find_if(first_226, r.trace.end(), is_21e), r.trace.end());
  }
}

TEST(DetectPort, FindsADspThatAnswersAaOnlyOnTheThirdRead) {
  SoundBlasterSettings sb;
  sb.faults.late_reset = true;
  DetectRig r(sb);
  r.Trace();
  EXPECT_EQ(DetectPort(r.player), 0x22C);
  // The probe of 220h read the data port three times before the second reset (01h again).
  std::vector<std::uint8_t> probe_reads;
  int resets = 0;
  for (const PortAccess& a : r.trace) {
    if (a.port == 0x226 && a.write && a.value == 0x01 && ++resets == 2) break;
    if (a.port == 0x22A && !a.write) probe_reads.push_back(a.value);
  }
  ASSERT_EQ(resets, 2);
  EXPECT_EQ(probe_reads, (std::vector<std::uint8_t>{0x00, 0x00, 0xAA}));
  EXPECT_EQ(r.player.detection.DspVersionMajor, 3);
}

TEST(DetectPort, SkipsTheResetAnswerStillWaitingWhenItAsksForTheVersion) {
  DetectRig r;
  r.Trace();
  DetectPort(r.player);
  const auto e1 = std::find_if(r.trace.begin(), r.trace.end(),
                               [](const PortAccess& a) { return a.port == 0x22C && a.write && a.value == 0xE1; });
  ASSERT_NE(e1, r.trace.end());
  std::vector<std::uint8_t> answers;
  for (auto it = e1; it != r.trace.end(); ++it) {
    if (it->port == 0x22A && !it->write) answers.push_back(it->value);
  }
  EXPECT_EQ(answers, (std::vector<std::uint8_t>{0xAA, 3, 2}));
  EXPECT_EQ(r.player.detection.DspVersionMajor, 3);
  EXPECT_EQ(r.player.detection.DspVersionMinor, 2);
}

TEST(DetectPort, OnlyMajorVersion3SelectsStereoAndHighSpeed) {
  struct Case {
    machine::DspVersion version;
    bool pro;
  };
  const Case cases[] = {{{1, 5}, false}, {{2, 1}, false}, {{3, 1}, true}, {{3, 2}, true}, {{4, 5}, false}};
  for (const Case& c : cases) {
    SoundBlasterSettings sb;
    sb.version = c.version;
    DetectRig r(sb);
    r.player.state.StereoMode = !c.pro;
    r.player.state.HighSpeedMode = !c.pro;
    EXPECT_EQ(DetectPort(r.player), 0x22C);
    EXPECT_EQ(r.player.detection.DspVersionMajor, c.version.major);
    EXPECT_EQ(r.player.state.StereoMode, c.pro) << int{c.version.major};
    EXPECT_EQ(r.player.state.HighSpeedMode, c.pro) << int{c.version.major};
  }
}

TEST(DetectPort, WithoutACardGivesPort0AndLeavesTheModesAlone) {
  SoundBlasterSettings sb;
  sb.present = false;
  DetectRig r(sb);
  r.player.state.StereoMode = true;
  r.player.state.HighSpeedMode = true;
  EXPECT_EQ(DetectPort(r.player), 0);
  EXPECT_EQ(r.player.state.DspPort, 0x0042);
  EXPECT_TRUE(r.player.state.StereoMode);
  EXPECT_TRUE(r.player.state.HighSpeedMode);
}

TEST(DetectPort, ABusyDspGivesPort0ButTheBaseIsKept) {
  SoundBlasterSettings sb;
  sb.faults.dsp_stuck_busy = true;
  DetectRig r(sb);
  r.Trace();
  EXPECT_EQ(DetectPort(r.player), 0);
  EXPECT_EQ(r.player.state.DspPort, 0x22C);
  EXPECT_EQ(r.Count(0x22C, false), 10u * 255);
  EXPECT_EQ(r.Count(0x22C, true), 0u);  // neither D1h nor E1h was sent
}

// The design leaves the version waits unbounded; here they give up and the DSP counts as
// version 0 (mono).
TEST(ReadDspVersion, ADspThatNeverAnswersCountsAsVersion0) {
  DetectRig r;
  // A device that takes commands but never has a byte for the program.
  r.m.ports().Map(0x220, 0x22F, [](std::uint16_t) -> std::uint8_t { return 0x00; },
                  [](std::uint16_t, std::uint8_t) {});
  r.player.state.StereoMode = true;
  r.Trace();
  ReadDspVersion(r.player, 0x22C);
  EXPECT_EQ(r.player.detection.DspVersionMajor, 0);
  EXPECT_FALSE(r.player.state.StereoMode);
  EXPECT_FALSE(r.player.state.HighSpeedMode);
  EXPECT_EQ(r.Count(0x22C, true), 1u);  // E1h
  EXPECT_EQ(r.Count(0x22E, false), 60000u);

  // One that never gets ready is not even asked.
  SoundBlasterSettings sb;
  sb.faults.dsp_stuck_busy = true;
  DetectRig busy(sb);
  busy.Trace();
  ReadDspVersion(busy.player, 0x22C);
  EXPECT_EQ(busy.player.detection.DspVersionMajor, 0);
  EXPECT_EQ(busy.Count(0x22C, true), 0u);
}

TEST(DetectIrq, FindsTheCardsLineAndPutsMaskAndVectorsBack) {
  for (std::uint8_t line : {2, 3, 5, 7}) {
    SoundBlasterSettings sb;
    sb.irq_line = line;
    DetectRig r(sb);
    ASSERT_EQ(DetectPort(r.player), 0x22C);
    const auto vectors = r.ProbeVectors();
    const std::uint8_t mask = r.m.pic().imr();
    EXPECT_EQ(DetectIrq(r.player), line);
    EXPECT_EQ(r.ProbeVectors(), vectors) << int{line};
    EXPECT_EQ(r.m.pic().imr(), mask) << int{line};
    EXPECT_TRUE(r.m.InterruptsEnabled());
    EXPECT_EQ(r.m.pic().isr(), 0) << int{line};  // the handler signalled end of interrupt
    EXPECT_FALSE(r.m.sound_blaster().interrupt_pending());  // and acknowledged the DSP
  }
}

TEST(DetectIrq, ABusyDspGivesLine0After60000ReadsWithTheMaskUntouched) {
  SoundBlasterSettings sb;
  sb.faults.dsp_stuck_busy = true;
  DetectRig r(sb);
  DetectPort(r.player);
  const auto vectors = r.ProbeVectors();
  r.Trace();
  EXPECT_EQ(DetectIrq(r.player), 0);
  EXPECT_EQ(r.Count(0x22C, false), 60000u);
  EXPECT_EQ(r.Count(0x22C, true), 0u);
  EXPECT_EQ(r.Count(0x21, true), 0u);
  EXPECT_TRUE(r.m.InterruptsEnabled());
  EXPECT_EQ(r.ProbeVectors(), vectors);
}

TEST(DetectIrq, BeforeAnyCardIsKnownItWorksOnThePortsOf0042h) {
  DetectRig r;
  r.Trace();
  EXPECT_EQ(DetectIrq(r.player), 0);
  EXPECT_EQ(r.Count(0x4C, false), 60000u);
  EXPECT_TRUE(r.m.InterruptsEnabled());
}

TEST(DetectIrq, ALineNotWiredGivesLine0AndTheMaskComesBack) {
  SoundBlasterSettings sb;
  sb.faults.line_not_wired = true;
  DetectRig r(sb);
  DetectPort(r.player);
  const std::uint8_t mask = r.m.pic().imr();
  r.Trace();
  EXPECT_EQ(DetectIrq(r.player), 0);
  EXPECT_EQ(r.m.pic().imr(), mask);
  // Written twice: lines 2, 3, 5 and 7 opened, then the kept mask.
  ASSERT_EQ(r.Count(0x21, true), 2u);
  std::vector<std::uint8_t> written;
  for (const PortAccess& a : r.trace) {
    if (a.port == 0x21 && a.write) written.push_back(a.value);
  }
  EXPECT_EQ(written, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(mask & 0x53), mask}));
}

}  // namespace
}  // namespace moonpost::player
