// The effect commands as this replay plays them: one table, read by the replay's dispatch (every
// row and every tick go through it, replay.cpp) and by the compatibility report
// (compatibility.h). A command the table gives no handler is one the replay ignores, and the
// report says so with the table's own words, so the two cannot disagree.
//
// Commands 0..F come from a note's third byte; E (extended) has sixteen sub-commands, chosen by
// the parameter's high nibble. Where a played command reads some parameters its own way (a
// speed above 1F, a break row above 9, ...), the rule is a ParameterVariant; the replay's own
// decisions (SpeedCommandIgnored, BreakRow) are the functions the variants use.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "player/module_format.h"

namespace moonpost::player {

struct Player;
struct ChannelState;

using CommandHandler = void (*)(Player& player, ChannelState& channel);

struct Command {
  std::string_view code;          // as trackers write it: "7xy", "E6x"
  std::string_view name;          // "tremolo"
  CommandHandler at_row;          // when the row is read; null: nothing
  CommandHandler at_tick;         // at each further tick of the row; null: nothing
  std::string_view instead;       // for a command the replay ignores: what the listener hears
  constexpr bool played() const { return at_row != nullptr || at_tick != nullptr; }
};

// The command of a note's effect and parameter (E's by the parameter's high nibble).
const Command& CommandFor(std::uint8_t effect, std::uint8_t param);

// Some parameters of a played command that the replay reads differently from ProTracker.
struct ParameterVariant {
  std::string_view code;          // "F20-FF"
  std::string_view name;          // "set tempo"
  bool (*applies)(std::uint8_t effect, std::uint8_t param);
  std::string_view instead;       // what the listener hears
};
std::span<const ParameterVariant> ParameterVariants();

inline constexpr std::uint8_t kMaxSpeed = 31;
// Fxx above 1F sets the tempo in ProTracker; this replay has none (a tick is always 1/50 s).
constexpr bool SpeedCommandIgnored(std::uint8_t param) { return param > kMaxSpeed; }
// The row Dxx starts the next pattern at: the whole byte (D10 is row 16), and a row past the
// pattern's end is its top.
constexpr std::uint8_t BreakRow(std::uint8_t param) { return param < kRowsPerPattern ? param : 0; }

}  // namespace moonpost::player
