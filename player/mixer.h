// (to be written) see player/player.h for what this file pair holds.
#pragma once

#include "machine/machine.h"

namespace moonpost::player {

struct Player;

}  // namespace moonpost::player
