#include "apps/run_stats.h"

#include <fmt/format.h>

namespace moonpost::apps {

std::string FormatStats(const RunStats& s) {
  std::string line = fmt::format("stats: {:.2f} s virtual", s.virtual_seconds);
  if (s.frames_shown) {
    line += fmt::format(", {} frames shown", *s.frames_shown);
    if (s.show_seconds > 0) line += fmt::format(", {:.1f} fps average", static_cast<double>(*s.frames_shown) / s.show_seconds);
  }
  if (s.view_distance) line += fmt::format(", view distance {}", *s.view_distance);
  if (s.spins) line += fmt::format(", {} spins", *s.spins);
  if (s.blocks_played) line += fmt::format(", {} sound blocks", *s.blocks_played);
  if (s.underruns) line += fmt::format(", {} underruns", *s.underruns);
  if (s.times_behind) {
    line += fmt::format(", behind the wall clock {} times ({:.2f} s dropped)", *s.times_behind, s.seconds_dropped);
  }
  if (s.audio_underruns) line += fmt::format(", audio device ran dry {} times", *s.audio_underruns);
  if (s.stalls) {
    line += fmt::format(", window stalled {} times", *s.stalls);
    if (*s.stalls > 0) line += fmt::format(" (longest {:.0f} ms)", s.longest_stall_seconds * 1000);
  }
  return line;
}

}  // namespace moonpost::apps
