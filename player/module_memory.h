// Module memory: one allocation call that serves a request from the heap when it fits and
// otherwise from an upper memory block of the XMS driver, and one call that frees all module
// and output memory.
//
// XMS driver calls: INT 2Fh AX=4300h (AL=80h: a driver is present), AX=4310h (its entry point
// in ES:BX); far calls to the entry with AH=10h (request an upper memory block of DX
// paragraphs: AX=1, BX=segment, DX=size; or AX=0, BL=error, DX=largest available) and AH=11h
// (release the block at segment DX: AL=1 on success).
#pragma once

#include <array>
#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::player {

struct Player;

inline constexpr std::uint16_t kUmbTableEntries = 50;

struct ModuleMemory {
  machine::FarPtr XmsEntry{};                                // null when no driver is present
  std::array<std::uint16_t, kUmbTableEntries + 1> UmbTable{};  // entries 1..50 used; 0 unused
  std::uint16_t UmbCount = 0;                                // entries 1..UmbCount are valid
};

// Run once at program start: looks for the XMS driver.
void InitialiseXms(Player& player);
bool XmsPresent(Player& player);
// Segment of a new upper memory block, or 0. `paragraphs` receives the driver's size answer
// (the size granted, or after a failure the largest block available).
std::uint16_t XmsRequestUmb(Player& player, std::uint16_t& paragraphs);
bool XmsReleaseUmb(Player& player, std::uint16_t segment);
bool XmsReleaseAllUmbs(Player& player);
// The exit code of a program that ModuleAlloc ended for want of memory.
inline constexpr int kModuleMemoryExitCode = 1;
// Never returns a null pointer: when the request cannot be served the program ends
// (kModuleMemoryExitCode).
machine::FarPtr ModuleAlloc(Player& player, std::uint16_t size);
// A pointer at segment A000h or above releases every upper memory block, not only its own.
void ModuleFree(Player& player, machine::FarPtr block, std::uint16_t size);
void FreeModuleMemory(Player& player);

}  // namespace moonpost::player
