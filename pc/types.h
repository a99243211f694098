// The machine's vocabulary as the firmware and the runtime use it: cycles, far pointers, the
// register block, the machine's fault, and the machine itself (which they are given, never own).
#pragma once

#include "machine/types.h"

namespace moonpost::machine {
class Machine;
}

namespace moonpost::pc {

using machine::Cycles;
using machine::FarPtr;
using machine::Machine;
using machine::MachineError;
using machine::Registers;

}  // namespace moonpost::pc
