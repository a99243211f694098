#include "pc/runtime.h"

#include <fmt/format.h>

#include "machine/machine.h"
#include "pc/dos.h"
#include "pc/heap.h"

namespace moonpost::pc {

FarPtr Runtime::GetMem(std::uint32_t bytes) {
  machine_.Charge(machine::Work::kServiceCall);
  if (auto p = heap_.Allocate(bytes)) return *p;
  RunError(kHeapOverflowError, "heap overflow");
}

void Runtime::FreeMem(FarPtr p, std::uint32_t bytes) {
  machine_.Charge(machine::Work::kServiceCall);
  if (!heap_.Release(p, bytes)) RunError(kInvalidPointerError, "invalid pointer operation");
}

void Runtime::Exit(int exit_code) { throw ProgramEnd{exit_code}; }

void Runtime::RunError(int code, std::string_view what) {
  // The runtime reports after the exit procedures have run; RunProgram prints the line.
  throw ProgramEnd{code, code, std::string(what)};
}

int Runtime::RunProgram(const std::function<void()>& program) {
  int exit_code = 0;
  int run_error = 0;
  std::string what;
  const auto ended = [&](const ProgramEnd& end) {
    exit_code = end.exit_code;
    if (end.run_error != 0 && run_error == 0) {
      run_error = end.run_error;
      what = end.what;
    }
  };
  const auto fault = [&](const MachineError& e) {
    // The program's exit procedures are dropped unrun: they may refer to the program's state,
    // which must not be touched after the machine failed under it, nor in a later run.
    exit_procs_.clear();
    dos_.Write(fmt::format("\r\nMachine fault: {}\r\n", e.what()));
    return kMachineFaultExitCode;
  };
  try {
    program();
  } catch (const ProgramEnd& end) {
    ended(end);
  } catch (const MachineError& e) {
    return fault(e);
  }
  // Exit procedures, last registered first; each runs once, and one that ends the program
  // itself only changes the exit code.
  while (!exit_procs_.empty()) {
    auto proc = std::move(exit_procs_.back());
    exit_procs_.pop_back();
    try {
      proc();
    } catch (const ProgramEnd& end) {
      ended(end);
    } catch (const MachineError& e) {
      return fault(e);
    }
  }
  if (run_error != 0) {
    dos_.Write(fmt::format("Runtime error {} ({}).\r\n", run_error, what));
    exit_code = run_error;
  }
  return exit_code;
}

}  // namespace moonpost::pc
