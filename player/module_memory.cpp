#include "player/module_memory.h"

#include "player/player.h"

namespace moonpost::player {

namespace {

constexpr std::uint8_t kMultiplexVector = 0x2F;
constexpr std::uint16_t kXmsInstallationCheck = 0x4300;
constexpr std::uint8_t kXmsInstalled = 0x80;
constexpr std::uint16_t kXmsGetEntry = 0x4310;
constexpr std::uint8_t kXmsRequestUmb = 0x10;
constexpr std::uint8_t kXmsReleaseUmb = 0x11;

constexpr std::uint8_t kVideoVector = 0x10;
constexpr std::uint16_t kSetTextMode = 0x0003;

// Segments from here up are upper memory; lower ones are heap blocks.
constexpr std::uint16_t kUpperMemorySegment = 0xA000;

// A far call to the driver. The caller's registers stay as they were (the call saves and
// restores them); only AX, BX and DX of the answer are kept.
machine::Registers CallXms(Player& player, std::uint8_t function, std::uint16_t dx) {
  machine::Registers r;
  r.set_ah(function);
  r.dx = dx;
  player.pc.CallFar(player.memory.XmsEntry, r);
  machine::Registers answer;
  answer.ax = r.ax;
  answer.bx = r.bx;
  answer.dx = r.dx;
  return answer;
}

}  // namespace

bool XmsPresent(Player& player) {
  machine::Registers r;
  r.ax = kXmsInstallationCheck;
  player.pc.Int(kMultiplexVector, r);
  return r.al() == kXmsInstalled;
}

void InitialiseXms(Player& player) {
  ModuleMemory& mem = player.memory;
  if (XmsPresent(player)) {
    machine::Registers r;
    r.ax = kXmsGetEntry;
    player.pc.Int(kMultiplexVector, r);
    mem.XmsEntry = machine::FarPtr{r.es, r.bx};
    mem.UmbTable.fill(0);
    mem.UmbCount = 0;
  } else {
    mem.XmsEntry = machine::FarPtr{};
  }
}

std::uint16_t XmsRequestUmb(Player& player, std::uint16_t& paragraphs) {
  ModuleMemory& mem = player.memory;
  if (mem.XmsEntry.IsNull()) return 0;
  const machine::Registers answer = CallXms(player, kXmsRequestUmb, paragraphs);
  std::uint16_t result = 0;
  if (answer.ax != 0) {
    if (mem.UmbCount < kUmbTableEntries) {
      ++mem.UmbCount;
      mem.UmbTable[mem.UmbCount] = answer.bx;
      result = answer.bx;
    } else {
      // Mended: the table has no room for a 51st block and the design writes past its end.
      // The block goes straight back to the driver and the request fails as if no upper
      // memory were left (size answer 0), so the caller takes its out-of-memory path.
      CallXms(player, kXmsReleaseUmb, answer.bx);
      paragraphs = 0;
      return 0;
    }
  }
  paragraphs = answer.dx;
  return result;
}

bool XmsReleaseUmb(Player& player, std::uint16_t segment) {
  ModuleMemory& mem = player.memory;
  if (mem.XmsEntry.IsNull()) return false;
  if (mem.UmbCount == 0) return true;
  const machine::Registers answer = CallXms(player, kXmsReleaseUmb, segment);
  return answer.al() == 1;
}

bool XmsReleaseAllUmbs(Player& player) {
  ModuleMemory& mem = player.memory;
  bool result = true;
  for (std::uint16_t i = 1; i <= mem.UmbCount; ++i) {
    if (!XmsReleaseUmb(player, mem.UmbTable[i])) result = false;
  }
  mem.UmbCount = 0;  // the entries keep their old values
  return result;
}

machine::FarPtr ModuleAlloc(Player& player, std::uint16_t size) {
  pc::ProgramPc& m = player.pc;
  m.Charge(machine::Work::kServiceCall);  // the runtime's largest-free-block query
  // No reserve is held back: a request as large as the largest free block goes elsewhere.
  if (std::uint32_t{size} < m.MaxAvail()) return m.GetMem(size);

  // Quirk: a multiple of 16 asks for one paragraph more than it needs.
  auto paragraphs = static_cast<std::uint16_t>(size / 16 + 1);
  const std::uint16_t segment = XmsRequestUmb(player, paragraphs);
  if (segment != 0 && std::uint32_t{paragraphs} * 16 >= size) return machine::FarPtr{segment, 0};

  // A granted block that is too small stays in UmbTable; FreeModuleMemory releases it.
  FreeModuleMemory(player);
  machine::Registers r;
  r.ax = kSetTextMode;
  m.Int(kVideoVector, r);
  m.dos().WriteLine("An error occured: not enough memory to load the module.");
  m.Exit(kModuleMemoryExitCode);
}

void ModuleFree(Player& player, machine::FarPtr block, std::uint16_t size) {
  if (block.segment >= kUpperMemorySegment) {
    XmsReleaseAllUmbs(player);  // every upper memory block goes, not only this one
  } else {
    player.pc.FreeMem(block, size);
  }
}

void FreeModuleMemory(Player& player) {
  pc::ProgramPc& m = player.pc;
  OutputState& out = player.output;
  if (!out.BufferB.block.IsNull()) m.FreeMem(out.BufferB.block, BufferAllocSize);
  if (!out.BufferA.block.IsNull()) {
    m.FreeMem(out.BufferA.block, BufferAllocSize);
    m.FreeMem(out.FillerBlock, out.FillerSize);
  }
  XmsReleaseAllUmbs(player);
  Module& module = player.module;
  for (int pattern = kOrderPositions - 1; pattern >= 0; --pattern) {
    // An odd pattern points into the block of the even one before it and owns nothing.
    const machine::FarPtr block = module.Patterns[static_cast<std::size_t>(pattern)];
    if (!block.IsNull() && pattern % 2 == 0) ModuleFree(player, block, kPatternPairBytes);
  }
  for (int instrument = kMaxInstruments; instrument >= 1; --instrument) {
    const InstrumentInfo& info = module.InstrumentInfo[static_cast<std::size_t>(instrument)];
    if (!info.Data.IsNull()) ModuleFree(player, info.Data, info.Length);
  }
  // Mended: the header buffer is returned only when the loader took it; releasing a pointer
  // that was never handed out would end the program with the runtime's pointer error instead
  // of the message of the caller's failure path.
  if (!module.HeaderBuffer.IsNull()) m.FreeMem(module.HeaderBuffer, kHeaderBufferBytes);
  // The pointers are left as they are: callers free a loaded module once, or end the program.
}

}  // namespace moonpost::player
