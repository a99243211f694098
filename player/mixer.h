// The four-channel mixer: steps the channels through their samples, scales by volume, sums into
// unsigned 8-bit frames written straight into the fill buffer, and clocks the replay.
#pragma once

#include <cstdint>

#include "pc/program_pc.h"

namespace moonpost::player {

struct Player;

void MixMono(Player& player, std::uint16_t frames);
void MixStereo(Player& player, std::uint16_t frames);

}  // namespace moonpost::player
