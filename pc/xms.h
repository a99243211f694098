// An XMS driver (the DOS extended memory interface), as far as DOS programs reach upper memory
// through it.
//
// Interrupt: 2Fh (multiplex), hooked at boot after the BIOS: AX=4300h answers AL=80h (a driver
//   is installed); AX=4310h answers the driver's entry point in ES:BX; every other call goes on
//   to the previous owner of the vector.
// Entry point (a far call with the function in AH):
//   10h request an upper memory block of DX paragraphs: AX=1, BX=segment, DX=paragraphs
//       granted (exactly the request); or AX=0 with BL=B0h (only a smaller block is free) or
//       B1h (no upper memory is free) and DX=the largest free block in paragraphs.
//       A request of 0 paragraphs is refused like a too-large one (B0h, or B1h when none is free).
//   11h release the upper memory block at segment DX: AX=1; or AX=0, BL=B2h when DX is not the
//       segment of a block handed out.
//   any other function: AX=0, BL=80h (not implemented).
// Upper memory: `umb_bytes` (a multiple of 16, at most 192 KiB) between C000h and EFFFh. It
//   starts at D000h when it fits below F000h from there (up to 128 KiB), otherwise it ends at
//   EFFFh. Blocks are handed out first-fit from low segments and merged again when released.
// Not modelled: extended memory blocks, the HMA, A20 control, the driver's version query (00h
//   is "not implemented" here), UMB resizing (12h).
#pragma once

#include <cstdint>
#include <map>

#include "pc/types.h"

namespace moonpost::pc {

struct XmsSettings {
  bool present = true;
  std::uint32_t umb_bytes = 64 * 1024;  // 0: a driver without upper memory
  friend bool operator==(const XmsSettings&, const XmsSettings&) = default;
};

class XmsDriver {
 public:
  static constexpr std::uint8_t kMultiplexVector = 0x2F;
  static constexpr std::uint16_t kInstallationCheck = 0x4300;
  static constexpr std::uint8_t kInstalled = 0x80;
  static constexpr std::uint16_t kGetEntryPoint = 0x4310;
  static constexpr std::uint8_t kRequestUmb = 0x10;
  static constexpr std::uint8_t kReleaseUmb = 0x11;
  static constexpr std::uint8_t kErrorNotImplemented = 0x80;
  static constexpr std::uint8_t kErrorSmallerUmbAvailable = 0xB0;
  static constexpr std::uint8_t kErrorNoUmbAvailable = 0xB1;
  static constexpr std::uint8_t kErrorInvalidUmbSegment = 0xB2;

  // Where the driver's code lies: low memory, among the resident drivers DOS loaded.
  static constexpr std::uint16_t kDriverSegment = 0x0100;
  static constexpr std::uint16_t kUpperMemoryStart = 0xC000;  // first segment upper memory may use
  static constexpr std::uint16_t kUpperMemoryEnd = 0xF000;    // the BIOS begins here
  static constexpr std::uint16_t kPreferredStart = 0xD000;
  static constexpr std::uint32_t kMaxUmbBytes = (kUpperMemoryEnd - kUpperMemoryStart) * 16u;

  // Throws MachineError when the settings ask for upper memory that does not fit.
  XmsDriver(Machine& machine, XmsSettings settings);

  // Hooks INT 2Fh (keeping the previous handler for the calls it does not answer).
  void Install();
  bool installed() const { return !entry_.IsNull(); }
  FarPtr entry() const { return entry_; }

  // --- Inspection (tests, hosts) -------------------------------------------------------------
  std::uint16_t first_segment() const { return first_segment_; }
  std::uint16_t total_paragraphs() const { return total_paragraphs_; }
  std::uint16_t LargestFreeParagraphs() const;
  std::size_t blocks_in_use() const { return used_.size(); }
  std::uint64_t entry_calls() const { return entry_calls_; }

 private:
  void Multiplex(Registers& r);
  void Entry(Registers& r);
  void RequestUmb(Registers& r);
  void ReleaseUmb(Registers& r);

  Machine& machine_;
  XmsSettings settings_;
  std::uint16_t first_segment_ = 0;
  std::uint16_t total_paragraphs_ = 0;
  FarPtr entry_{};
  FarPtr previous_multiplex_{};
  std::map<std::uint16_t, std::uint16_t> free_;  // segment -> paragraphs, no two adjacent
  std::map<std::uint16_t, std::uint16_t> used_;  // segment -> paragraphs handed out
  std::uint64_t entry_calls_ = 0;
};

}  // namespace moonpost::pc
