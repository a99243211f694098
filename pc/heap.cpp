/*
 * Free space is a map from linear start to size. Allocate takes the lowest-addressed block that is
 * big enough and keeps its remainder free. Release checks the block, inserts it and merges it with
 * touching neighbours, so no two free blocks touch. MaxAvail and MemAvail scan the map.
 */
#include "pc/heap.h"

#include <algorithm>
#include <iterator>

namespace moonpost::pc {

// The start is rounded up to a granule (10003h becomes 10008h); when end is not above it, nothing
// is free and every Allocate fails.
Heap::Heap(std::uint32_t start, std::uint32_t end) : start_(static_cast<std::uint32_t>(Rounded(start))), end_(end) {
  if (end_ > start_) free_[start_] = end_ - start_;
}

std::optional<FarPtr> Heap::Allocate(std::uint32_t bytes) {
  // Zero bytes still take one granule; 13 bytes take 16.
  const std::uint64_t need = Rounded(bytes == 0 ? 1 : bytes);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    const std::uint32_t at = it->first;
    const auto rest = static_cast<std::uint32_t>(it->second - need);
    free_.erase(it);
    // A 64-byte block at 9000h serving 16 bytes leaves 48 free at 9010h.
    if (rest > 0) free_[static_cast<std::uint32_t>(at + need)] = rest;
    return FarPtr::FromLinear(at);
  }
  return std::nullopt;
}

bool Heap::Release(FarPtr p, std::uint32_t bytes) {
  const std::uint32_t at = p.Linear();
  const std::uint64_t rounded = Rounded(bytes == 0 ? 1 : bytes);
  if (at < start_ || at >= end_ || at % kGranuleBytes != 0 || rounded > end_ - at) return false;
  const auto size = static_cast<std::uint32_t>(rounded);
  // The block must not overlap anything that is already free.
  auto next = free_.lower_bound(at);
  // Releasing a block twice fails here or below, as it overlaps itself already free.
  if (next != free_.end() && next->first < at + size) return false;
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second > at) return false;
  }
  auto [it, inserted] = free_.emplace(at, size);
  // Merge with the neighbours.
  auto after = std::next(it);
  if (after != free_.end() && it->first + it->second == after->first) {
    it->second += after->second;
    free_.erase(after);
  }
  if (it != free_.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second == it->first) {
      before->second += it->second;
      free_.erase(it);
    }
  }
  return true;
}

std::uint32_t Heap::MaxAvail() const {
  std::uint32_t best = 0;
  for (const auto& [at, size] : free_) best = std::max(best, size);
  return best;
}

std::uint32_t Heap::MemAvail() const {
  std::uint32_t total = 0;
  for (const auto& [at, size] : free_) total += size;
  return total;
}

}  // namespace moonpost::pc
