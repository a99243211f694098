// A whole PC at power-on: the firmware boots on the hardware, then interrupts are enabled.
#include <gtest/gtest.h>

#include "machine/machine_rig.h"

namespace moonpost::pc_test {
namespace {

using namespace machine_test;

TEST(Boot, TheBiosTimerTicksFromTheStartWithInterruptsOn) {
  Rig rig;
  EXPECT_TRUE(rig.m.InterruptsEnabled());
  EXPECT_EQ(rig.pc.bios().TickCount(), pc::Bios::kTicksPerDay / 2) << "booted at noon";
  const std::uint32_t at_boot = rig.pc.bios().TickCount();
  AdvanceSeconds(rig.m, 1.0);
  EXPECT_EQ(rig.pc.bios().TickCount() - at_boot, 18u) << "18.2 Hz";
}

TEST(Boot, AHeapThatLeavesNoRoomBelowItIsRefused) {
  PcSettings s = RigSettings({});
  s.heap_bytes = 0xA0000 - 0x10000;  // up to 1000:0000: the first 64 KiB stay for vectors and DOS
  EXPECT_NO_THROW(pc::Pc{s});
  s.heap_bytes += 16;
  EXPECT_THROW(pc::Pc{s}, machine::MachineError);
}

}  // namespace
}  // namespace moonpost::pc_test
