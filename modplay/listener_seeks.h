// The listener's seeks as every live front end takes them (the terminal's keys, the web page's
// keys and bar): by time (10 seconds back or on, or a time in the song) and by song position
// (the previous or next one). Each is asked of the program, which takes it at its next frame;
// a seek past the song's end means the file is over, and nothing is asked. Before the program
// has planned the song (while the player loads it) there is nowhere to go: a seek is let go.
#pragma once

#include <cstdint>
#include <optional>

#include "modplay/program.h"
#include "modplay/status_line.h"

namespace moonpost::modplay {

enum class SeekAnswer {
  kAsked,     // the program moves the song at its next frame
  kNotYet,    // no plan yet: nothing asked
  kFileOver,  // past the song's end: nothing asked, the file is over
};

class ListenerSeeks {
 public:
  // To `seconds` into the song (0 or less: its start); past the song's end the file is over (a
  // song played for ever has no end: it goes to the row playing then in the pass).
  SeekAnswer ToTime(ModplayProgram& program, const StatusInfo& shown, double seconds);
  // `by_seconds` from the time shown.
  SeekAnswer ByTime(ModplayProgram& program, const StatusInfo& shown, double by_seconds) {
    return ToTime(program, shown, shown.elapsed_seconds + by_seconds);
  }
  // To the previous or next song position: from the one shown or, while a position asked for is
  // not heard yet, from that one (so that presses in a row keep counting). Back from the first
  // position is the first position again; on from the last one the file is over.
  SeekAnswer ByPosition(ModplayProgram& program, const StatusInfo& shown, bool forward);
  // Once the position last asked for is shown, presses count from there again.
  void Follow(const StatusInfo& shown);

 private:
  std::optional<std::uint16_t> base_;  // the last position sought, until it is heard
};

}  // namespace moonpost::modplay
