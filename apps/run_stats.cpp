#include "apps/run_stats.h"

#include <fmt/format.h>

#include "host/counted.h"

namespace moonpost::apps {

using host::Counted;

std::string FormatStats(const RunStats& s) {
  std::string line = fmt::format("stats: {:.2f} s virtual", s.virtual_seconds);
  if (s.frames_shown) {
    line += fmt::format(", {} shown", Counted(*s.frames_shown, "frame"));
    if (s.show_seconds > 0) line += fmt::format(", {:.1f} fps average", static_cast<double>(*s.frames_shown) / s.show_seconds);
  }
  if (s.view_distance) line += fmt::format(", view distance {}", *s.view_distance);
  if (s.spins) line += ", " + Counted(*s.spins, "spin");
  if (s.blocks_played) line += ", " + Counted(*s.blocks_played, "sound block");
  if (s.underruns) line += ", " + Counted(*s.underruns, "underrun");
  if (s.times_behind) {
    line += fmt::format(", behind the wall clock {} ({:.2f} s dropped)", Counted(*s.times_behind, "time"), s.seconds_dropped);
  }
  if (s.audio_underruns) line += ", audio device ran dry " + Counted(*s.audio_underruns, "time");
  if (s.stalls) {
    line += ", window stalled " + Counted(*s.stalls, "time");
    if (*s.stalls > 0) line += fmt::format(" (longest {:.0f} ms)", s.longest_stall_seconds * 1000);
  }
  return line;
}

}  // namespace moonpost::apps
