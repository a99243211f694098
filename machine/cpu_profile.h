// CPU profiles: how many cycles a second the virtual CPU runs and what each kind of work costs.
//
// Time passes only through the machine: port accesses, service calls, memory accesses and the
// machine's own kinds of work below are charged at these prices. Programs declare their own
// kinds of compute work (`WorkKind`) with a price for each profile, looked up by the profile's
// name. The default profile is the one those prices were first calibrated on; see
// docs/machine.md for the numbers and how they were found.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace moonpost::machine {

enum class Work : std::uint8_t {
  kPortAccess,      // one IN or OUT, including the bus wait states of an ISA card
  kServiceCall,     // INT n / far call and the matching IRET / RETF
  kMemoryAccess,    // one byte or word read or written through the machine
  kCopyByte,        // per byte of a block copy in conventional memory (REP MOVSW)
  kFillByte,        // per byte of a block fill in conventional memory (REP STOSW)
  kVideoByte,       // per byte of a block copy or fill whose target is video memory
  kLoopIteration,   // one pass of a polling loop (compare, branch)
  kCount
};

std::string_view WorkName(Work w);

// The price of one unit of a program's kind of work on the CPU profile named `profile`.
struct WorkPrice {
  std::string_view profile;
  double cycles = 0;
};

// A kind of compute work a program declares, with its price on each CPU profile it runs on.
// The machine tells kinds apart by address: declare each one once, with static storage.
struct WorkKind {
  std::string_view name;
  std::span<const WorkPrice> prices;
};

struct CpuProfile {
  std::string name;
  std::string description;
  std::uint64_t hz = 0;  // cycles per virtual second
  // Price of one unit of each kind of work, in 1/256 cycle (so sub-cycle prices stay exact).
  std::array<std::uint32_t, static_cast<std::size_t>(Work::kCount)> cost_q8{};

  std::uint32_t Cost(Work w) const { return cost_q8[static_cast<std::size_t>(w)]; }
  void SetCost(Work w, double cycles);
  // The price of a program's kind of work on this profile, in 1/256 cycle; a MachineError when
  // the kind has no price for it.
  std::uint32_t Cost(const WorkKind& kind) const;
};

// Cycles as 1/256 cycle, rounded to the nearest.
std::uint32_t CyclesToQ8(double cycles);

// The named profiles; the first is the default.
std::span<const CpuProfile> CpuProfiles();
const CpuProfile& DefaultCpuProfile();
// nullptr when no profile has that name.
const CpuProfile* FindCpuProfile(std::string_view name);

}  // namespace moonpost::machine
