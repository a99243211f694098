#include "modplay/status_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "host/time_text.h"
#include "modplay/text.h"

namespace moonpost::modplay {

namespace {

constexpr std::size_t kMinBarCells = 8;
constexpr std::size_t kMaxBarCells = 30;
constexpr std::size_t kTitleColumns = 24;
constexpr std::string_view kPausedMarker = "  (paused)";

std::string Lead(const StatusInfo& info) {
  std::string lead = info.file_count > 1 ? fmt::format("[{}/{}] ", info.file_number, info.file_count) : "";
  return lead + CutToColumns(info.title, kTitleColumns);
}

}  // namespace

void FollowSong(StatusInfo& info, const ModplayProgram& program, std::uint64_t bytes_heard) {
  info.place = program.PlaceAt(bytes_heard);
  const std::uint32_t bytes_per_second = program.plan().output.bytes_per_second();
  info.elapsed_seconds = bytes_per_second ? static_cast<double>(info.place.song_bytes) / bytes_per_second : 0;
}

std::string StatusLine(const StatusInfo& info, std::size_t columns) {
  const SongPlace& p = info.place;
  // Which channels play, once one does not ("ch 1-34"), early in the line: it must not be cut.
  std::string channels;
  if ((info.heard & 0x0F) != 0x0F) {
    channels = "  ch ";
    for (int c = 0; c < 4; ++c) channels += (info.heard >> c & 1) ? static_cast<char>('1' + c) : '-';
  }
  std::string line = fmt::format("{}{}  pos {:02}/{:02}  pat {:02}  row {:02}  spd {}  {} / {}{}", Lead(info), channels, p.position,
                                 p.song_length, p.pattern, p.row, p.speed, host::FormatMinutes(info.elapsed_seconds),
                                 host::FormatMinutes(info.total_seconds), info.forever ? " looping" : "");
  // The bar takes what is left of the line, less the room the pause marker needs, so it keeps
  // its width when the marker comes and goes.
  const std::size_t used = Columns(line) + kPausedMarker.size() + 4;
  if (columns > used + kMinBarCells) {
    double fraction = info.total_seconds > 0 ? info.elapsed_seconds / info.total_seconds : 0;
    if (info.forever) fraction -= std::floor(fraction);  // where in the pass
    line += "  " + ProgressBar(fraction, static_cast<int>(std::min(columns - used, kMaxBarCells)));
  }
  if (info.paused) line += kPausedMarker;
  return CutToColumns(line, columns);
}

std::string FinalLine(const StatusInfo& info) {
  if (info.forever) return fmt::format("{}  played {}", Lead(info), host::FormatMinutes(info.elapsed_seconds));
  return fmt::format("{}  played {} of {}", Lead(info), host::FormatMinutes(info.elapsed_seconds),
                     host::FormatMinutes(info.total_seconds));
}

}  // namespace moonpost::modplay
