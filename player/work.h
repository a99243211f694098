// The player's own kinds of compute work and what each costs on the CPU profiles it runs on.
#pragma once

#include "machine/cpu_profile.h"

namespace moonpost::player {

extern const machine::WorkKind kMixFrame;    // one output frame of the four-channel mixer
extern const machine::WorkKind kReplayTick;  // one tick of the replay engine

}  // namespace moonpost::player
