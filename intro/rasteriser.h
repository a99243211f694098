// (to be written) see intro/intro.h for what this file pair holds.
#pragma once

#include "machine/machine.h"

namespace moonpost::intro {

struct Intro;

struct RasterState {};

}  // namespace moonpost::intro
