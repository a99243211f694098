// The virtual PC's hardware: memory, ports, CPU state, one clock and the devices, wired together.
//
// Software (the firmware in pc/, the programs on top of it) is C++ code that runs on the host
// thread and reaches the hardware only through this class: port accesses, memory accesses,
// software interrupts, far calls, and explicit charges for compute work. Each of these costs
// cycles of the CPU profile and is a delivery point: the scheduler runs every event that has
// come due (timer periods, display frames, keyboard bytes, the end of a sound block, host turns)
// and the CPU takes each pending, unmasked interrupt while its interrupt flag is set, by calling
// the routine whose far address stands in the vector table. Everything happens on one thread, so
// runs are deterministic. The machine knows no BIOS, DOS or runtime: a PC built with pc::Pc
// boots them on top of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/cpu_profile.h"
#include "machine/dma8237.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/pic8259.h"
#include "machine/pit8254.h"
#include "machine/port_bus.h"
#include "machine/scheduler.h"
#include "machine/sound_blaster.h"
#include "machine/types.h"
#include "machine/vga.h"

namespace moonpost::machine {

// The hardware's settings (the firmware's are pc::PcSettings, which adds to these).
struct MachineSettings {
  CpuProfile cpu = DefaultCpuProfile();
  // The sound card: present at 220h, line 7, DMA 1, DSP 3.02 (Sound Blaster Pro) by default.
  SoundBlasterSettings sound_blaster;
};

using Routine = std::function<void(Registers&)>;

class Machine {
 public:
  // Powers the hardware on: the chips reset, memory cleared, the interrupt flag clear (a CPU
  // comes out of reset with interrupts off; the firmware sets it once its vectors stand).
  explicit Machine(MachineSettings settings = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineSettings& settings() const { return settings_; }
  const CpuProfile& profile() const { return settings_.cpu; }

  // --- Time ---------------------------------------------------------------------------------
  Cycles Now() const { return scheduler_.Now(); }
  double Seconds() const { return static_cast<double>(Now()) / static_cast<double>(profile().hz); }
  Cycles CyclesFromSeconds(double s) const { return static_cast<Cycles>(s * static_cast<double>(profile().hz)); }
  // Lets `cycles` of the program's time pass: runs due events and takes interrupts on the way,
  // in time order. Handlers add their own time on top; after each handler the program runs on
  // for at least a cycle before the next interrupt (as an x86 does one instruction after IRET).
  void Advance(Cycles cycles);
  // Charges `count` units of work at the profile's price (fractions of a cycle carry over).
  void Charge(Work work, std::uint64_t count = 1);
  // The same for a kind of work a program declares; its price on this profile is looked up the
  // first time it is charged (a MachineError when it has none).
  void Charge(const WorkKind& kind, std::uint64_t count = 1);
  // Units of each kind of work charged since power-on (for statistics and calibration).
  std::uint64_t WorkDone(Work work) const { return work_done_[static_cast<std::size_t>(work)]; }
  std::uint64_t WorkDone(const WorkKind& kind) const;
  // One pass of a polling loop that waits for something an interrupt or device will do.
  void Pause() { Charge(Work::kLoopIteration); }

  // --- Ports ----------------------------------------------------------------------------------
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  PortBus& ports() { return ports_; }

  // --- Memory ---------------------------------------------------------------------------------
  Memory& memory() { return memory_; }
  std::uint8_t Read8(FarPtr p);
  std::uint16_t Read16(FarPtr p);
  std::uint32_t Read32(FarPtr p);
  void Write8(FarPtr p, std::uint8_t v);
  void Write16(FarPtr p, std::uint16_t v);
  void Write32(FarPtr p, std::uint32_t v);
  // A run of `bytes` bytes from p (linear, contiguous), checked once and charged once at
  // `per_byte` each (video memory targets are charged as kVideoByte). For hot loops.
  std::uint8_t* Span(FarPtr p, std::size_t bytes, Work per_byte = Work::kCopyByte);

  // --- CPU ------------------------------------------------------------------------------------
  bool InterruptsEnabled() const { return interrupt_flag_; }
  void Cli() { interrupt_flag_ = false; }
  void Sti();
  // Gives a C++ routine a far address; calling or jumping there runs it. `segment` chooses
  // where the address lies (the BIOS uses F000h, programs their code segment).
  FarPtr RegisterRoutine(std::string name, Routine routine, std::uint16_t segment = kProgramCodeSegment);
  // Runs the routine at `target`; an address without a routine is a MachineError.
  void CallFar(FarPtr target, Registers& regs);
  // INT n: flags saved, interrupt flag cleared, the routine at vector n run, flags restored.
  void Int(std::uint8_t vector, Registers& regs);
  // The vector table, read and written directly in memory (0000:4n).
  FarPtr GetVector(std::uint8_t vector) const;
  void SetVector(std::uint8_t vector, FarPtr target);
  std::string RoutineName(FarPtr target) const;

  static constexpr std::uint16_t kProgramCodeSegment = 0x0A00;

  // --- Devices --------------------------------------------------------------------------------
  Scheduler& scheduler() { return scheduler_; }
  Pic8259& pic() { return pic_; }
  Pit8254& pit() { return *pit_; }
  Keyboard& keyboard() { return *keyboard_; }
  Vga& vga() { return *vga_; }
  Dma8237& dma() { return *dma_; }
  // Exists even when no card is fitted (settings().sound_blaster.present): then no port reaches it.
  SoundBlaster& sound_blaster() { return *sound_blaster_; }

  // Hook for the host: called once per `period` of machine time (pacing, window, stop checks).
  void SetHostTurn(Cycles period, std::function<void()> turn);

 private:
  void WireSoundHardware();
  // Takes one pending, unmasked interrupt if the flag allows; true when a handler ran.
  bool TakeInterrupt();
  void RunInterrupt(std::uint8_t vector);
  void OnHostTurn(Cycles late);

  MachineSettings settings_;
  Scheduler scheduler_;
  Memory memory_;
  PortBus ports_;
  Pic8259 pic_;
  std::unique_ptr<Pit8254> pit_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<Dma8237> dma_;
  std::unique_ptr<SoundBlaster> sound_blaster_;

  bool interrupt_flag_ = false;
  std::uint32_t charge_remainder_q8_ = 0;
  std::array<std::uint64_t, static_cast<std::size_t>(Work::kCount)> work_done_{};
  struct ProgramWork {
    const WorkKind* kind;
    std::uint32_t cost_q8;
    std::uint64_t done;
  };
  std::vector<ProgramWork> program_work_;  // in the order first charged; a handful at most
  void ChargeQ8(std::uint64_t q8);

  struct RoutineEntry {
    std::string name;
    Routine routine;
  };
  std::map<std::uint32_t, RoutineEntry> routines_;
  std::map<std::uint16_t, std::uint32_t> next_routine_offset_;  // segment -> next free offset

  Cycles host_period_ = 0;
  std::function<void()> host_turn_;
};

}  // namespace moonpost::machine
