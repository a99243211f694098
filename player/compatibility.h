// What a module asks of the player that it will not play as written: each command its patterns
// use that the replay ignores or reads its own way (the command table, commands.h), how often,
// where first, and what the listener hears instead.
//
// It reads the module's bytes alone (no PC), so modplay's --info and its warning line, the web
// module page and the advert maker all call the same function. The song is read along its order
// list, positions 1..SongLength once each, every pattern from the row a break sent it to up to
// the row that leaves it (Bxx or Dxx); a jump back is not followed, so a pass counts each row once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/module_format.h"

namespace moonpost::player {

struct CompatibilityFinding {
  std::string_view code;          // "E6x", "F20-FF"
  std::string_view name;          // "pattern loop"
  std::string_view instead;       // what the listener hears instead
  std::uint32_t count = 0;        // notes that use it, over the song's positions
  int first_position = 0;         // order position, counted from 1
  int first_row = 0;              // 0..63
};

// The findings in the table's order (commands 0..F, E0..EF, then the parameter variants); empty
// when the module plays as written. `module` starts at the module's first byte; bytes it lacks
// read as zero. `layout` is the variant the loader reads (31 or 15 instruments).
std::vector<CompatibilityFinding> FindIncompatibilities(std::span<const std::uint8_t> module,
                                                        const ModuleLayout& layout);

// "E6x pattern loop (4 times, first at position 5, row 0): no repeat: ..."
std::string DescribeFinding(const CompatibilityFinding& finding);
// "7xy tremolo, E6x pattern loop"
std::string NameFindings(std::span<const CompatibilityFinding> findings);

}  // namespace moonpost::player
