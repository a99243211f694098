// The player's own kinds of compute work and what each costs on the CPU profiles it runs on.
#pragma once

#include "pc/program_pc.h"

namespace moonpost::player {

extern const pc::WorkKind kMixFrame;    // one output frame of the four-channel mixer
extern const pc::WorkKind kReplayTick;  // one tick of the replay engine

}  // namespace moonpost::player
