// The XMS driver as a program reaches it: INT 2Fh for presence and entry point, far calls to
// the entry for upper memory blocks.
#include <gtest/gtest.h>

#include "pc/xms.h"
#include "machine/machine_rig.h"

namespace moonpost::pc_test {

using namespace machine_test;
namespace {

using pc::XmsDriver;
using pc::XmsSettings;

// Keeps the rig's default settings and replaces only the XMS part.
PcSettings XmsMachine(XmsSettings xms) {
  PcSettings s = RigSettings({});
  s.xms = xms;
  return s;
}

// Issues INT 2Fh with the given AX and returns the registers as the handler left them.
Registers Multiplex(Machine& m, std::uint16_t ax) {
  Registers r;
  r.ax = ax;
  m.Int(0x2F, r);
  return r;
}

FarPtr Entry(Machine& m) {
  // Function 4310h returns the driver's far entry point in ES:BX.
  const Registers r = Multiplex(m, 0x4310);
  return FarPtr{r.es, r.bx};
}

// The function goes in AH and its argument in DX. The entry point is looked up afresh for each
// call.
Registers Call(Machine& m, std::uint8_t function, std::uint16_t dx) {
  Registers r;
  r.set_ah(function);
  r.dx = dx;
  m.CallFar(Entry(m), r);
  return r;
}

TEST(Xms, TheMultiplexInterruptReportsTheDriverAndItsEntryPoint) {
  Rig rig(XmsMachine({}));
  // AL = 80h from function 4300h is how the driver says it is installed.
  EXPECT_EQ(Multiplex(rig.m, 0x4300).al(), 0x80);
  const FarPtr entry = Entry(rig.m);
  EXPECT_EQ(entry, rig.pc.xms().entry());
  EXPECT_EQ(rig.m.RoutineName(entry), "XMS driver entry");
}

TEST(Xms, WithoutADriverNobodyAnswers) {
  XmsSettings xms;
  xms.present = false;
  Rig rig(XmsMachine(xms));
  EXPECT_EQ(Multiplex(rig.m, 0x4300).al(), 0x00);
  EXPECT_FALSE(rig.pc.xms().installed());
}

TEST(Xms, OtherMultiplexCallsGoOnToThePreviousHandler) {
  XmsSettings none;
  none.present = false;
  Rig rig(XmsMachine(none));
  Machine& m = rig.m;
  int previous_calls = 0;
  m.SetVector(0x2F, m.RegisterRoutine("test multiplex", [&](Registers& r) {
    ++previous_calls;
    r.set_al(0x42);
  }));
  XmsDriver driver(m, XmsSettings{});
  driver.Install();
  // 1600h is not the driver's, so it reaches the test handler installed before the driver.
  EXPECT_EQ(Multiplex(m, 0x1600).al(), 0x42);
  EXPECT_EQ(previous_calls, 1);
  // 4300h is answered by the driver itself, and the earlier handler's count stays at 1.
  EXPECT_EQ(Multiplex(m, 0x4300).al(), 0x80);
  EXPECT_EQ(previous_calls, 1);
}

TEST(Xms, UpperMemoryBlocksAreGrantedFirstFitAndRefusedWithTheLargestFreeSize) {
  Rig rig(XmsMachine({}));  // 64 KiB at D000h: 1000h paragraphs
  Machine& m = rig.m;
  Registers r = Call(m, 0x10, 0x0400);
  EXPECT_EQ(r.ax, 1);
  EXPECT_EQ(r.bx, 0xD000);
  EXPECT_EQ(r.dx, 0x0400);
  r = Call(m, 0x10, 0x0800);
  EXPECT_EQ(r.ax, 1);
  EXPECT_EQ(r.bx, 0xD400);
  // 400h + 800h = C00h of the 1000h paragraphs are used. A 401h request fails with B0h, and DX
  // reports the 400h still free.
  r = Call(m, 0x10, 0x0401);  // 400h paragraphs are left
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), 0xB0);
  EXPECT_EQ(r.dx, 0x0400);
  r = Call(m, 0x10, 0x0400);
  EXPECT_EQ(r.ax, 1);
  EXPECT_EQ(r.bx, 0xDC00);
  // Nothing at all is free, so the refusal is B1h with DX = 0.
  r = Call(m, 0x10, 0x0001);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), 0xB1);
  EXPECT_EQ(r.dx, 0);
}

TEST(Xms, ReleasedBlocksMergeAgainAndUnknownSegmentsAreRefused) {
  Rig rig(XmsMachine({}));
  Machine& m = rig.m;
  Call(m, 0x10, 0x0100);  // D000h
  Call(m, 0x10, 0x0100);  // D100h
  Call(m, 0x10, 0x0100);  // D200h
  // D080h lies inside the first block but is not its start, so it is refused as unknown with B2h.
  Registers r = Call(m, 0x11, 0xD080);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), 0xB2);
  EXPECT_EQ(Call(m, 0x11, 0xD100).ax, 1);
  EXPECT_EQ(Call(m, 0x11, 0xD100).bl(), 0xB2);  // twice is once too often
  EXPECT_EQ(Call(m, 0x11, 0xD000).ax, 1);
  // Freeing D100h and then D000h leaves two neighbouring holes that merge into 200h paragraphs at
  // D000h.
  const Registers merged = Call(m, 0x10, 0x0200);  // D000h..D1FFh are one piece again
  EXPECT_EQ(merged.ax, 1);
  EXPECT_EQ(merged.bx, 0xD000);
  EXPECT_EQ(Call(m, 0x11, 0xD000).ax, 1);
  EXPECT_EQ(Call(m, 0x11, 0xD200).ax, 1);
  EXPECT_EQ(rig.pc.xms().LargestFreeParagraphs(), 0x1000);
  EXPECT_EQ(rig.pc.xms().blocks_in_use(), 0u);
}

TEST(Xms, OtherFunctionsAreNotImplemented) {
  Rig rig(XmsMachine({}));
  for (std::uint8_t function : {0x00, 0x08, 0x12}) {
    const Registers r = Call(rig.m, function, 0);
    EXPECT_EQ(r.ax, 0) << int{function};
    EXPECT_EQ(r.bl(), 0x80) << int{function};
  }
}

TEST(Xms, HowMuchUpperMemoryThereIsAndWhereItLies) {
  struct Case {
    std::uint32_t bytes;
    std::uint16_t first_segment;
  };
  // Up to 128 KiB the area starts at D000h. Larger areas start lower so that they end at F000h:
  // 160 KiB is 2800h paragraphs, and C800h + 2800h = F000h.
  const Case cases[] = {{0, 0xD000}, {16, 0xD000}, {64 * 1024, 0xD000}, {128 * 1024, 0xD000},
                        {160 * 1024, 0xC800}, {192 * 1024, 0xC000}};
  for (const Case& c : cases) {
    XmsSettings xms;
    xms.umb_bytes = c.bytes;
    Rig rig(XmsMachine(xms));
    EXPECT_EQ(rig.pc.xms().first_segment(), c.first_segment) << c.bytes;
    const std::uint16_t paragraphs = static_cast<std::uint16_t>(c.bytes / 16);
    // With no upper memory, a one-paragraph request shows the B1h refusal; a zero request would be
    // refused differently, with B0h.
    const Registers all = Call(rig.m, 0x10, paragraphs == 0 ? 1 : paragraphs);
    if (paragraphs == 0) {
      EXPECT_EQ(all.ax, 0);
      EXPECT_EQ(all.bl(), 0xB1);
    } else {
      EXPECT_EQ(all.ax, 1) << c.bytes;
      EXPECT_EQ(all.bx, c.first_segment) << c.bytes;
      // The granted block never runs past F000h.
      EXPECT_LE(all.bx + all.dx, 0xF000) << c.bytes;
    }
  }
}

TEST(Xms, ARequestForNothingIsRefused) {
  Rig rig(XmsMachine({}));
  const Registers r = Call(rig.m, 0x10, 0);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), 0xB0);
  // A request for zero paragraphs still reports the largest free piece, the whole 1000h.
  EXPECT_EQ(r.dx, 0x1000);
}

TEST(Xms, UpperMemoryThatDoesNotFitIsRefusedAtPowerOn) {
  // 192 KiB + 16 bytes is more than fits between C000h and F000h, and 1000 bytes is not a whole
  // number of 16-byte paragraphs. Both are refused when the machine is built.
  for (std::uint32_t bytes : {192u * 1024 + 16, 1000u}) {
    XmsSettings xms;
    xms.umb_bytes = bytes;
    EXPECT_THROW(pc::Pc{XmsMachine(xms)}, machine::MachineError) << bytes;
  }
}

}  // namespace
}  // namespace moonpost::pc_test
