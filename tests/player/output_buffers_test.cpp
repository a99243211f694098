// PrepareOutputBuffers: where the DMA buffers land in their 64 KB pages, the block length, the
// first fill buffer, and the DSP time constant and mixing routine for the rate.
#include <gtest/gtest.h>

#include "player/player.h"
#include "pc/pc.h"

namespace moonpost::test {
namespace {

struct Rig {
  Rig() : pc([] {
            pc::PcSettings s;
            s.boot_time = pc::BootTime{};
            return s;
          }()),
          player(pc.program()) {}
  pc::Pc pc;
  machine::Machine& machine = pc.machine();
  player::Player player;

  // Takes heap blocks until the next one would begin at `linear`.
  void MoveHeapTo(std::uint32_t linear) {
    const std::uint32_t next = pc.heap().start();
    ASSERT_GE(linear, next);
    if (linear > next) pc.runtime().GetMem(linear - next);
  }
  // Leaves a free hole of `bytes` at `linear` (the probe fits it, the filler does not) and the
  // heap's big free area starting at `rest`.
  void HoleAt(std::uint32_t linear, std::uint32_t bytes, std::uint32_t rest) {
    MoveHeapTo(linear);
    const machine::FarPtr hole = pc.runtime().GetMem(bytes);
    pc.runtime().GetMem(rest - linear - bytes);
    pc.runtime().FreeMem(hole, bytes);
  }
};

struct Expected {
  std::uint16_t page_segment_a, page_offset_a;
  std::uint8_t dma_page_a;
  std::uint16_t page_segment_b, page_offset_b;
  std::uint8_t dma_page_b;
  std::uint16_t block_length;
};

void ExpectLayout(const player::OutputState& out, const Expected& e) {
  EXPECT_EQ(out.BufferA.PageSegment, e.page_segment_a);
  EXPECT_EQ(out.BufferA.PageOffset, e.page_offset_a);
  EXPECT_EQ(out.BufferA.DmaPage, e.dma_page_a);
  EXPECT_EQ(out.BufferB.PageSegment, e.page_segment_b);
  EXPECT_EQ(out.BufferB.PageOffset, e.page_offset_b);
  EXPECT_EQ(out.BufferB.DmaPage, e.dma_page_b);
  EXPECT_EQ(out.BlockLength, e.block_length);
  // Whatever the layout: each block lies inside its buffer and inside one DMA page.
  for (const player::OutputBuffer* b : {&out.BufferA, &out.BufferB}) {
    const std::uint32_t start = b->PageSegment * 16u + b->PageOffset;
    EXPECT_GE(start, b->block.Linear());
    EXPECT_LE(start + out.BlockLength, b->block.Linear() + player::BufferAllocSize);
    EXPECT_LE(b->PageOffset + out.BlockLength, 0xFFF0);
    EXPECT_EQ(start >> 16, b->DmaPage);
  }
  EXPECT_EQ(out.BlockLength % 2, 0);
  // The first fill buffer, and the first block, are BufferA.
  EXPECT_EQ(out.FillSegment, out.BufferA.PageSegment);
  EXPECT_EQ(out.FillPos, out.BufferA.PageOffset);
  EXPECT_EQ(out.FillEnd, out.BufferA.PageOffset + out.BlockLength);
  EXPECT_EQ(out.NextDmaPage, out.BufferA.DmaPage);
  EXPECT_EQ(out.NextDmaOffset, out.BufferA.PageOffset);
  EXPECT_FALSE(out.FillComplete);
}

TEST(OutputBuffers, BuffersStartAbout100BytesIntoTheNextPage) {
  Rig rig;
  rig.MoveHeapTo(0x21000);  // L = 1000h: the filler reaches 99 bytes past 30000h (+ heap rounding)
  player::PrepareOutputBuffers(rig.player, 17000);
  const player::OutputState& out = rig.player.output;
  EXPECT_EQ(out.FillerSize, 0xFFFF - 0x1000 + 100);
  EXPECT_EQ(out.BufferA.block.Linear(), 0x30068u);
  ExpectLayout(out, {0x3000, 0x0070, 3, 0x3000, 0x75A0, 3, 15000});
  EXPECT_TRUE(rig.player.state.ModuleLoaded);
}

TEST(OutputBuffers, LowAddressBelow100StaysInThePage) {
  Rig rig;
  rig.MoveHeapTo(0x30040);  // L = 64: a filler of 35 bytes
  player::PrepareOutputBuffers(rig.player, 17000);
  EXPECT_EQ(rig.player.output.FillerSize, 35);
  ExpectLayout(rig.player.output, {0x3000, 0x0070, 3, 0x3000, 0x75A0, 3, 15000});
}

TEST(OutputBuffers, BufferNearThePageEndShortensTheBlocks) {
  Rig rig;
  // The probe lands in a hole at 28000h (L = 8000h); the filler of 32867 bytes does not fit
  // there and comes after 44F98h, so BufferA begins at 4D000h.
  rig.HoleAt(0x28000, 2000, 0x44F98);
  player::PrepareOutputBuffers(rig.player, 17000);
  EXPECT_EQ(rig.player.output.BufferA.block.Linear(), 0x4D000u);
  ExpectLayout(rig.player.output, {0x4000, 0xD010, 4, 0x5000, 0x4540, 5, 0xFFF0 - 0xD010});
}

TEST(OutputBuffers, StartInTheLast32BytesOfAPageMovesToTheNextPage) {
  // Rounded up by 16, these starts would leave no room before FFF0h (or wrap to the top of
  // their own page): the block begins at the top of the next page instead.
  for (const std::uint32_t block : {0x4FFE8u, 0x4FFF8u}) {
    Rig rig;
    rig.HoleAt(0x28000, 2000, block - 0x8068);
    player::PrepareOutputBuffers(rig.player, 17000);
    ASSERT_EQ(rig.player.output.BufferA.block.Linear(), block);
    const auto offset_b = static_cast<std::uint16_t>(((block + 30000) & 0xFFF0) + 16);
    ExpectLayout(rig.player.output, {0x5000, 0x0000, 5, 0x5000, offset_b, 5, 15000});
  }
}

struct RateCase {
  std::uint16_t rate;
  bool stereo;
  int time_constant;
};

class RateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTest, TimeConstantAndMixingRoutine) {
  Rig rig;
  rig.player.state.StereoMode = GetParam().stereo;
  player::PrepareOutputBuffers(rig.player, GetParam().rate);
  EXPECT_EQ(rig.player.output.TimeConstant, GetParam().time_constant);
  EXPECT_EQ(rig.player.output.MixProc, GetParam().stereo ? &player::MixStereo : &player::MixMono);
}

INSTANTIATE_TEST_SUITE_P(OutputBuffers, RateTest,
                         ::testing::Values(RateCase{17000, false, 197}, RateCase{17000, true, 226},
                                           RateCase{22050, false, 211}, RateCase{22050, true, 233},
                                           RateCase{11025, false, 165}));

TEST(OutputBuffers, RatesThatWouldDivideByZero) {
  for (const bool stereo : {false, true}) {
    Rig rig;
    rig.player.state.StereoMode = stereo;
    // Mono: 1,000,000 / 0. Stereo: 2 x 32768 formed in 16 bits is 0.
    player::PrepareOutputBuffers(rig.player, stereo ? 32768 : 0);
    EXPECT_EQ(rig.player.output.MixProc, stereo ? &player::MixStereo : &player::MixMono);
    EXPECT_EQ(rig.player.output.BlockLength, 15000);
  }
}

}  // namespace
}  // namespace moonpost::test
