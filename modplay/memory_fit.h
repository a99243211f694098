// How much of the virtual PC's memory a module takes once the intro's player has loaded it, and
// the one line that says so when a module is too large.
//
// The player keeps each sample in the heap while it fits there and asks the XMS driver for
// upper memory only when it does not; its two 30,000-byte sound buffers come last, from the
// heap alone, and must start just past a 64 KB page boundary (the DMA controller cannot cross
// one). The heap ends at A000:0000, a page boundary, so the buffers need the whole last page
// of conventional memory: a module fits when its header buffer, samples and patterns end below
// 9000:0000. By the same reasoning upper memory never helps: a sample goes there only when the
// heap's free end is smaller than that sample (at most 64 KB), and then the buffers no longer fit.
#pragma once

#include <cstdint>
#include <string>

#include "pc/pc.h"
#include "modplay/module_check.h"

namespace moonpost::modplay {

// Bytes of heap the loader takes for the module: its header buffer, each sample (at most
// 65,534 bytes are kept) and each pair of patterns, in the heap's 8-byte granules.
std::uint64_t ModuleHeapBytes(const ModuleHeader& header);

// The most `ModuleHeapBytes` that leaves the sound buffers their room on a PC with `settings`.
std::uint64_t ModuleHeapCapacity(const pc::PcSettings& settings);

// "its samples take 560 KB and its patterns 8 KB, but ..." (without the file name).
std::string TooLargeReason(const ModuleHeader& header, const pc::PcSettings& settings);

// Why a player that ended the program did so, in the user's terms when it was memory
// (TooLargeReason), else "the player stopped: " and its own message.
std::string PlayerStoppedReason(bool out_of_memory, const std::string& player_message, const ModuleHeader& header,
                                const pc::PcSettings& settings);

}  // namespace moonpost::modplay
