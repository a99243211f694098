// The hardware on its own, before any firmware: what a machine::Machine is at power-on.
#include <gtest/gtest.h>

#include "machine/machine.h"

namespace moonpost::machine_test {
namespace {

using machine::FarPtr;
using machine::Machine;

TEST(PowerOn, TheCpuStartsWithInterruptsOffAndAnEmptyVectorTable) {
  Machine m;
  EXPECT_FALSE(m.InterruptsEnabled());
  for (int v = 0; v < 256; ++v) EXPECT_EQ(m.GetVector(static_cast<std::uint8_t>(v)), FarPtr{}) << v;
  EXPECT_EQ(m.pic().imr(), 0xFF) << "every line masked until software programs the controller";
}

TEST(PowerOn, TheTimerRunsButNoInterruptIsTakenWhileTheLinesAreMasked) {
  Machine m;
  m.Sti();
  m.Advance(m.CyclesFromSeconds(0.5));
  EXPECT_GE(m.pit().periods(), 9u) << "18.2 Hz from the reset count";
  EXPECT_EQ(m.pic().isr(), 0);
}

TEST(PowerOn, AnInterruptWithoutFirmwareBehindItsVectorIsAFault) {
  Machine m;
  m.Sti();
  m.Out(0x21, 0xFE);  // unmask the timer line; vector 8 still points at 0000:0000
  EXPECT_THROW(m.Advance(m.CyclesFromSeconds(0.1)), machine::MachineError);
}

}  // namespace
}  // namespace moonpost::machine_test
