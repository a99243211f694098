#include "player/levels.h"

#include <algorithm>
#include <cstdlib>

#include "player/player.h"

namespace moonpost::player {

std::array<int, kChannels> ChannelLevels(const Player& player) {
  std::array<int, kChannels> levels{};
  for (int c = 0; c < kChannels; ++c) {
    const ChannelState& ch = player.replay.Channels[static_cast<std::size_t>(c)];
    if (ch.SoundingData.IsNull() || ch.Volume == 0) continue;
    // The bytes from the position on, up to the end of this pass through the sample.
    const std::uint32_t end = std::max<std::uint32_t>(ch.End, ch.Pos);
    const std::uint32_t count = std::min<std::uint32_t>(end - ch.Pos, kLevelWindowBytes);
    if (count == 0) continue;
    const auto* bytes = reinterpret_cast<const std::int8_t*>(player.pc.At(ch.SoundingData.Linear() + ch.Pos, count));
    // A byte's distance from 0 is at most 128 and fits a byte: kept in bytes, the loop runs
    // sixteen bytes at a time where the compiler can.
    std::uint8_t peak = 0;
    for (std::uint32_t i = 0; i < count; ++i) peak = std::max(peak, static_cast<std::uint8_t>(std::abs(int{bytes[i]})));
    // A full-scale sample (peak 128) at volume 64 is the top of the meter.
    levels[static_cast<std::size_t>(c)] = std::min(kMaxLevel, (peak * ch.Volume + 64) / 128);
  }
  return levels;
}

}  // namespace moonpost::player
