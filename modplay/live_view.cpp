#include "modplay/live_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "modplay/text.h"
#include "player/replay.h"

namespace moonpost::modplay {

namespace {

constexpr std::size_t kNoteBytes = 4;
constexpr int kMaxLevel = 64;
constexpr const char* kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

std::uint8_t ByteAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return offset < bytes.size() ? bytes[offset] : 0;
}

// The note names of the periods at finetune 0 (C-1 .. B-3), the nearest one for other periods.
std::string NoteName(int period) {
  const auto& row = player::PeriodTable[0];
  std::size_t best = 0;
  for (std::size_t k = 1; k < row.size(); ++k) {
    if (std::abs(row[k] - period) < std::abs(row[best] - period)) best = k;
  }
  return fmt::format("{}{}", kNoteNames[best % 12], best / 12 + 1);
}

std::string Meter(int level, bool heard) {
  if (!heard) return "  muted   ";
  const int cells = (std::clamp(level, 0, kMaxLevel) * kMeterCells + kMaxLevel / 2) / kMaxLevel;
  return std::string(static_cast<std::size_t>(cells), '#') + std::string(static_cast<std::size_t>(kMeterCells - cells), ' ');
}

}  // namespace

std::string NoteText(std::span<const std::uint8_t, 4> n) {
  const int period = ((n[0] & 0x0F) << 8) | n[1];
  const int instrument = (n[0] & 0x10) | (n[2] >> 4);
  const int effect = n[2] & 0x0F;
  const int param = n[3];
  return fmt::format("{} {} {}", period == 0 ? std::string("---") : NoteName(period),
                     instrument == 0 ? std::string("..") : fmt::format("{:02}", instrument),
                     effect == 0 && param == 0 ? std::string("...") : fmt::format("{:X}{:02X}", effect, param));
}

std::vector<std::string> LiveView(std::span<const std::uint8_t> song, const player::ModuleLayout& layout,
                                  const LiveViewState& state, int width, int height) {
  const int position = std::clamp(state.position, 1, player::kOrderPositions);
  const std::uint8_t pattern = ByteAt(song, layout.order_offset + static_cast<std::size_t>(position - 1));
  const bool present = pattern < player::kOrderPositions;
  const auto columns = static_cast<std::size_t>(std::max(width, 0));
  std::vector<std::string> lines;
  lines.push_back(fmt::format("pos {:3}/{}  pattern {:3}", position, state.song_length, pattern));

  // The playing row in the middle; rows before the first and after the last are blank.
  const int rows = std::max(height - 2, 1);
  const int first = state.row - (rows - 1) / 2;
  for (int r = first; r < first + rows; ++r) {
    if (r < 0 || r >= player::kRowsPerPattern) {
      lines.emplace_back();
      continue;
    }
    std::string line = fmt::format("{} {:02} ", r == state.row ? '>' : ' ', r);
    for (int c = 0; c < player::kChannels; ++c) {
      std::array<std::uint8_t, kNoteBytes> note{};
      if (present) {
        const std::size_t at = layout.pattern_offset + std::size_t{player::kPatternBytes} * pattern +
                               static_cast<std::size_t>(r * player::kChannels + c) * kNoteBytes;
        for (std::size_t i = 0; i < kNoteBytes; ++i) note[i] = ByteAt(song, at + i);
      }
      line += "|" + NoteText(note);
    }
    lines.push_back(std::move(line));
  }

  std::string meters = "     ";
  for (int c = 0; c < player::kChannels; ++c) {
    meters += "|" + Meter(state.levels[static_cast<std::size_t>(c)], (state.heard >> c) & 1);
  }
  lines.push_back(std::move(meters));
  // Too few lines for all of it: the playing row first, then its meters, then the header.
  if (height < 3) {
    std::vector<std::string> fewer;
    if (height >= 1) fewer.push_back(lines[1]);
    if (height >= 2) fewer.push_back(lines.back());
    lines = std::move(fewer);
  }
  for (std::string& line : lines) line = CutToColumns(line, columns);
  return lines;
}

}  // namespace moonpost::modplay
