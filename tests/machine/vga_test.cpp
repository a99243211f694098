// The VGA's DAC, its retrace status bit and frame timing, the BIOS video service, and the
// scan-out of mode 13h frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

constexpr double kFrameHz = 25'175'000.0 / (800.0 * 449.0);  // 70.086

// What a program does: wait while bit 3 of 3DAh is set, then until it is set.
void WaitVerticalRetrace(Machine& m) {
  while (m.In(0x3DA) & 0x08) {
  }
  while (!(m.In(0x3DA) & 0x08)) {
  }
}

double FramePeriodCycles(const Machine& m) { return static_cast<double>(m.profile().hz) / kFrameHz; }

void SetMode(Machine& m, std::uint16_t ax) {
  Registers r;
  r.ax = ax;
  m.Int(0x10, r);
}

TEST(Vga, DacWritesAutoIncrementRedGreenBlueThenTheNextIndex) {
  Rig rig;
  rig.m.Out(0x3C8, 10);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 0x7F}) rig.m.Out(0x3C9, v);
  const auto& dac = rig.m.vga().dac();
  EXPECT_EQ(std::vector<std::uint8_t>(dac.begin() + 30, dac.begin() + 36), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 63}))
      << "six bits per colour";
}

TEST(Vga, DacIndexWrapsFrom255To0) {
  Rig rig;
  rig.m.Out(0x3C8, 255);
  for (std::uint8_t v : {7, 8, 9, 10, 11, 12}) rig.m.Out(0x3C9, v);
  const auto& dac = rig.m.vga().dac();
  EXPECT_EQ(dac[765], 7);
  EXPECT_EQ(dac[767], 9);
  EXPECT_EQ(dac[0], 10);
  EXPECT_EQ(dac[2], 12);
}

TEST(Vga, DacReadsBackThroughTheReadIndex) {
  Rig rig;
  rig.m.Out(0x3C8, 40);
  for (std::uint8_t v : {11, 22, 33, 44, 55, 66}) rig.m.Out(0x3C9, v);
  rig.m.Out(0x3C7, 40);
  std::vector<std::uint8_t> read;
  for (int i = 0; i < 6; ++i) read.push_back(rig.m.In(0x3C9));
  EXPECT_EQ(read, (std::vector<std::uint8_t>{11, 22, 33, 44, 55, 2}));
}

TEST(Vga, ARetraceWaitEnteredDuringRetraceReturnsAtTheNextOneAFrameLater) {
  Rig rig;
  WaitVerticalRetrace(rig.m);
  const Cycles first = rig.m.Now();
  ASSERT_TRUE(rig.m.In(0x3DA) & 0x08) << "still in the retrace";
  WaitVerticalRetrace(rig.m);
  const double between = static_cast<double>(rig.m.Now() - first);
  EXPECT_NEAR(between, FramePeriodCycles(rig.m), 300.0);  // 1 / 70.086 s, give or take a poll
}

TEST(Vga, ARetraceWaitEnteredMidFrameReturnsAtTheStartOfTheNextRetrace) {
  Rig rig;
  WaitVerticalRetrace(rig.m);
  const Cycles frame_start = rig.m.Now();
  AdvanceSeconds(rig.m, 0.4 / kFrameHz);
  WaitVerticalRetrace(rig.m);
  EXPECT_NEAR(static_cast<double>(rig.m.Now() - frame_start), FramePeriodCycles(rig.m), 300.0);
}

TEST(Vga, RetraceLastsTwoLinesOfTheFrame) {
  Rig rig;
  WaitVerticalRetrace(rig.m);
  const Cycles start = rig.m.Now();
  while (rig.m.In(0x3DA) & 0x08) {
  }
  const double line_cycles = FramePeriodCycles(rig.m) / 449.0;
  EXPECT_NEAR(static_cast<double>(rig.m.Now() - start), 2.0 * line_cycles, 300.0);
}

// The status bit is worked out from the clock, so it is right even where the display's own
// frame event has not run yet.
TEST(Vga, RetraceBitFollowsTheClockBetweenFrameEvents) {
  Rig rig;
  WaitVerticalRetrace(rig.m);
  const Cycles start = rig.m.Now();
  const double period = FramePeriodCycles(rig.m);
  rig.m.scheduler().SetNow(start + static_cast<Cycles>(3.0 * period) + 500);
  EXPECT_TRUE(rig.m.vga().InRetrace());
  rig.m.scheduler().SetNow(start + static_cast<Cycles>(3.5 * period));
  EXPECT_FALSE(rig.m.vga().InRetrace());
  rig.m.scheduler().SetNow(start + static_cast<Cycles>(4.0 * period) + 500);
  EXPECT_TRUE(rig.m.vga().InRetrace());
}

TEST(Vga, FramesComeAt70Hz) {
  Rig rig;
  const std::uint64_t before = rig.m.vga().frames();
  AdvanceSeconds(rig.m, 10.0);
  EXPECT_NEAR(static_cast<double>(rig.m.vga().frames() - before), 700.86, 1.0);
}

TEST(VideoBios, Mode13hClearsVideoMemoryAndLoadsTheGraphicsColours) {
  Rig rig;
  rig.m.memory().Fill(0xA0000, 0x10000, 0x55);
  SetMode(rig.m, 0x0013);
  const std::uint8_t* video = rig.m.memory().At(0xA0000, 0x10000);
  EXPECT_TRUE(std::all_of(video, video + 0x10000, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(rig.m.vga().mode(), 0x13);
  EXPECT_EQ(rig.m.memory().Read8(0x449), 0x13);
  EXPECT_EQ(rig.m.vga().dac(), machine::Vga::DefaultGraphicsPalette());
  Registers r;
  r.ax = 0x0F00;
  rig.m.Int(0x10, r);
  EXPECT_EQ(r.al(), 0x13);
  EXPECT_EQ(r.ah(), 40);
}

TEST(VideoBios, Mode13hWithBit7SetKeepsVideoMemory) {
  Rig rig;
  rig.m.memory().Fill(0xA0000, 64000, 0x55);
  SetMode(rig.m, 0x0093);
  EXPECT_EQ(rig.m.memory().Read8(0xA0000 + 63999), 0x55);
}

TEST(VideoBios, BlockLoadSetsCxRegistersFromBxOutOfEsDx) {
  Rig rig;
  SetMode(rig.m, 0x0013);
  const std::vector<std::uint8_t> table = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::copy(table.begin(), table.end(), rig.m.memory().At(0x21234, table.size()));
  const auto before = rig.m.vga().dac();
  Registers r;
  r.ax = 0x1012;
  r.bx = 16;
  r.cx = 3;
  r.es = 0x2000;
  r.dx = 0x1234;
  rig.m.Int(0x10, r);
  const auto& dac = rig.m.vga().dac();
  EXPECT_EQ(std::vector<std::uint8_t>(dac.begin() + 48, dac.begin() + 57), table);
  EXPECT_TRUE(std::equal(dac.begin(), dac.begin() + 48, before.begin()));
  EXPECT_TRUE(std::equal(dac.begin() + 57, dac.end(), before.begin() + 57));
}

TEST(VideoBios, OneRegisterSetsAndReadsBack) {
  Rig rig;
  Registers r;
  r.ax = 0x1010;
  r.bx = 200;
  r.dx = 0x2100;  // DH red
  r.cx = 0x1615;  // CH green, CL blue
  rig.m.Int(0x10, r);
  Registers q;
  q.ax = 0x1015;
  q.bx = 200;
  rig.m.Int(0x10, q);
  EXPECT_EQ(q.dh(), 0x21);
  EXPECT_EQ(q.ch(), 0x16);
  EXPECT_EQ(q.cl(), 0x15);
}

TEST(VideoBios, Mode03hRestoresTheDefaultColoursAndClearsTheScreen) {
  Rig rig;
  SetMode(rig.m, 0x0013);
  for (int i = 1; i < 256; ++i) rig.m.vga().SetDac(static_cast<std::uint8_t>(i), 30, 30, 30);
  rig.m.memory().Write16(0xB8000, 0x1F41);
  SetMode(rig.m, 0x0003);
  EXPECT_EQ(rig.m.vga().mode(), 0x03);
  EXPECT_EQ(rig.m.vga().dac(), machine::Vga::DefaultTextPalette());
  EXPECT_EQ(rig.m.memory().Read16(0xB8000), 0x0720);
}

class Collect : public machine::FrameSink {
 public:
  bool WantsFrame(std::uint64_t, Cycles) override { return true; }
  void OnFrame(const machine::Frame& frame) override { frames.push_back(frame); }
  std::vector<machine::Frame> frames;
};

TEST(ScanOut, Mode13hFramesShowVideoMemoryThroughTheDac) {
  Rig rig;
  Collect sink;
  rig.m.vga().SetFrameSink(&sink);
  AdvanceSeconds(rig.m, 0.05);
  EXPECT_TRUE(sink.frames.empty()) << "text mode is not scanned out";
  SetMode(rig.m, 0x0013);
  rig.m.vga().SetDac(7, 63, 32, 1);
  rig.m.memory().Write8(0xA0000 + 199 * 320 + 319, 7);
  AdvanceSeconds(rig.m, 0.03);
  ASSERT_FALSE(sink.frames.empty());
  const machine::Frame& f = sink.frames.back();
  ASSERT_EQ(f.rgb.size(), 320u * 200u * 3u);
  const std::size_t last = (199 * 320 + 319) * 3;
  EXPECT_EQ(f.rgb[last + 0], 255);  // 6-bit 63 widens to 255
  EXPECT_EQ(f.rgb[last + 1], 130);  // 32 -> 128 + 2
  EXPECT_EQ(f.rgb[last + 2], 4);
  EXPECT_EQ(f.rgb[0], 0);
  EXPECT_GT(f.index, 0u);
}

}  // namespace
}  // namespace moonpost::machine_test
