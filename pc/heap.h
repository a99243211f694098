// The program's heap, in conventional memory just below video memory, as a classic DOS
// language runtime keeps it.
//
// Blocks are handed out first-fit from low addresses, one after another, in multiples of 8
// bytes; every pointer handed out is normalised (offset below 16), which DMA page arithmetic
// relies on. `MaxAvail` is the largest block that can still be had, `MemAvail` the total.
// A request that cannot be served is not an error of the heap: the caller (the machine's
// `GetMem`) turns it into the runtime's fatal "heap overflow" end of the program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "pc/types.h"

namespace moonpost::pc {

inline constexpr std::uint32_t kMaxHeapBytes = 576 * 1024;  // conventional memory left below A000h

class Heap {
 public:
  static constexpr std::uint32_t kGranuleBytes = 8;

  // The heap spans linear [start, end).
  Heap(std::uint32_t start, std::uint32_t end);

  std::optional<FarPtr> Allocate(std::uint32_t bytes);
  // Returns false when [p, p + bytes) is not an allocated block (or part of one).
  bool Release(FarPtr p, std::uint32_t bytes);
  std::uint32_t MaxAvail() const;
  std::uint32_t MemAvail() const;
  std::uint32_t start() const { return start_; }
  std::uint32_t end() const { return end_; }

  // Bytes rounded up to whole granules, in 64 bits: a request near 4 GiB must not wrap to 0.
  static std::uint64_t Rounded(std::uint64_t bytes) {
    return (bytes + kGranuleBytes - 1) / kGranuleBytes * kGranuleBytes;
  }

 private:
  std::uint32_t start_, end_;
  std::map<std::uint32_t, std::uint32_t> free_;  // linear start -> size, no two adjacent
};

}  // namespace moonpost::pc
