/*
 * Carves a fixed range of upper memory into blocks that DOS programs request and release through a
 * far-call entry point, which they find through INT 2Fh. The constructor checks the settings,
 * places the range and seeds `free_` with it as one block. Install registers the entry point and
 * hooks the multiplex vector, passing on calls it does not answer. Entry dispatches on AH to
 * RequestUmb and ReleaseUmb, which move ranges between `free_` and `used_`, both keyed by start
 * segment.
 */
#include "pc/xms.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "machine/machine.h"

namespace moonpost::pc {

using machine::Work;

XmsDriver::XmsDriver(Machine& machine, XmsSettings settings) : machine_(machine), settings_(settings) {
  if (settings_.umb_bytes > kMaxUmbBytes || settings_.umb_bytes % 16 != 0) {
    throw MachineError(fmt::format("upper memory of {} bytes: it must be a multiple of 16 and at most {} bytes",
                                   settings_.umb_bytes, kMaxUmbBytes));
  }
  // 192 KiB is 12288 paragraphs, so the count fits 16 bits.
  total_paragraphs_ = static_cast<std::uint16_t>(settings_.umb_bytes / 16);
  // Summed in 32 bits so the test cannot wrap. 64 KiB (1000h paragraphs) gives D000h+1000h = E000h
  // and starts at D000h; 160 KiB (2800h) overruns F000h, so it starts at F000h-2800h = C800h.
  const bool fits_from_preferred = std::uint32_t{kPreferredStart} + total_paragraphs_ <= kUpperMemoryEnd;
  first_segment_ = fits_from_preferred ? kPreferredStart : static_cast<std::uint16_t>(kUpperMemoryEnd - total_paragraphs_);
  // With no upper memory `free_` stays empty, so every request answers B1h.
  if (total_paragraphs_ > 0) free_[first_segment_] = total_paragraphs_;
}

void XmsDriver::Install() {
  // A second install would save this driver's own handler as the previous one and chain calls to
  // itself.
  if (installed()) return;
  entry_ = machine_.RegisterRoutine("XMS driver entry", [this](Registers& r) { Entry(r); }, kDriverSegment);
  previous_multiplex_ = machine_.GetVector(kMultiplexVector);
  machine_.SetVector(kMultiplexVector, machine_.RegisterRoutine(
                                           "XMS driver INT 2Fh", [this](Registers& r) { Multiplex(r); },
                                           kDriverSegment));
}

void XmsDriver::Multiplex(Registers& r) {
  if (r.ax == kInstallationCheck) {
    r.set_al(kInstalled);
  } else if (r.ax == kGetEntryPoint) {
    r.es = entry_.segment;
    r.bx = entry_.offset;
  } else {
    machine_.CallFar(previous_multiplex_, r);  // not ours: the previous handler answers
  }
}

void XmsDriver::Entry(Registers& r) {
  ++entry_calls_;
  switch (r.ah()) {
    case kRequestUmb: RequestUmb(r); break;
    case kReleaseUmb: ReleaseUmb(r); break;
    default:
      r.ax = 0;
      r.set_bl(kErrorNotImplemented);
      break;
  }
}

std::uint16_t XmsDriver::LargestFreeParagraphs() const {
  std::uint16_t largest = 0;
  for (const auto& [segment, paragraphs] : free_) largest = std::max(largest, paragraphs);
  return largest;
}

// The map is ordered by segment, so the first block that is large enough is the lowest one. For
// example, a request of 100h from {D000h: 1000h} hands out D000h and leaves {D100h: 0F00h}.
void XmsDriver::RequestUmb(Registers& r) {
  const std::uint16_t wanted = r.dx;
  if (wanted > 0) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < wanted) continue;
      const std::uint16_t segment = it->first;
      const auto rest = static_cast<std::uint16_t>(it->second - wanted);
      // The segment and the remainder are read before the erase invalidates `it`.
      free_.erase(it);
      if (rest > 0) free_[static_cast<std::uint16_t>(segment + wanted)] = rest;
      used_[segment] = wanted;
      r.ax = 1;
      r.bx = segment;
      r.dx = wanted;
      return;
    }
  }
  // Reached on a zero request, and when no free block is large enough.
  const std::uint16_t largest = LargestFreeParagraphs();
  r.ax = 0;
  r.set_bl(largest == 0 ? kErrorNoUmbAvailable : kErrorSmallerUmbAvailable);
  r.dx = largest;
}

void XmsDriver::ReleaseUmb(Registers& r) {
  // Only the exact start segment of a handed-out block matches; a segment inside a block is
  // refused.
  auto used = used_.find(r.dx);
  if (used == used_.end()) {
    r.ax = 0;
    r.set_bl(kErrorInvalidUmbSegment);
    return;
  }
  auto [it, inserted] = free_.emplace(used->first, used->second);
  used_.erase(used);
  auto after = std::next(it);
  // A released D000h:100h merges with a free block at D100h. The block after is merged first, so
  // `it` is still valid for the check against the block before. This keeps any two free blocks
  // from touching.
  if (after != free_.end() && it->first + it->second == after->first) {
    it->second = static_cast<std::uint16_t>(it->second + after->second);
    free_.erase(after);
  }
  if (it != free_.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second == it->first) {
      before->second = static_cast<std::uint16_t>(before->second + it->second);
      free_.erase(it);
    }
  }
  r.ax = 1;
}

}  // namespace moonpost::pc
