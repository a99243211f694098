#include "machine/types.h"

#include <fmt/format.h>

namespace moonpost::machine {

std::string ToString(FarPtr p) { return fmt::format("{:04X}:{:04X}", p.segment, p.offset); }

}  // namespace moonpost::machine
