// The intro's own kinds of compute work and what each costs on the CPU profiles it runs on.
#pragma once

#include "machine/cpu_profile.h"

namespace moonpost::intro {

extern const machine::WorkKind kRasterLine;    // set-up of one textured line
extern const machine::WorkKind kRasterPoint;   // one textured point (2x2 block) of the rasteriser
extern const machine::WorkKind kScrollerWord;  // one word of the credits line handled by the scroller

}  // namespace moonpost::intro
