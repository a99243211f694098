// The one line a host prints on exit when asked (--stats), on the messages stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace moonpost::apps {

struct RunStats {
  double virtual_seconds = 0;                 // machine time at the end
  std::optional<std::uint64_t> frames_shown;  // frames the program drew (the intro's count)
  double show_seconds = 0;                    // time in graphics mode, for the average rate
  std::optional<int> view_distance;           // last ViewDistance of the show
  std::optional<std::uint64_t> spins;         // extra spins seen
  std::optional<std::uint64_t> blocks_played; // sound blocks the output engine started
  std::optional<std::uint64_t> underruns;     // block ends that found the next block not ready
  std::optional<std::uint64_t> times_behind;  // window: times the host fell behind the wall clock
  double seconds_dropped = 0;                 // window: virtual time not caught up
  std::optional<std::uint64_t> audio_underruns; // window: times the audio device ran dry
  std::optional<std::uint64_t> stalls;        // window: host turns held up past a few frames
  double longest_stall_seconds = 0;           // window: the longest of them
};

// "stats: 32.50 s virtual, 1043 frames shown, 33.1 fps average, view distance 212, 3 spins,
//  1861 sound blocks, 0 underruns" (one line; parts without a value are left out).
std::string FormatStats(const RunStats& stats);

}  // namespace moonpost::apps
