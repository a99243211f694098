// DMA controller channel 1, driven through its ports as a program drives it and pulled from as
// the sound card pulls.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "machine/dma8237.h"
#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

using machine::Dma8237;
using machine::MachineError;

// The player's block set-up: mask, clear flip-flop, mode, address, page, count, unmask.
void ProgramChannel1(Machine& m, std::uint8_t page, std::uint16_t address, std::uint16_t count,
                     std::uint8_t mode = 0x49) {
  m.Out(0x0A, 0x05);
  m.Out(0x0C, 0x00);
  m.Out(0x0B, mode);
  m.Out(0x02, static_cast<std::uint8_t>(address & 0xFF));
  m.Out(0x02, static_cast<std::uint8_t>(address >> 8));
  m.Out(0x83, page);
  m.Out(0x03, static_cast<std::uint8_t>(count & 0xFF));
  m.Out(0x03, static_cast<std::uint8_t>(count >> 8));
  m.Out(0x0A, 0x01);
}

void FillPattern(Machine& m, std::uint32_t linear, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) m.memory().Write8(linear + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i * 7 + 1));
}

TEST(Dma8237, ChannelOneGivesCountPlusOneBytesFromPageAndAddressThenMasksItself) {
  Rig rig;
  Machine& m = rig.m;
  FillPattern(m, 0x31234, 64);
  ProgramChannel1(m, 0x03, 0x1234, 9);

  std::vector<std::uint8_t> got(32, 0);
  const std::size_t n = m.dma().Pull(got.data(), got.size());
  ASSERT_EQ(n, 10u);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(got[i], m.memory().Read8(0x31234 + static_cast<std::uint32_t>(i))) << i;
  EXPECT_TRUE(m.dma().TakeTerminalCount());
  EXPECT_FALSE(m.dma().TakeTerminalCount());
  EXPECT_TRUE(m.dma().masked(1));
  EXPECT_EQ(m.dma().current_address(1), 0x123E);
  EXPECT_EQ(m.dma().current_count(1), 0xFFFF);
  EXPECT_EQ(m.dma().Pull(got.data(), got.size()), 0u);
  // The status register shows the terminal count once.
  EXPECT_EQ(m.In(0x08) & 0x02, 0x02);
  EXPECT_EQ(m.In(0x08) & 0x02, 0x00);
}

TEST(Dma8237, PullsInPiecesAndCountsDownBetweenThem) {
  Rig rig;
  Machine& m = rig.m;
  FillPattern(m, 0x20000, 100);
  ProgramChannel1(m, 0x02, 0x0000, 99);
  std::vector<std::uint8_t> got(100, 0);
  EXPECT_EQ(m.dma().Pull(got.data(), 30), 30u);
  EXPECT_FALSE(m.dma().TakeTerminalCount());
  EXPECT_EQ(m.dma().current_count(1), 69);
  EXPECT_EQ(m.dma().Pull(got.data() + 30, 100), 70u);
  EXPECT_TRUE(m.dma().TakeTerminalCount());
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(got[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
}

TEST(Dma8237, CurrentAddressAndCountReadBackThroughTheFlipFlop) {
  Rig rig;
  Machine& m = rig.m;
  ProgramChannel1(m, 0x01, 0xBEEF, 0x1234);
  m.Out(0x0C, 0x00);
  EXPECT_EQ(m.In(0x02), 0xEF);
  EXPECT_EQ(m.In(0x02), 0xBE);
  EXPECT_EQ(m.In(0x03), 0x34);
  EXPECT_EQ(m.In(0x03), 0x12);
  EXPECT_EQ(m.In(0x83), 0x01);
}

TEST(Dma8237, TheFlipFlopIsSharedByAllChannelsAndOtherChannelsLeaveChannelOneAlone) {
  Rig rig;
  Machine& m = rig.m;
  m.Out(0x0C, 0x00);
  m.Out(0x04, 0x55);  // channel 2 address, low byte: the flip-flop now points at a high byte
  m.Out(0x02, 0x12);  // so this lands in channel 1's high byte
  EXPECT_EQ(m.dma().current_address(1), 0x1200);
  EXPECT_EQ(m.dma().current_address(2), 0x0055);
  // Masking or programming channels 0, 2 and 3 does not touch channel 1.
  ProgramChannel1(m, 0x00, 0x0100, 3);
  m.Out(0x0A, 0x06);
  m.Out(0x0B, 0x4A);
  EXPECT_FALSE(m.dma().masked(1));
  EXPECT_TRUE(m.dma().masked(2));
  EXPECT_EQ(m.dma().mode(1), 0x48);
  EXPECT_TRUE(m.dma().Channel1Ready());
}

TEST(Dma8237, AChannelThatIsMaskedDisabledOrNotReadingMemoryGivesNothing) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::uint16_t port;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"masked again", 0x49, 0x0A, 0x05},
      {"all masked through 0Fh", 0x49, 0x0F, 0x0F},
      {"master clear", 0x49, 0x0D, 0x00},
      {"controller disabled", 0x49, 0x08, 0x04},
      {"write transfer", 0x45, 0x09, 0x00},
      {"verify transfer", 0x41, 0x09, 0x00},
  };
  for (const Case& c : cases) {
    Rig rig;
    Machine& m = rig.m;
    ProgramChannel1(m, 0x02, 0x0000, 15, c.mode);
    m.Out(c.port, c.value);
    std::uint8_t buffer[16];
    EXPECT_EQ(m.dma().Pull(buffer, 16), 0u) << c.what;
    EXPECT_FALSE(m.dma().Channel1Ready()) << c.what;
  }
}

TEST(Dma8237, ClearMaskRegisterLetsChannelOneRunAgain) {
  Rig rig;
  Machine& m = rig.m;
  ProgramChannel1(m, 0x02, 0x0000, 15);
  m.Out(0x0F, 0x0F);
  EXPECT_FALSE(m.dma().Channel1Ready());
  m.Out(0x0E, 0x00);
  EXPECT_TRUE(m.dma().Channel1Ready());
}

TEST(Dma8237, AutoInitialisationReloadsAddressAndCountAtTerminalCount) {
  Rig rig;
  Machine& m = rig.m;
  FillPattern(m, 0x20010, 4);
  ProgramChannel1(m, 0x02, 0x0010, 3, 0x59);
  std::uint8_t got[10];
  ASSERT_EQ(m.dma().Pull(got, 10), 10u);
  const std::uint8_t expected[10] = {1, 8, 15, 22, 1, 8, 15, 22, 1, 8};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  EXPECT_FALSE(m.dma().masked(1));
  EXPECT_EQ(m.dma().current_address(1), 0x0012);
}

TEST(Dma8237, DecrementModeReadsDownwards) {
  Rig rig;
  Machine& m = rig.m;
  FillPattern(m, 0x20000, 8);
  ProgramChannel1(m, 0x02, 0x0007, 3, 0x69);
  std::uint8_t got[4];
  ASSERT_EQ(m.dma().Pull(got, 4), 4u);
  EXPECT_EQ(got[0], static_cast<std::uint8_t>(7 * 7 + 1));
  EXPECT_EQ(got[3], static_cast<std::uint8_t>(4 * 7 + 1));
  EXPECT_EQ(m.dma().current_address(1), 0x0003);
}

TEST(Dma8237, ATransferMayEndOnTheLastByteOfItsPage) {
  Rig rig;
  Machine& m = rig.m;
  ProgramChannel1(m, 0x04, 0xFFF0, 15);
  std::uint8_t got[32];
  EXPECT_EQ(m.dma().Pull(got, 32), 16u);
  EXPECT_TRUE(m.dma().TakeTerminalCount());
}

TEST(Dma8237, ATransferThatWouldWrapInsideItsPageIsAMachineFault) {
  for (std::size_t pull : {std::size_t{16}, std::size_t{17}, std::size_t{64}}) {
    Rig rig;
    Machine& m = rig.m;
    ProgramChannel1(m, 0x04, 0xFFF0, 31);  // 32 bytes from FFF0h: 16 of them past the page's end
    std::uint8_t got[64];
    EXPECT_THROW(m.dma().Pull(got, pull), MachineError) << pull;
  }
  // Downwards, over the start of the page.
  Rig rig;
  Machine& m = rig.m;
  ProgramChannel1(m, 0x04, 0x0002, 7, 0x69);
  std::uint8_t got[8];
  EXPECT_THROW(m.dma().Pull(got, 8), MachineError);
}

TEST(Dma8237, ATransferFromMemoryThatDoesNotExistIsAMachineFault) {
  Rig rig;
  Machine& m = rig.m;
  ProgramChannel1(m, 0x20, 0x0000, 7);  // 2 MiB: beyond the machine's memory
  std::uint8_t got[8];
  EXPECT_THROW(m.dma().Pull(got, 8), MachineError);
}

}  // namespace
}  // namespace moonpost::machine_test
