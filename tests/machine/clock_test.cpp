// The one clock: the scheduler's event order, interrupts delivered at their own time while the
// program is charged for work, nested charges inside handlers, host turns, and two runs of the
// same program giving the same ports and frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

using machine::Event;
using machine::Scheduler;

TEST(Scheduler, RunsDueEventsInTimeOrderTiesByEventOrderAndTellsHowLate) {
  Scheduler s;
  std::vector<std::pair<Event, Cycles>> ran;
  for (Event e : {Event::kPitTimer, Event::kKeyboard, Event::kHostAlarm}) {
    s.SetHandler(e, [&ran, e](Cycles late) { ran.emplace_back(e, late); });
  }
  s.Schedule(Event::kHostAlarm, 100);
  s.Schedule(Event::kKeyboard, 300);
  s.Schedule(Event::kPitTimer, 300);
  EXPECT_EQ(s.NextDue(), 100u);
  s.SetNow(350);
  while (s.RunOneDue()) {
  }
  EXPECT_EQ(ran, (std::vector<std::pair<Event, Cycles>>{
                     {Event::kHostAlarm, 250}, {Event::kPitTimer, 50}, {Event::kKeyboard, 50}}));
  EXPECT_EQ(s.NextDue(), machine::kNever);
  s.SetNow(10);
  EXPECT_EQ(s.Now(), 350u) << "the clock never goes back";
}

// A timer handler in front of the BIOS one that notes when it runs.
struct TimerLog {
  explicit TimerLog(Machine& machine, Cycles extra_work = 0) : m(machine), bios(machine.GetVector(0x08)) {
    m.SetVector(0x08, m.RegisterRoutine("test timer log", [this, extra_work](Registers& r) {
      times.push_back(m.Now());
      if (extra_work > 0) m.Advance(extra_work);
      m.CallFar(bios, r);
    }));
  }
  Machine& m;
  FarPtr bios;
  std::vector<Cycles> times;
};

TEST(Clock, InterruptsComeAtTheirOwnTimeInsideALongPieceOfWork) {
  Rig rig;
  SetTimerDivisor(rig.m, 1491);
  TimerLog log(rig.m);
  const Cycles period = 1491 * rig.m.profile().hz / machine::Pit8254::kInputHz;
  // One charge of about a tenth of a second: 80 periods pass inside it.
  rig.m.Charge(kTestWork, rig.m.profile().hz / 10 * 256 / rig.m.profile().Cost(kTestWork));
  ASSERT_GE(log.times.size(), 79u);
  for (std::size_t i = 1; i < log.times.size(); ++i) {
    const auto gap = static_cast<std::int64_t>(log.times[i] - log.times[i - 1]);
    EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(period), 2.0) << "period " << i;
  }
}

TEST(Clock, AHandlerThatChargesForItsOwnWorkLosesNoPeriodAndDoublesNone) {
  Rig rig;
  SetTimerDivisor(rig.m, 1491);
  const Cycles period = 1491 * rig.m.profile().hz / machine::Pit8254::kInputHz;
  TimerLog log(rig.m, period / 3);  // each tick's handler works for a third of a period
  SetTickCount(rig.m, 0);
  const std::uint64_t periods_before = rig.m.pit().periods();
  // The program works in pieces of all sizes meanwhile.
  std::uint32_t lcg = 12345;
  const Cycles end = rig.m.Now() + rig.m.profile().hz;  // one second
  while (rig.m.Now() < end) {
    lcg = lcg * 1103515245u + 12345u;
    rig.m.Advance(1 + (lcg >> 8) % 200000);
  }
  const std::uint64_t periods = rig.m.pit().periods() - periods_before;
  EXPECT_GE(periods, 800u);
  EXPECT_EQ(rig.pc.bios().TickCount(), periods);
  EXPECT_EQ(log.times.size(), periods);
  for (std::size_t i = 1; i < log.times.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(log.times[i] - log.times[i - 1]), static_cast<double>(period), 2.0);
  }
}

TEST(Clock, ChargedWorkTakesItsPriceAndFractionsOfACycleCarryOver) {
  Rig rig;
  rig.m.Cli();  // nothing else takes time meanwhile
  const std::uint64_t price_q8 = rig.m.profile().Cost(machine::Work::kFillByte);
  ASSERT_NE(price_q8 % 256, 0u) << "the default profile fills at a fraction of a cycle per byte";
  const Cycles before = rig.m.Now();
  for (int i = 0; i < 1000; ++i) rig.m.Charge(machine::Work::kFillByte);
  EXPECT_NEAR(static_cast<double>(rig.m.Now() - before), 1000.0 * static_cast<double>(price_q8) / 256.0, 1.0);
  rig.m.Sti();
}

// A program's kinds of work: priced per profile by name, counted apart, fractions shared.
constexpr machine::WorkPrice kHalfCyclePrices[] = {{"pentium-100", 9}, {"386dx40", 0.5}};
const machine::WorkKind kHalfCycle{"half cycle", kHalfCyclePrices};
constexpr machine::WorkPrice kOnly486Prices[] = {{"486dx2-66", 3}};
const machine::WorkKind kOnly486{"only on a 486", kOnly486Prices};

TEST(Clock, AProgramsWorkTakesThePriceItGaveForThisProfile) {
  Rig rig;
  rig.m.Cli();
  const Cycles before = rig.m.Now();
  rig.m.Charge(kHalfCycle, 3);  // 1.5 cycles: one now, half carried
  rig.m.Charge(kTestWork, 2);   // 120 cycles, plus the carried half
  rig.m.Charge(kHalfCycle);     // the two halves make one more cycle
  EXPECT_EQ(rig.m.Now() - before, 1u + 120u + 1u);
  EXPECT_EQ(rig.m.WorkDone(kHalfCycle), 4u);
  EXPECT_EQ(rig.m.WorkDone(kTestWork), 2u);
  EXPECT_EQ(rig.m.WorkDone(kOnly486), 0u);
  try {
    rig.m.Charge(kOnly486);
    FAIL() << "work without a price on this profile was charged";
  } catch (const machine::MachineError& e) {
    EXPECT_STREQ(e.what(), "the work 'only on a 486' has no price on the CPU profile '386dx40'");
  }
  EXPECT_EQ(rig.m.Now() - before, 122u);
  rig.m.Sti();
}

TEST(Clock, HostTurnsComeOncePerPeriodWithoutDrift) {
  Rig rig;
  int turns = 0;
  rig.m.SetHostTurn(rig.m.profile().hz / 1000, [&] { ++turns; });
  AdvanceSeconds(rig.m, 1.0);
  EXPECT_EQ(turns, 1000);
  rig.m.SetHostTurn(0, nullptr);
  AdvanceSeconds(rig.m, 0.1);
  EXPECT_EQ(turns, 1000);
}

// --- Determinism ------------------------------------------------------------------------------

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

class FrameHashes : public machine::FrameSink {
 public:
  bool WantsFrame(std::uint64_t, Cycles) override { return true; }
  void OnFrame(const machine::Frame& frame) override { hashes.push_back(Fnv1a(frame.rgb)); }
  std::vector<std::uint64_t> hashes;
};

struct RunRecord {
  int exit_code = -1;
  std::vector<machine::PortAccess> trace;
  std::vector<std::uint64_t> frames;
  std::string console;
  Cycles end = 0;
};

// A small show: fast timer, mode 13h, a band drawn from the tick count each retrace, the DAC
// cycled, keys echoed into video memory, Esc ends it. Keys come from a script on the clock.
RunRecord RunShow() {
  Rig rig(8 * 3600);
  Machine& m = rig.m;
  pc::Pc& pc = rig.pc;
  RunRecord rec;
  FrameHashes sink;
  m.vga().SetFrameSink(&sink);
  m.ports().SetTrace(&rec.trace);

  struct ScriptedByte {
    double at_seconds;
    std::uint8_t byte;
  };
  const std::vector<ScriptedByte> script = {{0.10, 0x1E}, {0.15, 0x9E}, {0.20, 0x2A}, {0.22, 0x30},
                                            {0.24, 0xB0}, {0.25, 0xAA}, {0.30, 0x01}, {0.35, 0x81}};
  std::size_t next = 0;
  m.scheduler().SetHandler(Event::kHostAlarm, [&](Cycles) {
    m.keyboard().Send(script[next].byte);
    if (++next < script.size()) m.scheduler().Schedule(Event::kHostAlarm, m.CyclesFromSeconds(script[next].at_seconds));
  });
  m.scheduler().Schedule(Event::kHostAlarm, m.CyclesFromSeconds(script[0].at_seconds));

  rec.exit_code = pc.RunProgram([&] {
    SetTimerDivisor(m, 1491);
    Registers r;
    r.ax = 0x0013;
    m.Int(0x10, r);
    int column = 0;
    for (;;) {
      while (m.In(0x3DA) & 0x08) {
      }
      while (!(m.In(0x3DA) & 0x08)) {
      }
      const std::uint32_t tick = pc.bios().TickCount();
      std::uint8_t* row = m.Span(FarPtr{0xA000, static_cast<std::uint16_t>((tick % 200) * 320)}, 320);
      for (int x = 0; x < 320; ++x) row[x] = static_cast<std::uint8_t>(tick + x);
      m.Out(0x3C8, static_cast<std::uint8_t>(tick));
      for (int c = 0; c < 3; ++c) m.Out(0x3C9, static_cast<std::uint8_t>(tick * (c + 1)));
      m.Charge(kTestWork, 2000 + (tick % 7) * 500);
      Registers k;
      k.ax = 0x0100;
      m.Int(0x16, k);
      if (k.zero) continue;
      k.ax = 0;
      m.Int(0x16, k);
      if (k.ah() == 0x01) break;
      m.Write8(FarPtr{0xA000, static_cast<std::uint16_t>(column++)}, k.al());
    }
    SetTimerDivisor(m, 0);
    r.ax = 0x0003;
    m.Int(0x10, r);
    pc.dos().WriteLine("done");
  });
  rec.frames = sink.hashes;
  rec.console = pc.dos().console();
  rec.end = m.Now();
  m.ports().SetTrace(nullptr);
  m.vga().SetFrameSink(nullptr);
  return rec;
}

TEST(Determinism, TwoRunsWithTheSameSettingsAndKeysGiveTheSamePortsAndFrames) {
  const RunRecord first = RunShow();
  const RunRecord second = RunShow();
  ASSERT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.console, "done\r\n");
  EXPECT_GT(first.frames.size(), 15u);  // about a third of a second of mode 13h
  EXPECT_GT(first.trace.size(), 1000u);
  EXPECT_EQ(second.exit_code, first.exit_code);
  EXPECT_EQ(second.end, first.end);
  EXPECT_TRUE(second.trace == first.trace) << "port traces differ";
  EXPECT_TRUE(second.frames == first.frames) << "frames differ";
}

}  // namespace
}  // namespace moonpost::machine_test
