// The PC as a program sees it: what a DOS program of its time could reach, and nothing of the
// host's wiring. The intro and the module player hold one of these, never the machine itself.
//
//   ports            In, Out
//   memory           Read8/16/32, Write8/16/32, Span (charged); At, Fill (plain views and fills
//                    for work that is charged as a whole elsewhere)
//   CPU              Int, CallFar, RegisterRoutine, GetVector/SetVector, Cli/Sti,
//                    InterruptsEnabled, Pause
//   time             Charge (the machine's kinds of work and the program's own), Now,
//                    CyclesPerSecond, Idle
//   runtime          GetMem, FreeMem, MaxAvail, AddExitProc, Exit, RunError
//   DOS              dos(): files, console, command tail, time of day
//
// Every call forwards inline to the part that does it: the program's hot loops cost what they
// cost on the machine itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/runtime.h"

namespace moonpost::pc {

using machine::Routine;
using machine::Work;
using machine::WorkKind;
using machine::WorkPrice;

class ProgramPc {
 public:
  static constexpr std::uint16_t kProgramCodeSegment = Machine::kProgramCodeSegment;

  ProgramPc(Machine& machine, Dos& dos, Heap& heap, Runtime& runtime)
      : machine_(machine), dos_(dos), heap_(heap), runtime_(runtime) {}

  // --- Ports ----------------------------------------------------------------------------------
  std::uint8_t In(std::uint16_t port) { return machine_.In(port); }
  void Out(std::uint16_t port, std::uint8_t value) { machine_.Out(port, value); }

  // --- Memory ---------------------------------------------------------------------------------
  std::uint8_t Read8(FarPtr p) { return machine_.Read8(p); }
  std::uint16_t Read16(FarPtr p) { return machine_.Read16(p); }
  std::uint32_t Read32(FarPtr p) { return machine_.Read32(p); }
  void Write8(FarPtr p, std::uint8_t v) { machine_.Write8(p, v); }
  void Write16(FarPtr p, std::uint16_t v) { machine_.Write16(p, v); }
  void Write32(FarPtr p, std::uint32_t v) { machine_.Write32(p, v); }
  std::uint8_t* Span(FarPtr p, std::size_t bytes, Work per_byte = Work::kCopyByte) {
    return machine_.Span(p, bytes, per_byte);
  }
  // `bytes` bytes from p (or a linear address), range checked, not charged.
  std::uint8_t* At(FarPtr p, std::size_t bytes) { return machine_.memory().At(p.Linear(), bytes); }
  std::uint8_t* At(std::uint32_t linear, std::size_t bytes) { return machine_.memory().At(linear, bytes); }
  // `bytes` bytes from a linear address set to `value`, range checked, not charged.
  void Fill(std::uint32_t linear, std::size_t bytes, std::uint8_t value) { machine_.memory().Fill(linear, bytes, value); }

  // --- CPU ------------------------------------------------------------------------------------
  void Int(std::uint8_t vector, machine::Registers& regs) { machine_.Int(vector, regs); }
  void CallFar(FarPtr target, machine::Registers& regs) { machine_.CallFar(target, regs); }
  FarPtr RegisterRoutine(std::string name, Routine routine, std::uint16_t segment = kProgramCodeSegment) {
    return machine_.RegisterRoutine(std::move(name), std::move(routine), segment);
  }
  FarPtr GetVector(std::uint8_t vector) const { return machine_.GetVector(vector); }
  void SetVector(std::uint8_t vector, FarPtr target) { machine_.SetVector(vector, target); }
  bool InterruptsEnabled() const { return machine_.InterruptsEnabled(); }
  void Cli() { machine_.Cli(); }
  void Sti() { machine_.Sti(); }
  void Pause() { machine_.Pause(); }

  // --- Time -----------------------------------------------------------------------------------
  void Charge(Work work, std::uint64_t count = 1) { machine_.Charge(work, count); }
  // A kind of work the program declares itself, at its price on the CPU profile.
  void Charge(const WorkKind& kind, std::uint64_t count = 1) { machine_.Charge(kind, count); }
  Cycles Now() const { return machine_.Now(); }
  // Lets `cycles` pass while the program waits for time to go by (a loop on the timer, priced as
  // the time it lasts rather than pass by pass); interrupts are taken on the way.
  void Idle(Cycles cycles) { machine_.Advance(cycles); }
  std::uint64_t CyclesPerSecond() const { return machine_.profile().hz; }

  // --- Runtime --------------------------------------------------------------------------------
  FarPtr GetMem(std::uint32_t bytes) { return runtime_.GetMem(bytes); }
  void FreeMem(FarPtr p, std::uint32_t bytes) { runtime_.FreeMem(p, bytes); }
  // The largest block GetMem can still hand out.
  std::uint32_t MaxAvail() const { return heap_.MaxAvail(); }
  void AddExitProc(std::function<void()> proc) { runtime_.AddExitProc(std::move(proc)); }
  [[noreturn]] void Exit(int exit_code) { runtime_.Exit(exit_code); }
  [[noreturn]] void RunError(int code, std::string_view what) { runtime_.RunError(code, what); }

  // --- DOS ------------------------------------------------------------------------------------
  Dos& dos() { return dos_; }

 private:
  Machine& machine_;
  Dos& dos_;
  Heap& heap_;
  Runtime& runtime_;
};

}  // namespace moonpost::pc
