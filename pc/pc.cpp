#include "pc/pc.h"

#include <ctime>

#include <fmt/format.h>

namespace moonpost::pc {

namespace {

std::uint32_t HostSecondsSinceMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

// The heap ends where video memory begins; at least the first 64 KiB stay for DOS and vectors.
Heap ProgramHeap(std::uint32_t heap_bytes) {
  if (heap_bytes > machine::kConventionalEnd - 0x10000) {
    throw MachineError(fmt::format("a heap of {} bytes does not fit in conventional memory", heap_bytes));
  }
  return Heap(machine::kConventionalEnd - heap_bytes, machine::kConventionalEnd);
}

}  // namespace

Pc::Pc(PcSettings settings)
    : settings_(std::move(settings)),
      machine_(settings_),  // the hardware's part of the settings
      xms_(machine_, settings_.xms),
      heap_(ProgramHeap(settings_.heap_bytes)),
      bios_(machine_),
      dos_(machine_, settings_.drive_root, settings_.command_tail),
      runtime_(machine_, heap_, dos_),
      program_(machine_, dos_, heap_, runtime_) {
  const std::uint32_t boot =
      settings_.boot_time ? settings_.boot_time->seconds_since_midnight : HostSecondsSinceMidnight();
  bios_.Boot(boot);
  if (settings_.xms.present) xms_.Install();  // a driver loaded at boot, after the BIOS
  machine_.Sti();
}

}  // namespace moonpost::pc
