#include "machine/cpu_profile.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "machine/types.h"

namespace moonpost::machine {

std::string_view WorkName(Work w) {
  switch (w) {
    case Work::kPortAccess: return "port access";
    case Work::kServiceCall: return "service call";
    case Work::kMemoryAccess: return "memory access";
    case Work::kCopyByte: return "copy byte";
    case Work::kFillByte: return "fill byte";
    case Work::kVideoByte: return "video byte";
    case Work::kLoopIteration: return "loop iteration";
    case Work::kCount: break;
  }
  return "?";
}

std::uint32_t CyclesToQ8(double cycles) { return static_cast<std::uint32_t>(std::lround(cycles * 256.0)); }

void CpuProfile::SetCost(Work w, double cycles) { cost_q8[static_cast<std::size_t>(w)] = CyclesToQ8(cycles); }

std::uint32_t CpuProfile::Cost(const WorkKind& kind) const {
  for (const WorkPrice& price : kind.prices) {
    if (price.profile == name) return CyclesToQ8(price.cycles);
  }
  throw MachineError(fmt::format("the work '{}' has no price on the CPU profile '{}'", kind.name, name));
}

namespace {

struct Prices {
  double port, service, memory, copy, fill, video, loop;
};

CpuProfile Make(std::string name, std::string description, std::uint64_t hz, const Prices& p) {
  CpuProfile profile{std::move(name), std::move(description), hz, {}};
  profile.SetCost(Work::kPortAccess, p.port);
  profile.SetCost(Work::kServiceCall, p.service);
  profile.SetCost(Work::kMemoryAccess, p.memory);
  profile.SetCost(Work::kCopyByte, p.copy);
  profile.SetCost(Work::kFillByte, p.fill);
  profile.SetCost(Work::kVideoByte, p.video);
  profile.SetCost(Work::kLoopIteration, p.loop);
  return profile;
}

const std::vector<CpuProfile>& Table() {
  // Prices in cycles of each CPU. An ISA port access costs about a microsecond whatever the CPU;
  // video memory on the ISA bus is slow in the same way; the compute prices shrink with the
  // CPU's cycles per instruction. Programs price their own work per profile name.
  static const std::vector<CpuProfile> table = {
      // port, service, memory, copy, fill, video, loop
      Make("386dx40", "AMD 386DX at 40 MHz, ISA VGA (default)", 40'000'000,
           {40, 160, 4, 2.0, 1.25, 22.0, 7}),
      Make("486dx2-66", "Intel 486DX2 at 66 MHz, VLB VGA", 66'000'000,
           {66, 120, 3, 1.0, 0.6, 8.0, 4}),
      Make("pentium-100", "Intel Pentium at 100 MHz, PCI VGA", 100'000'000,
           {100, 80, 2, 0.5, 0.3, 4.0, 2}),
  };
  return table;
}

}  // namespace

std::span<const CpuProfile> CpuProfiles() { return Table(); }
const CpuProfile& DefaultCpuProfile() { return Table().front(); }

const CpuProfile* FindCpuProfile(std::string_view name) {
  for (const CpuProfile& p : Table()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace moonpost::machine
