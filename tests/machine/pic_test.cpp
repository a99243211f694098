// The master 8259 interrupt controller and the CPU's interrupt flag, as a program sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

// Handlers on lines 3, 4 and 5 (vectors 0Bh..0Dh) that log their line and, when told to,
// signal the end of the interrupt.
struct LineHandlers {
  explicit LineHandlers(Machine& machine, bool send_eoi = true) : m(machine) {
    for (int line = 3; line <= 5; ++line) {
      const FarPtr at = m.RegisterRoutine("test line " + std::to_string(line), [this, line, send_eoi](Registers&) {
        log.push_back(line);
        if (send_eoi) m.Out(0x20, 0x20);
      });
      m.SetVector(static_cast<std::uint8_t>(0x08 + line), at);
    }
  }
  Machine& m;
  std::vector<int> log;
};

void Unmask(Machine& m, std::uint8_t lines) { m.Out(0x21, static_cast<std::uint8_t>(m.In(0x21) & ~lines)); }
void Mask(Machine& m, std::uint8_t lines) { m.Out(0x21, static_cast<std::uint8_t>(m.In(0x21) | lines)); }

TEST(Pic, BootLeavesTimerAndKeyboardUnmaskedAtVectors08To0F) {
  Rig rig;
  EXPECT_EQ(rig.m.In(0x21) & 0x03, 0);
  EXPECT_EQ(rig.m.pic().vector_base(), 0x08);
}

TEST(Pic, AMaskedLineIsHeldAndDeliveredOnUnmask) {
  Rig rig;
  LineHandlers h(rig.m);
  Mask(rig.m, 0x08);
  rig.m.pic().RaiseLine(3);
  AdvanceSeconds(rig.m, 0.01);
  EXPECT_TRUE(h.log.empty());
  EXPECT_EQ(rig.m.pic().irr() & 0x08, 0x08);
  Unmask(rig.m, 0x08);
  EXPECT_EQ(h.log, std::vector<int>{3});
  EXPECT_EQ(rig.m.pic().irr() & 0x08, 0);
}

TEST(Pic, CliHoldsARequestUntilSti) {
  Rig rig;
  LineHandlers h(rig.m);
  Unmask(rig.m, 0x08);
  rig.m.Cli();
  rig.m.pic().RaiseLine(3);
  AdvanceSeconds(rig.m, 0.01);
  rig.m.Out(0x80, 0);  // port accesses are delivery points, but the flag is clear
  EXPECT_TRUE(h.log.empty());
  rig.m.Sti();
  EXPECT_EQ(h.log, std::vector<int>{3});
}

TEST(Pic, TwoRequestsAreTakenInPriorityOrderLowestLineFirst) {
  Rig rig;
  LineHandlers h(rig.m);
  rig.m.Cli();
  Unmask(rig.m, 0x38);
  rig.m.pic().RaiseLine(5);
  rig.m.pic().RaiseLine(3);
  rig.m.pic().RaiseLine(4);
  rig.m.Sti();
  rig.m.Pause();
  rig.m.Pause();
  EXPECT_EQ(h.log, (std::vector<int>{3, 4, 5}));
}

TEST(Pic, InServiceBlocksItsOwnAndLowerLinesUntilEndOfInterrupt) {
  Rig rig;
  LineHandlers h(rig.m, /*send_eoi=*/false);
  Unmask(rig.m, 0x38);
  rig.m.pic().RaiseLine(4);
  rig.m.Pause();
  ASSERT_EQ(h.log, std::vector<int>{4});
  EXPECT_EQ(rig.m.pic().isr(), 0x10);

  rig.m.pic().RaiseLine(4);
  rig.m.pic().RaiseLine(5);
  AdvanceSeconds(rig.m, 0.01);
  EXPECT_EQ(h.log, std::vector<int>{4}) << "line 4 in service holds 4 and 5";

  rig.m.pic().RaiseLine(3);  // higher priority goes through
  rig.m.Pause();
  EXPECT_EQ(h.log, (std::vector<int>{4, 3}));

  rig.m.Out(0x20, 0x20);  // non-specific EOI ends the highest in service: line 3
  rig.m.Pause();
  EXPECT_EQ(h.log, (std::vector<int>{4, 3})) << "line 4 is still in service";
  rig.m.Out(0x20, 0x20);  // now line 4
  rig.m.Pause();
  rig.m.Pause();
  EXPECT_EQ(h.log, (std::vector<int>{4, 3, 4}));
}

TEST(Pic, TheTimerInterruptsWhileALowerLineIsInService) {
  Rig rig;
  LineHandlers h(rig.m, /*send_eoi=*/false);
  Unmask(rig.m, 0x08);
  rig.m.pic().RaiseLine(3);
  rig.m.Pause();
  ASSERT_EQ(h.log, std::vector<int>{3});
  SetTimerDivisor(rig.m, 1491);
  const std::uint32_t before = rig.pc.bios().TickCount();
  AdvanceSeconds(rig.m, 0.1);
  EXPECT_EQ(rig.pc.bios().TickCount() - before, 80u);
  EXPECT_EQ(rig.m.pic().isr(), 0x08);
}

TEST(Pic, SpecificEndOfInterruptClearsOnlyItsLine) {
  Rig rig;
  LineHandlers h(rig.m, /*send_eoi=*/false);
  Unmask(rig.m, 0x18);
  rig.m.pic().RaiseLine(4);
  rig.m.Pause();
  rig.m.pic().RaiseLine(3);
  rig.m.Pause();
  ASSERT_EQ(rig.m.pic().isr(), 0x18);
  rig.m.Out(0x20, 0x64);  // specific EOI, line 4
  EXPECT_EQ(rig.m.pic().isr(), 0x08);
}

TEST(Pic, Ocw3SelectsWhichRegisterPort20hReads) {
  Rig rig;
  LineHandlers h(rig.m, /*send_eoi=*/false);
  Mask(rig.m, 0x20);
  Unmask(rig.m, 0x08);
  rig.m.pic().RaiseLine(5);  // masked: requested, not in service
  rig.m.pic().RaiseLine(3);
  rig.m.Pause();
  rig.m.Out(0x20, 0x0A);
  EXPECT_EQ(rig.m.In(0x20) & 0x28, 0x20);
  rig.m.Out(0x20, 0x0B);
  EXPECT_EQ(rig.m.In(0x20) & 0x28, 0x08);
}

TEST(Pic, AnInterruptRunsWithTheFlagClearAndTheProgramGetsItBack) {
  Rig rig;
  bool flag_inside = true;
  rig.m.SetVector(0x0B, rig.m.RegisterRoutine("test", [&](Registers&) {
    flag_inside = rig.m.InterruptsEnabled();
    rig.m.Out(0x20, 0x20);
  }));
  Unmask(rig.m, 0x08);
  rig.m.pic().RaiseLine(3);
  rig.m.Pause();
  EXPECT_FALSE(flag_inside);
  EXPECT_TRUE(rig.m.InterruptsEnabled());
}

TEST(Pic, SoftwareInterruptsKeepTheCallersFlag) {
  Rig rig;
  bool flag_inside = true;
  rig.m.SetVector(0x60, rig.m.RegisterRoutine("test INT 60h", [&](Registers& r) {
    flag_inside = rig.m.InterruptsEnabled();
    r.bx = 0x1234;
  }));
  Registers r;
  rig.m.Int(0x60, r);
  EXPECT_FALSE(flag_inside);
  EXPECT_EQ(r.bx, 0x1234);
  EXPECT_TRUE(rig.m.InterruptsEnabled());
  rig.m.Cli();
  rig.m.Int(0x60, r);
  EXPECT_FALSE(rig.m.InterruptsEnabled());
}

// A storm: the timer period (2 input clocks) is shorter than its own handler. As on a real PC,
// ticks are lost and the program crawls, but it goes on.
TEST(Pic, AnInterruptStormSlowsTheProgramButDoesNotStopIt) {
  Rig rig;
  SetTimerDivisor(rig.m, 2);
  const std::uint64_t periods_before = rig.m.pit().periods();
  SetTickCount(rig.m, 0);
  for (int i = 0; i < 100; ++i) rig.m.Pause();
  const std::uint64_t periods = rig.m.pit().periods() - periods_before;
  EXPECT_GT(rig.pc.bios().TickCount(), 0u);
  EXPECT_LT(rig.pc.bios().TickCount(), periods);
  SetTimerDivisor(rig.m, 0);
}

}  // namespace
}  // namespace moonpost::machine_test
