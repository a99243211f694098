// How loud each channel sounds now, for a level meter: the channel's volume times the loudest
// of the next sample bytes it plays (0 for a silent channel). A look at the player's state, read
// only; the mixer and the replay never use it.
#pragma once

#include <array>
#include <cstdint>

#include "player/module_format.h"

namespace moonpost::player {

struct Player;

inline constexpr int kMaxLevel = 64;
inline constexpr std::uint16_t kLevelWindowBytes = 256;  // sample bytes looked at

// 0..kMaxLevel for channels 1..4 (at indices 0..3).
std::array<int, kChannels> ChannelLevels(const Player& player);

}  // namespace moonpost::player
