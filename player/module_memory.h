// Module memory: one allocation call that serves a request from the heap when it fits and
// otherwise from an upper memory block of the XMS driver, and one call that frees all module
// and output memory.
#pragma once

#include <array>
#include <cstdint>

#include "machine/machine.h"

namespace moonpost::player {

struct Player;

struct ModuleMemory {
  machine::FarPtr XmsEntry{};                 // null when no driver is present
  std::array<std::uint16_t, 51> UmbTable{};   // entries 1..50 used
  std::uint16_t UmbCount = 0;
};

// Run once at program start: looks for the XMS driver.
void InitialiseXms(Player& player);
bool XmsPresent(Player& player);
std::uint16_t XmsRequestUmb(Player& player, std::uint16_t& paragraphs);
bool XmsReleaseUmb(Player& player, std::uint16_t segment);
bool XmsReleaseAllUmbs(Player& player);
// Never returns a null pointer: when the request cannot be served the program ends.
machine::FarPtr ModuleAlloc(Player& player, std::uint16_t size);
void ModuleFree(Player& player, machine::FarPtr block, std::uint16_t size);
void FreeModuleMemory(Player& player);

}  // namespace moonpost::player
