// The program runtime: heap, exit procedures, program end and the runner's exit codes, far
// calls and machine faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine_rig.h"

namespace moonpost::pc_test {

using namespace machine_test;
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- Heap -----------------------------------------------------------------------------------

TEST(Heap, BlocksFollowOneAnotherInEightByteGranulesWithNormalisedPointers) {
  Rig rig;
  const std::uint32_t start = rig.pc.heap().start();
  const FarPtr a = rig.pc.runtime().GetMem(100);
  const FarPtr b = rig.pc.runtime().GetMem(50);
  const FarPtr c = rig.pc.runtime().GetMem(8);
  // 100 bytes round up to 104, the next multiple of 8, so b starts 104 bytes after a. 50 bytes
  // round up to 56, so c starts at start + 160.
  EXPECT_EQ(a.Linear(), start);
  EXPECT_EQ(b.Linear(), start + 104);
  EXPECT_EQ(c.Linear(), start + 104 + 56);
  // Each pointer is normalised: the segment carries the address and the offset keeps only the part
  // below one 16-byte paragraph.
  for (FarPtr p : {a, b, c}) EXPECT_LT(p.offset, 16) << machine::ToString(p);
}

// Only the size of the heap is set; its start follows from the fixed end at A0000h.
TEST(Heap, TheHeapEndsWhereVideoMemoryBegins) {
  PcSettings s = RigSettings({}, kNoon);
  s.heap_bytes = 64 * 1024;
  Rig small(s);
  EXPECT_EQ(small.pc.heap().MaxAvail(), 64u * 1024u);
  const FarPtr all = small.pc.runtime().GetMem(64 * 1024);
  // One block takes the whole 64 KiB heap and ends exactly at A0000h. The heap therefore starts at
  // A0000h - 10000h = 90000h.
  EXPECT_EQ(all.Linear() + 64 * 1024, 0xA0000u);
  EXPECT_EQ(small.pc.heap().MaxAvail(), 0u);
  Rig standard;
  // This second rig keeps the default size, which later tests in this file rely on as 550 KB free.
  EXPECT_EQ(standard.pc.heap().MemAvail(), 550u * 1024u) << "the default leaves about 550 KB";
}

TEST(Heap, MaxAvailIsTheLargestHoleAndFreedBlocksAreReusedFirstFit) {
  Rig rig;
  const std::uint32_t total = rig.pc.heap().MaxAvail();
  const FarPtr a = rig.pc.runtime().GetMem(1000);
  const FarPtr b = rig.pc.runtime().GetMem(2000);
  const FarPtr c = rig.pc.runtime().GetMem(3000);
  // 1000, 2000 and 3000 are already multiples of 8, so the three blocks use exactly 6000 bytes.
  EXPECT_EQ(rig.pc.heap().MaxAvail(), total - 6000);
  rig.pc.runtime().FreeMem(b, 2000);
  EXPECT_EQ(rig.pc.heap().MaxAvail(), total - 6000) << "the hole is smaller than the free end";
  // MemAvail adds up every free byte, the 2000-byte hole included, while MaxAvail reports only the
  // largest single piece.
  EXPECT_EQ(rig.pc.heap().MemAvail(), total - 4000);
  const FarPtr small = rig.pc.runtime().GetMem(500);
  EXPECT_EQ(small, b) << "first fit: the hole comes first";
  const FarPtr big = rig.pc.runtime().GetMem(1400);
  // 500 rounds up to 504 and takes the start of the hole, so the next block begins 504 bytes into
  // it.
  EXPECT_EQ(big.Linear(), b.Linear() + 504) << "the rest of the hole (1496 bytes) still fits 1400";
  // The hole now has 2000 - 504 - 1400 = 96 bytes left, fewer than 100 rounded up to 104. The
  // block therefore comes from the free end after c.
  const FarPtr after = rig.pc.runtime().GetMem(100);
  EXPECT_EQ(after.Linear(), c.Linear() + 3000);
  rig.pc.runtime().FreeMem(a, 1000);
  rig.pc.runtime().FreeMem(small, 500);
  rig.pc.runtime().FreeMem(big, 1400);
  rig.pc.runtime().FreeMem(c, 3000);
  rig.pc.runtime().FreeMem(after, 100);
  // All five blocks are freed in a scattered order, yet the free space still comes back as one
  // piece of the original size.
  EXPECT_EQ(rig.pc.heap().MaxAvail(), total) << "neighbouring holes merge back into one";
}

TEST(Heap, ReleasingWhatWasNeverHandedOutIsInvalidPointerOperation) {
  Rig rig;
  const FarPtr a = rig.pc.runtime().GetMem(64);
  const int code = rig.pc.RunProgram([&] {
    rig.pc.runtime().FreeMem(a, 64);
    // The second release names a block that is no longer handed out. It ends the run with 204
    // instead of corrupting the free list.
    rig.pc.runtime().FreeMem(a, 64);  // twice
  });
  EXPECT_EQ(code, 204);
  EXPECT_TRUE(Contains(rig.pc.dos().console(), "Runtime error 204")) << rig.pc.dos().console();
  EXPECT_TRUE(Contains(rig.pc.dos().console(), "invalid pointer operation"));
}

TEST(Heap, ARequestBeyondEveryHoleEndsTheProgramWithHeapOverflow) {
  Rig rig;
  std::vector<std::string> order;
  const int code = rig.pc.RunProgram([&] {
    rig.pc.runtime().AddExitProc([&] { order.push_back("first registered"); });
    rig.pc.runtime().AddExitProc([&] {
      order.push_back("last registered");
      rig.pc.dos().Write("exit procedure output\r\n");
    });
    rig.pc.runtime().GetMem(400 * 1024);
    // The default heap has 550 KB, so this second 400 KB request finds no hole. The program ends
    // here, and the push_back below never runs.
    rig.pc.runtime().GetMem(400 * 1024);
    order.push_back("went on after the overflow");
  });
  EXPECT_EQ(code, 203);
  // The exit procedures run in reverse order of registration, before the runtime error is
  // reported.
  EXPECT_EQ(order, (std::vector<std::string>{"last registered", "first registered"}));
  const std::string& console = rig.pc.dos().console();
  EXPECT_TRUE(Contains(console, "Runtime error 203")) << console;
  EXPECT_TRUE(Contains(console, "heap overflow")) << console;
  EXPECT_LT(console.find("exit procedure output"), console.find("Runtime error")) << "reported after the exit procedures";
}

TEST(Heap, AnAbsurdRequestIsAnOverflowNotAnEmptyBlock) {
  Rig rig;
  // Rounded up to a multiple of 8 in 32 bits, both sizes would wrap to 0. Each must still end the
  // run with 203 rather than hand out an empty block.
  EXPECT_EQ(rig.pc.RunProgram([&] { rig.pc.runtime().GetMem(0xFFFFFFFFu); }), 203);
  EXPECT_EQ(rig.pc.RunProgram([&] { rig.pc.runtime().GetMem(0xFFFFFFF9u); }), 203);
  // The same rig runs two programs, and neither failed request leaves any memory taken.
  EXPECT_EQ(rig.pc.heap().MaxAvail(), 550u * 1024u);
}

// --- Program end ----------------------------------------------------------------------------

TEST(ProgramEnd, ExitRunsTheExitProceduresLastRegisteredFirstAndReturnsTheCode) {
  Rig rig;
  std::vector<int> order;
  const int code = rig.pc.RunProgram([&] {
    // Each procedure captures its own i by value, so the vector records the order in which they
    // ran.
    for (int i = 1; i <= 3; ++i) rig.pc.runtime().AddExitProc([&order, i] { order.push_back(i); });
    rig.pc.runtime().Exit(42);
  });
  EXPECT_EQ(code, 42);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(ProgramEnd, AProgramThatReturnsEndsWithZeroAndItsExitProcedures) {
  Rig rig;
  int ran = 0;
  EXPECT_EQ(rig.pc.RunProgram([&] { rig.pc.runtime().AddExitProc([&] { ++ran; }); }), 0);
  EXPECT_EQ(ran, 1);
}

TEST(ProgramEnd, AnExitProcedureThatEndsTheProgramSetsTheCodeAndTheOthersStillRun) {
  Rig rig;
  bool earlier_ran = false;
  const int code = rig.pc.RunProgram([&] {
    rig.pc.runtime().AddExitProc([&] { earlier_ran = true; });
    // Registered last, this procedure runs first. Its Exit(9) replaces the code 0, and the earlier
    // procedure still runs afterwards.
    rig.pc.runtime().AddExitProc([&] { rig.pc.runtime().Exit(9); });
    rig.pc.runtime().Exit(0);
  });
  EXPECT_EQ(code, 9);
  EXPECT_TRUE(earlier_ran);
}

TEST(ProgramEnd, ExitInsideAnInterruptHandlerUnwindsToo) {
  Rig rig;
  bool exit_proc_ran = false;
  bool after_wait = false;
  const int code = rig.pc.RunProgram([&] {
    rig.pc.runtime().AddExitProc([&] {
      exit_proc_ran = true;
      rig.m.Out(0x20, 0x20);  // the handler never got to its end of interrupt
    });
    rig.m.SetVector(0x0B, rig.m.RegisterRoutine("test exits", [&](Registers&) { rig.pc.runtime().Exit(3); }));
    // Clears only bit 3 of the mask register at port 21h and keeps every other line as it was.
    rig.m.Out(0x21, static_cast<std::uint8_t>(rig.m.In(0x21) & ~0x08));
    rig.m.pic().RaiseLine(3);
    // The interrupt arrives during these pauses, and its handler's Exit unwinds out of the loop
    // before after_wait is set.
    for (int i = 0; i < 1000; ++i) rig.m.Pause();
    after_wait = true;
  });
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(exit_proc_ran);
  EXPECT_FALSE(after_wait);
  EXPECT_TRUE(rig.m.InterruptsEnabled()) << "the interrupted program's flag is back";
  // Nothing is left in service, because the exit procedure sent the end of interrupt that the
  // handler never reached.
  EXPECT_EQ(rig.m.pic().isr(), 0);
}

TEST(ProgramEnd, ExitInsideASoftwareInterruptGivesTheCallerItsFlagBack) {
  Rig rig;
  rig.m.SetVector(0x60, rig.m.RegisterRoutine("test INT 60h ends the program", [&](Registers&) { rig.pc.runtime().Exit(5); }));
  EXPECT_EQ(rig.pc.RunProgram([&] {
    Registers r;
    rig.m.Int(0x60, r);
  }),
            5);
  // Interrupts are enabled again, as they were for the code that issued INT 60h.
  EXPECT_TRUE(rig.m.InterruptsEnabled());
}

TEST(ProgramEnd, ExitInsideTheTimerInterruptOfABusyLoopUnwinds) {
  Rig rig;
  const machine::FarPtr bios_timer = rig.m.GetVector(0x08);
  int ticks = 0;
  const int code = rig.pc.RunProgram([&] {
    rig.m.SetVector(0x08, rig.m.RegisterRoutine("test timer", [&](Registers& r) {
      if (++ticks == 5) rig.pc.runtime().Exit(0);
      // Chains to the BIOS handler on every tick except the fifth, where Exit unwinds before the
      // call.
      rig.m.CallFar(bios_timer, r);
    }));
    // Puts the BIOS vector back on the way out, which the check on GetVector(0x08) below confirms.
    rig.pc.runtime().AddExitProc([&] { rig.m.SetVector(0x08, bios_timer); });
    // A smaller divisor makes the timer tick faster, so five ticks come after little virtual time.
    SetTimerDivisor(rig.m, 1491);
    // The loop has no end of its own. Only the Exit in the timer handler ends the program.
    for (;;) rig.m.Charge(kTestWork, 100);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(rig.m.GetVector(0x08), bios_timer);
}

// --- Far calls and machine faults -------------------------------------------------------------

TEST(FarCall, RunsTheRoutineRegisteredAtTheAddress) {
  Rig rig;
  const FarPtr a = rig.m.RegisterRoutine("double", [](Registers& r) { r.ax = static_cast<std::uint16_t>(r.ax * 2); });
  const FarPtr b = rig.m.RegisterRoutine("negate", [](Registers& r) { r.ax = static_cast<std::uint16_t>(-r.ax); });
  EXPECT_NE(a, b);
  Registers r;
  r.ax = 21;
  rig.m.CallFar(a, r);
  EXPECT_EQ(r.ax, 42);
  // One segment up is 16 bytes further on, and 16 bytes less of offset cancel that out. The linear
  // address is the same as b's, so b's routine runs.
  rig.m.CallFar(FarPtr{static_cast<std::uint16_t>(b.segment + 1), static_cast<std::uint16_t>(b.offset - 16)}, r);
  EXPECT_EQ(r.ax, static_cast<std::uint16_t>(-42)) << "another name for the same byte reaches the same routine";
  EXPECT_EQ(rig.m.RoutineName(a), "double");
}

TEST(FarCall, RoutinesInNeighbouringSegmentsNeverShareAByte) {
  Rig rig;
  std::vector<char> ran;
  const FarPtr a = rig.m.RegisterRoutine("a", [&](Registers&) { ran.push_back('a'); }, 0x2000);
  const FarPtr b = rig.m.RegisterRoutine("b", [&](Registers&) { ran.push_back('b'); }, 0x2000);
  const FarPtr c = rig.m.RegisterRoutine("c", [&](Registers&) { ran.push_back('c'); }, 0x2001);  // 2001:0100 is b's byte
  // Neighbouring segments overlap 16 bytes apart, so registering in 2001h must choose an offset
  // whose linear address differs from b's.
  EXPECT_NE(c.Linear(), b.Linear());
  Registers r;
  for (FarPtr p : {a, b, c}) rig.m.CallFar(p, r);
  EXPECT_EQ(ran, (std::vector<char>{'a', 'b', 'c'}));
}

TEST(FarCall, AnUnknownAddressIsAMachineError) {
  Rig rig;
  Registers r;
  // Outside RunProgram, the fault reaches the caller as an exception.
  EXPECT_THROW(rig.m.CallFar(FarPtr{0x1234, 0x5678}, r), machine::MachineError);
}

TEST(FarCall, AMachineFaultEndsTheRunWithItsOwnCodeAndAConsoleLine) {
  Rig rig;
  const int code = rig.pc.RunProgram([&] {
    Registers r;
    // Inside RunProgram, the same fault becomes the dedicated exit code, and the console shows the
    // address as segment:offset.
    rig.m.CallFar(FarPtr{0x1234, 0x5678}, r);
  });
  EXPECT_EQ(code, pc::Pc::kMachineFaultExitCode);
  EXPECT_TRUE(Contains(rig.pc.dos().console(), "1234:5678")) << rig.pc.dos().console();
}

TEST(FarCall, AMachineFaultDropsTheExitProceduresUnrun) {
  Rig rig;
  int ran = 0;
  EXPECT_EQ(rig.pc.RunProgram([&] {
    rig.pc.runtime().AddExitProc([&] { ++ran; });
    Registers r;
    rig.m.CallFar(FarPtr{0x1234, 0x5678}, r);
  }),
            pc::Pc::kMachineFaultExitCode);
  // A later, clean run on the same machine does not pick up the procedures that the faulted run
  // dropped.
  EXPECT_EQ(rig.pc.RunProgram([] {}), 0);
  EXPECT_EQ(ran, 0) << "not at the fault, nor at the end of a later run";
}

TEST(FarCall, AVectorPointingNowhereFaultsWhenItsInterruptComes) {
  Rig rig;
  const int code = rig.pc.RunProgram([&] {
    rig.m.SetVector(0x08, FarPtr{0x9000, 0x0000});
    // Advancing time lets the timer interrupt arrive through a vector where no routine is
    // registered.
    AdvanceSeconds(rig.m, 0.1);
  });
  EXPECT_EQ(code, pc::Pc::kMachineFaultExitCode);
  EXPECT_TRUE(Contains(rig.pc.dos().console(), "9000:0000")) << rig.pc.dos().console();
}

TEST(FarCall, MemoryOutsideTheAddressSpaceIsAMachineError) {
  Rig rig;
  // FFFF:0010 is linear 100000h, just past the first megabyte. A full 10000h bytes from there is
  // refused, while FFE0h bytes are allowed.
  EXPECT_THROW(rig.m.Span(FarPtr{0xFFFF, 0x0010}, 0x10000), machine::MachineError);
  EXPECT_NO_THROW(rig.m.Span(FarPtr{0xFFFF, 0x0010}, 0xFFE0));
}

TEST(Vectors, TheTableLivesAtTheStartOfMemoryOffsetThenSegment) {
  Rig rig;
  rig.m.SetVector(0x09, FarPtr{0x1234, 0x5678});
  // Vector 9 is at 9 * 4 = 24h: its offset word comes first and its segment word at 26h.
  EXPECT_EQ(rig.m.memory().Read16(0x24), 0x5678);
  EXPECT_EQ(rig.m.memory().Read16(0x26), 0x1234);
  // Writing the table in memory changes what GetVector returns, so the vectors are read from
  // memory each time.
  rig.m.memory().Write16(0x24, 0x0100);
  EXPECT_EQ(rig.m.GetVector(0x09), (FarPtr{0x1234, 0x0100}));
}

TEST(Vectors, BootPointsTimerAndKeyboardAtTheBios) {
  Rig rig;
  EXPECT_EQ(rig.m.GetVector(0x08), rig.pc.bios().timer_handler());
  EXPECT_EQ(rig.m.GetVector(0x09), rig.pc.bios().keyboard_handler());
  // The BIOS data area word at 463h holds the CRT controller's port, and 3D4h is the colour
  // adapter's.
  EXPECT_EQ(rig.m.memory().Read16(0x463), 0x3D4);
}

}  // namespace
}  // namespace moonpost::pc_test
