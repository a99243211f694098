// The lines modplay shows while it plays: the status line (which file of how many, title, song
// position, pattern, row, the replay's speed, times and a bar) and the line left behind when a
// file ends. Plain text, no terminal: any front end can show them.
#pragma once

#include <cstddef>
#include <string>

#include "modplay/program.h"
#include "modplay/song_plan.h"

namespace moonpost::modplay {

struct StatusInfo {
  std::string title;
  std::size_t file_number = 1;     // 1-based, of `file_count`
  std::size_t file_count = 1;
  SongPlace place;
  double elapsed_seconds = 0;
  double total_seconds = 0;        // the song's length (one pass when it loops for ever)
  bool forever = false;            // --loops 0
  std::uint8_t heard = 0x0F;       // bit c: channel c + 1 is heard (keys 1 to 4, --mute, --solo)
  bool paused = false;
};

// Follows the song for a live front end whose listener has heard `bytes_heard` bytes of the
// program's output: the place, and the time into the song as planned (which moves with seeks).
void FollowSong(StatusInfo& info, const ModplayProgram& program, std::uint64_t bytes_heard);

// The status line, at most `columns` columns wide.
std::string StatusLine(const StatusInfo& info, std::size_t columns);

// "carrier detect  played 1:32 of 1:32", with "[2/3] " before it for several files.
std::string FinalLine(const StatusInfo& info);

}  // namespace moonpost::modplay
