// The four-channel mixer: steps the channels through their samples, scales by volume, sums into
// unsigned 8-bit frames written straight into the fill buffer, and clocks the replay.
#pragma once

#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::player {

struct Player;

// Which channels are heard, bit c for channel c + 1: mute and solo for listeners, one channel at
// a time for per-channel files. A channel left out adds exactly nothing to the bytes, and
// everything else about it runs on unchanged (its replay, its sample position, its loops and
// end), so that it comes back where it would have been. The intro never changes it.
inline constexpr std::uint8_t kAllChannelsHeard = 0x0F;

struct MixerState {
  std::uint8_t HeardChannels = kAllChannelsHeard;
};

// Sets the channels the mixer hears from the next frame on; bits above channel 4 are ignored.
void SetHeardChannels(Player& player, std::uint8_t channels);

void MixMono(Player& player, std::uint16_t frames);
void MixStereo(Player& player, std::uint16_t frames);

}  // namespace moonpost::player
