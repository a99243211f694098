// A whole PC: the hardware (machine/) with its firmware and runtime booted on top of it.
//
// `Pc` owns a machine::Machine, the BIOS, DOS, the XMS driver, the program heap and the runtime,
// and boots them as a PC does at power-on: the BIOS fills its data area and vector table and
// starts the timer, an XMS driver loads (when configured), then interrupts are enabled. Hosts
// build one, wire their sinks into its parts and run a program on it; the program itself gets
// only `program()`, the narrow view in program_pc.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/program_pc.h"
#include "pc/runtime.h"
#include "pc/xms.h"

namespace moonpost::pc {

// Time of day that the PC boots with, counted from midnight.
struct BootTime {
  std::uint32_t seconds_since_midnight = 12 * 3600;
};

// The hardware's settings plus the firmware's.
struct PcSettings : machine::MachineSettings {
  // Bytes of conventional memory free for the program's heap (it ends at A000:0000).
  std::uint32_t heap_bytes = 550 * 1024;
  // Host folder mounted as the DOS current directory.
  std::filesystem::path drive_root = std::filesystem::current_path();
  // The DOS command tail (what follows the program name).
  std::string command_tail;
  std::optional<BootTime> boot_time;  // empty: the host's local time
  // The XMS driver: present, with 64 KiB of upper memory at D000h by default.
  XmsSettings xms;
};

class Pc {
 public:
  static constexpr int kMachineFaultExitCode = Runtime::kMachineFaultExitCode;

  // Builds and boots the PC; settings that cannot be built are a MachineError.
  explicit Pc(PcSettings settings = {});
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  const PcSettings& settings() const { return settings_; }
  machine::Machine& machine() { return machine_; }
  const machine::Machine& machine() const { return machine_; }
  Bios& bios() { return bios_; }
  Dos& dos() { return dos_; }
  // Exists even when no driver is loaded (settings().xms.present): then INT 2Fh does not reach it.
  XmsDriver& xms() { return xms_; }
  Heap& heap() { return heap_; }
  Runtime& runtime() { return runtime_; }
  // What a program running on this PC is given.
  ProgramPc& program() { return program_; }

  // Runs a program to its end and returns its exit code (runtime.h).
  int RunProgram(const std::function<void()>& program) { return runtime_.RunProgram(program); }

 private:
  PcSettings settings_;
  machine::Machine machine_;
  XmsDriver xms_;
  Heap heap_;
  Bios bios_;
  Dos dos_;
  Runtime runtime_;
  ProgramPc program_;
};

}  // namespace moonpost::pc
