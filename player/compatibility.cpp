/*
 * Scans a module's bytes along its order list, following the replay's row flow, and counts each
 * note whose command the replay ignores or whose parameter matches a variant rule. Command counts
 * go into a fixed array indexed by table slot; variant counts go into a vector parallel to the
 * variant table. Both are then flattened into one list in table order.
 */
#include "player/compatibility.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "player/commands.h"
#include "player/replay.h"

namespace moonpost::player {

namespace {

constexpr std::size_t kNoteBytes = 4;
constexpr int kTableEntries = 32;  // commands 0..F, then E0..EF

// Bytes past the end read as zero, so a short module yields effect 0, parameter 0 notes, which are
// skipped as no command.
std::uint8_t ByteAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return offset < bytes.size() ? bytes[offset] : 0;
}

// Only the first hit records where it happened; later hits only add to the count.
void Count(CompatibilityFinding& f, int position, int row) {
  if (f.count++ == 0) {
    f.first_position = position;
    f.first_row = row;
  }
}

}  // namespace

std::vector<CompatibilityFinding> FindIncompatibilities(std::span<const std::uint8_t> module,
                                                        const ModuleLayout& layout) {
  const std::span<const ParameterVariant> variants = ParameterVariants();
  std::array<CompatibilityFinding, kTableEntries> commands{};
  std::vector<CompatibilityFinding> by_variant(variants.size());

  // The song length byte is clamped to the size of the order list.
  const int song_length = std::min<int>(ByteAt(module, layout.song_length_offset), kOrderPositions);
  int first_row = 0;
  // Positions are counted from 1 to match `first_position`, so the order byte of position p is at
  // p-1.
  for (int position = 1; position <= song_length; ++position) {
    const std::uint8_t pattern = ByteAt(module, layout.order_offset + static_cast<std::size_t>(position - 1));
    // A break affects only the next position: its row is taken and then reset, even when that
    // pattern is skipped below.
    const int start = first_row;
    first_row = 0;
    if (pattern >= kOrderPositions) continue;  // played as an empty pattern
    const std::size_t base = layout.pattern_offset + std::size_t{kPatternBytes} * pattern;
    for (int row = start; row < kRowsPerPattern; ++row) {
      std::optional<std::uint8_t> pending_break;
      for (int c = 0; c < kChannels; ++c) {
        // Notes are stored row by row, with each row's channels in order.
        const std::size_t at = base + static_cast<std::size_t>(row * kChannels + c) * kNoteBytes;
        const std::uint8_t effect = ByteAt(module, at + 2) & 0x0F;
        const std::uint8_t param = ByteAt(module, at + 3);
        if (effect == effect::kArpeggio && param == 0) continue;  // no command at all
        const Command& command = CommandFor(effect, param);
        if (!command.played()) {
          // Extended commands take slots 16..31 by the parameter's high nibble, so E63h lands in
          // slot 22.
          const int index = effect == effect::kExtended ? 16 + (param >> 4) : effect;
          CompatibilityFinding& f = commands[static_cast<std::size_t>(index)];
          f.code = command.code;
          f.name = command.name;
          f.instead = command.instead;
          Count(f, position, row);
        }
        // One note can be counted both as an unplayed command and under any number of variants.
        for (std::size_t v = 0; v < variants.size(); ++v) {
          if (variants[v].applies(effect, param)) Count(by_variant[v], position, row);
        }
        // The replay's row flow: a jump starts the next pattern at its top, a break at its row;
        // the later channel wins.
        if (effect == effect::kPatternBreak) pending_break = BreakRow(param);
        if (effect == effect::kPositionJump) pending_break = 0;
      }
      // The row's remaining rows are not read; the next position starts at the chosen row. With
      // both a break and a jump in one row, the higher channel decides.
      if (pending_break) {
        first_row = *pending_break;
        break;
      }
    }
  }

  // The commands come in slot order and are followed by the variants, which gives the order the
  // header promises.
  std::vector<CompatibilityFinding> findings;
  for (const CompatibilityFinding& f : commands) {
    if (f.count > 0) findings.push_back(f);
  }
  for (std::size_t v = 0; v < variants.size(); ++v) {
    if (by_variant[v].count == 0) continue;
    CompatibilityFinding f = by_variant[v];
    f.code = variants[v].code;
    f.name = variants[v].name;
    f.instead = variants[v].instead;
    findings.push_back(f);
  }
  return findings;
}

// A count of 1 reads "once"; higher counts read "N times".
std::string DescribeFinding(const CompatibilityFinding& f) {
  return fmt::format("{} {} ({}, first at position {}, row {}): {}", f.code, f.name,
                     f.count == 1 ? std::string("once") : fmt::format("{} times", f.count), f.first_position,
                     f.first_row, f.instead);
}

std::string NameFindings(std::span<const CompatibilityFinding> findings) {
  std::string names;
  for (const CompatibilityFinding& f : findings) {
    if (!names.empty()) names += ", ";
    names += fmt::format("{} {}", f.code, f.name);
  }
  return names;
}

}  // namespace moonpost::player
