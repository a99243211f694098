#include "player/work.h"

namespace moonpost::player {

namespace {

// Cycles per unit on each profile (calibration: docs/machine.md).
constexpr machine::WorkPrice kMixFramePrices[] = {{"386dx40", 130}, {"486dx2-66", 60}, {"pentium-100", 30}};
constexpr machine::WorkPrice kReplayTickPrices[] = {{"386dx40", 1500}, {"486dx2-66", 900}, {"pentium-100", 500}};

}  // namespace

const machine::WorkKind kMixFrame{"mix frame", kMixFramePrices};
const machine::WorkKind kReplayTick{"replay tick", kReplayTickPrices};

}  // namespace moonpost::player
