// The intro's own kinds of compute work and what each costs on the CPU profiles it runs on.
#pragma once

#include "pc/program_pc.h"

namespace moonpost::intro {

extern const pc::WorkKind kRasterLine;    // set-up of one textured line
extern const pc::WorkKind kRasterPoint;   // one textured point (2x2 block) of the rasteriser
extern const pc::WorkKind kScrollerWord;  // one word of the credits line handled by the scroller

}  // namespace moonpost::intro
