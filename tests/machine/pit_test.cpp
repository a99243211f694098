// The 8254 timer's channel 0 and the BIOS tick count it drives, as a program sees them.
#include <gtest/gtest.h>

#include <ostream>

#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

struct RateCase {
  std::uint16_t divisor;
  double seconds;
  std::uint32_t ticks;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << "divisor " << c.divisor << " for " << c.seconds << " s"; }

class TickRate : public ::testing::TestWithParam<RateCase> {};

// 1,193,182 / divisor ticks a second: 1491 gives 800.26 Hz, 0 stands for 65,536 (18.2 Hz).
TEST_P(TickRate, TickCountAdvancesAtTheProgrammedRate) {
  const RateCase c = GetParam();
  Rig rig;
  SetTimerDivisor(rig.m, c.divisor);
  SetTickCount(rig.m, 0);
  AdvanceSeconds(rig.m, c.seconds);
  EXPECT_EQ(rig.pc.bios().TickCount(), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Divisors, TickRate,
                         ::testing::Values(RateCase{1491, 1.0, 800}, RateCase{0, 10.0, 182},
                                           RateCase{1193, 1.0, 1000}, RateCase{100, 0.1, 1193}));

TEST(Pit, Divisor1491Gives800TicksIn0Point9997Seconds) {
  Rig rig;
  SetTimerDivisor(rig.m, 1491);
  SetTickCount(rig.m, 0);
  const Cycles start = rig.m.Now();
  // 800 periods of 1491 / 1,193,182 s end at 0.99968 s.
  RunTo(rig.m, start + rig.m.CyclesFromSeconds(0.9995));
  EXPECT_EQ(rig.pc.bios().TickCount(), 799u);
  RunTo(rig.m, start + rig.m.CyclesFromSeconds(0.9999));
  EXPECT_EQ(rig.pc.bios().TickCount(), 800u);
}

TEST(Pit, TheRateDoesNotDriftOverAMinute) {
  Rig rig;
  SetTimerDivisor(rig.m, 1491);
  SetTickCount(rig.m, 0);
  AdvanceSeconds(rig.m, 60.0);
  // 60 s * 1,193,182 / 1491 = 48,015.4
  EXPECT_EQ(rig.pc.bios().TickCount(), 48015u);
  EXPECT_EQ(rig.m.pit().divisor(), 1491u);
}

// The count read back through the latch command falls from the divisor over a period: by one
// per input clock in mode 2, by two per clock, twice a period, in mode 3 (square wave).
struct CountCase {
  std::uint8_t control;
  double fraction_of_period;
  std::uint32_t expected;
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << "control " << std::hex << int{c.control} << std::dec << "h at " << c.fraction_of_period << " of the period";
}

class LatchedCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(LatchedCount, FollowsTheInputClock) {
  const CountCase c = GetParam();
  Rig rig;
  constexpr std::uint16_t kDivisor = 20000;
  rig.m.Cli();  // the timer handler's own port accesses are not part of the measurement
  SetTimerDivisor(rig.m, kDivisor, c.control);
  const Cycles loaded = rig.m.Now();
  const Cycles period = kDivisor * rig.m.profile().hz / machine::Pit8254::kInputHz;
  const auto target = loaded + static_cast<Cycles>(c.fraction_of_period * static_cast<double>(period));
  rig.m.Advance(target - rig.m.Now());
  rig.m.Out(0x43, 0x00);  // latch channel 0
  const std::uint32_t low = rig.m.In(0x40);
  const std::uint32_t high = rig.m.In(0x40);
  const std::uint32_t count = low | (high << 8);
  // The latch and the port accesses around it take a few dozen input clocks.
  EXPECT_NEAR(static_cast<double>(count), static_cast<double>(c.expected), 80.0) << "count " << count;
  if (c.control == 0x36) {
    EXPECT_EQ(count % 2, 0u) << "mode 3 counts in steps of two";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LatchedCount,
                         ::testing::Values(CountCase{0x34, 0.25, 15000}, CountCase{0x34, 0.75, 5000},
                                           CountCase{0x36, 0.25, 10000}, CountCase{0x36, 0.75, 10000},
                                           CountCase{0x36, 0.40, 4000}, CountCase{0x36, 0.90, 4000}));

TEST(Pit, ALatchedCountHoldsUntilBothBytesAreRead) {
  Rig rig;
  rig.m.Cli();
  SetTimerDivisor(rig.m, 40000, 0x34);
  rig.m.Out(0x43, 0x00);
  const std::uint8_t low = rig.m.In(0x40);
  AdvanceSeconds(rig.m, 0.01);  // a third of the period
  rig.m.Out(0x43, 0x00);        // a second latch before the first is read out is ignored
  const std::uint8_t high = rig.m.In(0x40);
  const std::uint32_t first = low | (high << 8);
  EXPECT_GT(first, 39800u);
  rig.m.Out(0x43, 0x00);
  const std::uint32_t second = rig.m.In(0x40) | (rig.m.In(0x40) << 8);
  EXPECT_LT(second, 30000u);
}

TEST(Pit, AControlWordStopsTheCounterUntilTheNewCountIsWritten) {
  Rig rig;
  SetTickCount(rig.m, 0);
  rig.m.Out(0x43, 0x36);
  AdvanceSeconds(rig.m, 1.0);  // 18 periods of the old rate would have passed
  EXPECT_EQ(rig.pc.bios().TickCount(), 0u);
  rig.m.Out(0x40, 0x00);
  EXPECT_EQ(rig.pc.bios().TickCount(), 0u);
  rig.m.Out(0x40, 0x00);
  AdvanceSeconds(rig.m, 1.0);
  EXPECT_EQ(rig.pc.bios().TickCount(), 18u);
}

TEST(Pit, ACountWrittenWithoutAControlWordTakesOverAtTheEndOfThePeriod) {
  Rig rig;
  SetTimerDivisor(rig.m, 0);  // 54.9 ms periods, starting now
  SetTickCount(rig.m, 0);
  AdvanceSeconds(rig.m, 0.010);
  rig.m.Out(0x40, static_cast<std::uint8_t>(1491 & 0xFF));
  rig.m.Out(0x40, static_cast<std::uint8_t>(1491 >> 8));
  AdvanceSeconds(rig.m, 0.040);  // 50 ms: the long period is still running
  EXPECT_EQ(rig.pc.bios().TickCount(), 0u);
  AdvanceSeconds(rig.m, 0.005);  // 55 ms: it ended, the short ones follow
  EXPECT_EQ(rig.pc.bios().TickCount(), 1u);
  AdvanceSeconds(rig.m, 0.100);
  EXPECT_EQ(rig.pc.bios().TickCount(), 81u);
}

TEST(Pit, TickCountRollsOverAtMidnightAndSetsTheFlag) {
  Rig rig;
  SetTimerDivisor(rig.m, 1491);
  SetTickCount(rig.m, pc::Bios::kTicksPerDay - 2);
  rig.m.memory().Write8(pc::Bios::kMidnightFlagAddress, 0);
  AdvanceSeconds(rig.m, 1.5 / 800.26);
  EXPECT_EQ(rig.pc.bios().TickCount(), pc::Bios::kTicksPerDay - 1);
  EXPECT_EQ(rig.m.memory().Read8(pc::Bios::kMidnightFlagAddress), 0);
  AdvanceSeconds(rig.m, 1.0 / 800.26);
  EXPECT_EQ(rig.pc.bios().TickCount(), 0u);
  EXPECT_EQ(rig.m.memory().Read8(pc::Bios::kMidnightFlagAddress), 1);
  AdvanceSeconds(rig.m, 1.0 / 800.26);
  EXPECT_EQ(rig.pc.bios().TickCount(), 1u);
}

TEST(Pit, BootSetsTheTickCountFromTheTimeOfDay) {
  Rig rig(6 * 3600);  // a quarter of the day
  EXPECT_EQ(rig.pc.bios().TickCount(), pc::Bios::kTicksPerDay / 4);
}

}  // namespace
}  // namespace moonpost::machine_test
