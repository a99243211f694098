// The live view: the pattern being heard, a few rows either side of the playing one, in the
// usual tracker notation (note, instrument, effect for each channel), with a level meter per
// channel under them. Plain text lines, no terminal: the terminal draws them in place
// (terminal.h), and any other front end can show them as they are.
//
//   pos   3/16  pattern   5                          (a header line)
//     14 |C-2 01 A04|--- .. ...|E-2 03 ...|--- .. C20
//   > 15 |--- .. ...|G-2 01 ...|--- .. ...|--- .. ...  (the row being heard)
//     16 |...
//        |######    |##        |  muted   |#########   (the meters)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "player/module_format.h"

namespace moonpost::modplay {

inline constexpr int kMeterCells = 10;  // one channel's column: "C-2 01 A04"

// One note as a tracker shows it: "C-2 01 A04"; "---" for no note, ".." for no instrument, "..."
// for no effect. A period that is no note of the table shows as the nearest note.
std::string NoteText(std::span<const std::uint8_t, 4> note);

struct LiveViewState {
  int position = 1;                  // song position heard, from 1
  int song_length = 1;
  int row = 0;                       // row heard, 0..63
  std::array<int, player::kChannels> levels{};  // 0..64 each
  std::uint8_t heard = 0x0F;         // bit c: channel c + 1 is heard
};

// The view for `state`, at most `width` columns wide and `height` lines tall (at least a header,
// the playing row and the meters; fewer rows around it when the height is small). `song` is the
// module's header and patterns, `layout` how it keeps them.
std::vector<std::string> LiveView(std::span<const std::uint8_t> song, const player::ModuleLayout& layout,
                                  const LiveViewState& state, int width, int height);

}  // namespace moonpost::modplay
