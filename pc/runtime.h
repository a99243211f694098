// The language runtime a program runs under: its heap requests, its exit procedures, its end
// (an exit code, a runtime error) and the runner that turns all of that into an exit code.
//
// `RunProgram(program)`:
//   the program returns            exit procedures run (last registered first)    exit code 0
//   it calls Exit(n), also from    exit procedures run                             n
//     inside an interrupt handler
//   it hits a runtime error        exit procedures run, then the console gets      203 / 204
//     (GetMem overflow, bad FreeMem) "Runtime error 203 (heap overflow)."
//   it causes a MachineError       not run: the machine itself is at fault; the    125
//                                  console gets "Machine fault: ..."
// An exit procedure that calls Exit(n) changes the code and the others still run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/types.h"

namespace moonpost::pc {

class Dos;
class Heap;

// Thrown to end the program; caught by the runner. Never escapes `RunProgram`.
struct ProgramEnd {
  int exit_code;
  int run_error = 0;      // the runtime error that ended the program (203, 204), 0 for Exit
  std::string what = {};  // its text ("heap overflow")
};

class Runtime {
 public:
  static constexpr int kMachineFaultExitCode = 125;
  static constexpr int kHeapOverflowError = 203;      // GetMem could not serve a request
  static constexpr int kInvalidPointerError = 204;    // FreeMem was given what it did not hand out

  Runtime(Machine& machine, Heap& heap, Dos& dos) : machine_(machine), heap_(heap), dos_(dos) {}

  // Heap request with the runtime's fatal error kHeapOverflowError when it cannot be served.
  FarPtr GetMem(std::uint32_t bytes);
  // Heap release; bytes that are not a block handed out are the fatal error 204.
  void FreeMem(FarPtr p, std::uint32_t bytes);
  // Exit procedures run when the program ends, the last registered first.
  void AddExitProc(std::function<void()> proc) { exit_procs_.push_back(std::move(proc)); }
  // Ends the program with an exit code (unwinds to RunProgram).
  [[noreturn]] void Exit(int exit_code);
  // The runtime's fatal errors: the program ends, its exit procedures run, then the console
  // gets "Runtime error 203 (heap overflow)." and the exit code is the error's number.
  [[noreturn]] void RunError(int code, std::string_view what);
  // Runs a program to its end and returns its exit code (see the table above).
  int RunProgram(const std::function<void()>& program);

 private:
  Machine& machine_;
  Heap& heap_;
  Dos& dos_;
  std::vector<std::function<void()>> exit_procs_;
};

}  // namespace moonpost::pc
