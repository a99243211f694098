// Module memory: heap first, upper memory through the XMS driver next, the program's end with
// its message when neither serves; and the release of everything in one call.
#include <gtest/gtest.h>

#include <string>

#include "pc/dos.h"
#include "machine/machine_rig.h"
#include "player/player.h"

namespace moonpost::player {
namespace {

using machine::FarPtr;
using pc::XmsSettings;
using machine_test::Rig;

// The console must hold exactly this text, carriage return and line feed included, since each
// failure test compares the whole console with it.
constexpr char kOutOfMemory[] = "An error occured: not enough memory to load the module.\r\n";

// Starts from the rig's usual settings and changes only the heap size and the XMS settings; a
// default XmsSettings has a driver present with 64 KiB of upper memory, as the tests below rely
// on.
pc::PcSettings Memory(std::uint32_t heap_bytes, XmsSettings xms = {}) {
  pc::PcSettings s = machine_test::RigSettings({});
  s.heap_bytes = heap_bytes;
  s.xms = xms;
  return s;
}

// The constructor runs InitialiseXms, so each test starts with the driver's entry already looked
// up. The references are bound from `rig`, which is declared first and so is built first.
struct MemoryRig {
  explicit MemoryRig(std::uint32_t heap_bytes, XmsSettings xms = {})
      : rig(Memory(heap_bytes, xms)), pc(rig.pc), m(rig.m), player(rig.pc.program()) {
    InitialiseXms(player);
  }
  Rig rig;
  pc::Pc& pc;
  machine::Machine& m;
  Player player;
};

// Heap blocks lie below segment A000h and the driver hands out upper blocks from D000h, so the
// segment alone tells where a request was served.
bool InUpperMemory(FarPtr p) { return p.segment >= 0xA000; }

TEST(Xms, InitialisationFindsTheDriversEntryOrNone) {
  MemoryRig with(64 * 1024);
  EXPECT_TRUE(XmsPresent(with.player));
  EXPECT_EQ(with.player.memory.XmsEntry, with.pc.xms().entry());
  EXPECT_EQ(with.player.memory.UmbCount, 0);

  XmsSettings none;
  none.present = false;
  MemoryRig without(64 * 1024, none);
  EXPECT_FALSE(XmsPresent(without.player));
  EXPECT_TRUE(without.player.memory.XmsEntry.IsNull());
  std::uint16_t paragraphs = 7;
  EXPECT_EQ(XmsRequestUmb(without.player, paragraphs), 0);
  EXPECT_EQ(paragraphs, 7);  // untouched without a driver
  EXPECT_FALSE(XmsReleaseUmb(without.player, 0xD000));
}

// Each case gets a fresh rig, so an earlier allocation cannot shrink the heap before the next case
// is tried.
TEST(ModuleAlloc, TheHeapServesOnlyRequestsSmallerThanItsLargestFreeBlock) {
  MemoryRig r(40 * 1024);
  const std::uint32_t largest = r.pc.heap().MaxAvail();
  ASSERT_EQ(largest, 40u * 1024);
  struct Case {
    std::uint32_t size;
    bool upper;
  };
  // The boundary is strict: a request equal to the largest free block already goes to upper
  // memory, while one byte less stays on the heap.
  const Case cases[] = {{largest - 8, false}, {largest - 1, false}, {largest, true}, {largest + 1, true}};
  for (const Case& c : cases) {
    MemoryRig fresh(40 * 1024);
    const FarPtr p = ModuleAlloc(fresh.player, static_cast<std::uint16_t>(c.size));
    EXPECT_EQ(InUpperMemory(p), c.upper) << c.size;
    if (c.upper) {
      EXPECT_EQ(p, (FarPtr{0xD000, 0}));
      EXPECT_EQ(fresh.player.memory.UmbCount, 1);
      EXPECT_EQ(fresh.player.memory.UmbTable[1], 0xD000);
      EXPECT_EQ(fresh.pc.heap().MaxAvail(), largest);  // the heap was not touched
    }
  }
}

TEST(ModuleAlloc, AsksTheDriverForSizeOver16PlusOneParagraphs) {
  struct Case {
    std::uint16_t size;
    std::uint16_t paragraphs;
  };
  // The paragraph count is size / 16 + 1, even for exact multiples: 15 gives 0 + 1 = 1, 16 gives 1
  // + 1 = 2, and 65535 gives 4095 + 1 = 4096.
  const Case cases[] = {{8, 1}, {15, 1}, {16, 2}, {31, 2}, {32, 3}, {33, 3}, {65535, 4096}};
  for (const Case& c : cases) {
    XmsSettings xms;
    xms.umb_bytes = 128 * 1024;
    MemoryRig r(8, xms);  // a heap of 8 bytes: everything goes to upper memory
    const FarPtr p = ModuleAlloc(r.player, c.size);
    EXPECT_EQ(p, (FarPtr{0xD000, 0})) << c.size;
    // 128 KiB is 2000h paragraphs, and the driver's largest free block shrinks by exactly the
    // paragraphs requested.
    EXPECT_EQ(r.pc.xms().LargestFreeParagraphs(), 0x2000 - c.paragraphs) << c.size;
  }
}

TEST(ModuleAlloc, WhenNothingCanServeTheRequestTheProgramEndsWithItsMessage) {
  struct Case {
    const char* what;
    bool driver;
    std::uint32_t umb_bytes;
  };
  // A heap of 16 KiB cannot hold 30000 bytes. The third case has a driver, but its 16 KiB (400h
  // paragraphs) is smaller than the 1876 paragraphs requested.
  const Case cases[] = {{"no upper memory", true, 0}, {"no driver", false, 64 * 1024}, {"too little", true, 16 * 1024}};
  for (const Case& c : cases) {
    XmsSettings xms;
    xms.present = c.driver;
    xms.umb_bytes = c.umb_bytes;
    MemoryRig r(16 * 1024, xms);
    bool returned = false;
    // The program ends inside ModuleAlloc, so the lambda never reaches its last line and
    // `returned` stays false.
    const int exit_code = r.pc.RunProgram([&] {
      // Video mode 13h is set first, so that the BIOS mode byte at 449h can show the failure path
      // going back to text mode 3 before it prints.
      machine::Registers mode13;
      mode13.ax = 0x0013;
      r.m.Int(0x10, mode13);
      ModuleAlloc(r.player, 30000);
      returned = true;
    });
    EXPECT_EQ(exit_code, 1) << c.what;
    EXPECT_FALSE(returned) << c.what;
    EXPECT_EQ(r.pc.dos().console(), kOutOfMemory) << c.what;
    EXPECT_EQ(r.m.memory().Read8(0x449), 0x03) << c.what;  // text mode first
  }
}

// The first 40000 bytes come from upper memory because the heap is too small. The 8000 bytes come
// from the heap. The last request fits neither place, and the checks show the exit path freeing
// both blocks recorded in InstrumentInfo.
TEST(ModuleAlloc, TheFailurePathReleasesWhatWasAlreadyTaken) {
  MemoryRig r(16 * 1024);  // 64 KiB of upper memory
  const int exit_code = r.pc.RunProgram([&] {
    r.player.module.InstrumentInfo[1].Data = ModuleAlloc(r.player, 40000);
    r.player.module.InstrumentInfo[1].Length = 40000;
    r.player.module.InstrumentInfo[2].Data = ModuleAlloc(r.player, 8000);  // from the heap
    r.player.module.InstrumentInfo[2].Length = 8000;
    ModuleAlloc(r.player, 40000);  // 24 KiB of upper memory are left
  });
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(r.pc.dos().console(), kOutOfMemory);
  EXPECT_EQ(r.pc.xms().blocks_in_use(), 0u);
  EXPECT_EQ(r.pc.heap().MaxAvail(), 16u * 1024);
}

// Both blocks are upper blocks, so freeing one releases every block in UmbTable, with one driver
// call per block. Once UmbCount is 0, later releases make no call.
TEST(ModuleFree, OneUpperBlockReleasesThemAllAndASecondReleaseCallsNoDriver) {
  MemoryRig r(8);
  const FarPtr a = ModuleAlloc(r.player, 2048);
  const FarPtr b = ModuleAlloc(r.player, 2048);
  ASSERT_TRUE(InUpperMemory(a) && InUpperMemory(b));
  ASSERT_EQ(r.pc.xms().blocks_in_use(), 2u);
  const std::uint64_t calls = r.pc.xms().entry_calls();
  ModuleFree(r.player, a, 2048);
  EXPECT_EQ(r.pc.xms().blocks_in_use(), 0u);
  EXPECT_EQ(r.player.memory.UmbCount, 0);
  EXPECT_EQ(r.pc.xms().entry_calls(), calls + 2);
  ModuleFree(r.player, b, 2048);
  EXPECT_EQ(r.pc.xms().entry_calls(), calls + 2);
  EXPECT_TRUE(XmsReleaseUmb(r.player, 0xD000));  // UmbCount 0: true, no call
  EXPECT_EQ(r.pc.xms().entry_calls(), calls + 2);
}

TEST(ModuleFree, AHeapBlockGoesBackToTheHeap) {
  MemoryRig r(16 * 1024);
  const FarPtr p = ModuleAlloc(r.player, 1000);
  ASSERT_FALSE(InUpperMemory(p));
  ModuleFree(r.player, p, 1000);
  EXPECT_EQ(r.pc.heap().MaxAvail(), 16u * 1024);
}

// The first block takes 4 paragraphs, so the second one starts at D004h. Replacing its table entry
// with D002h makes that release fail, so D004h stays in use.
TEST(XmsReleaseAllUmbs, ReportsAFailedReleaseAndEmptiesTheTableAllTheSame) {
  MemoryRig r(8);
  std::uint16_t paragraphs = 4;
  const std::uint16_t first = XmsRequestUmb(r.player, paragraphs);
  ASSERT_EQ(first, 0xD000);
  EXPECT_EQ(paragraphs, 4);
  paragraphs = 4;
  ASSERT_EQ(XmsRequestUmb(r.player, paragraphs), 0xD004);
  r.player.memory.UmbTable[2] = 0xD002;  // not a block the driver handed out
  EXPECT_FALSE(XmsReleaseAllUmbs(r.player));
  EXPECT_EQ(r.player.memory.UmbCount, 0);
  EXPECT_EQ(r.player.memory.UmbTable[1], 0xD000);  // entries keep their old values
  EXPECT_EQ(r.pc.xms().blocks_in_use(), 1u);
}

// The default 64 KiB is 1000h paragraphs. A failed request writes the largest free size back
// through `paragraphs`.
TEST(XmsRequestUmb, AFailedRequestGivesTheLargestFreeSize) {
  MemoryRig r(8);
  std::uint16_t paragraphs = 0x2000;
  EXPECT_EQ(XmsRequestUmb(r.player, paragraphs), 0);
  EXPECT_EQ(paragraphs, 0x1000);
  EXPECT_EQ(r.player.memory.UmbCount, 0);
}

// UmbTable has 50 entries: a 51st block goes straight back and the request fails like one for
// which no upper memory is left.
TEST(XmsRequestUmb, AFiftyFirstBlockIsGivenBackAtOnce) {
  // A heap of 8 bytes sends every request to the driver. Each 1-paragraph block takes one UmbTable
  // slot.
  MemoryRig r(8);
  for (int i = 1; i <= 50; ++i) {
    std::uint16_t paragraphs = 1;
    ASSERT_NE(XmsRequestUmb(r.player, paragraphs), 0) << i;
  }
  EXPECT_EQ(r.player.memory.UmbCount, 50);
  const std::uint16_t last = r.player.memory.UmbTable[50];
  std::uint16_t paragraphs = 1;
  EXPECT_EQ(XmsRequestUmb(r.player, paragraphs), 0);
  EXPECT_EQ(paragraphs, 0);
  EXPECT_EQ(r.player.memory.UmbCount, 50);
  EXPECT_EQ(r.player.memory.UmbTable[50], last);
  EXPECT_EQ(r.pc.xms().blocks_in_use(), 50u);

  // ModuleAlloc then takes its out-of-memory path, and everything is released.
  const int exit_code = r.pc.RunProgram([&] { ModuleAlloc(r.player, 100); });
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(r.pc.xms().blocks_in_use(), 0u);
}

// Sets up every kind of block that FreeModuleMemory releases: the runtime's header, the filler and
// the buffers, pattern pairs, and samples both on the heap and in upper memory.
TEST(FreeModuleMemory, ReturnsBuffersFillerPatternsSamplesAndHeaderAndReleasesUpperMemory) {
  MemoryRig r(80 * 1024);
  // Taken before any allocation, so getting this value back at the end shows that every heap block
  // was returned and merged.
  const std::uint32_t heap_free = r.pc.heap().MaxAvail();
  const int exit_code = r.pc.RunProgram([&] {
    Module& mod = r.player.module;
    OutputState& out = r.player.output;
    mod.HeaderBuffer = r.pc.runtime().GetMem(kHeaderBufferBytes);
    out.FillerBlock = r.pc.runtime().GetMem(100);
    out.FillerSize = 100;
    out.BufferA.block = r.pc.runtime().GetMem(BufferAllocSize);
    out.BufferB.block = r.pc.runtime().GetMem(BufferAllocSize);
    mod.Patterns[0] = ModuleAlloc(r.player, kPatternPairBytes);
    mod.Patterns[1] = mod.Patterns[0] + kPatternBytes;
    mod.Patterns[2] = ModuleAlloc(r.player, kPatternPairBytes);
    mod.Patterns[3] = mod.Patterns[2] + kPatternBytes;
    mod.InstrumentInfo[1] = InstrumentInfo{8000, 64, 0, 0, 0, ModuleAlloc(r.player, 8000)};
    mod.InstrumentInfo[5] = InstrumentInfo{20000, 64, 0, 0, 0, ModuleAlloc(r.player, 20000)};
    mod.InstrumentInfo[31] = InstrumentInfo{9000, 64, 0, 0, 0, ModuleAlloc(r.player, 9000)};
    ASSERT_TRUE(InUpperMemory(mod.InstrumentInfo[5].Data));
    ASSERT_TRUE(InUpperMemory(mod.InstrumentInfo[31].Data));
    ASSERT_FALSE(InUpperMemory(mod.InstrumentInfo[1].Data));
    FreeModuleMemory(r.player);
  });
  EXPECT_EQ(exit_code, 0);  // a wrong release would have ended it with the runtime's error
  EXPECT_EQ(r.pc.dos().console(), "");
  EXPECT_EQ(r.pc.heap().MaxAvail(), heap_free);
  EXPECT_EQ(r.pc.xms().blocks_in_use(), 0u);
}

// With every pointer null and UmbCount 0, the call frees nothing and the program ends normally.
TEST(FreeModuleMemory, WithNothingLoadedReleasesNothing) {
  MemoryRig r(16 * 1024);
  const int exit_code = r.pc.RunProgram([&] { FreeModuleMemory(r.player); });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(r.pc.heap().MaxAvail(), 16u * 1024);
}

}  // namespace
}  // namespace moonpost::player
