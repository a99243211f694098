#include "player/work.h"

namespace moonpost::player {

namespace {

// Cycles per unit on each profile (calibration: docs/machine.md).
constexpr pc::WorkPrice kMixFramePrices[] = {{"386dx40", 130}, {"486dx2-66", 60}, {"pentium-100", 30}};
constexpr pc::WorkPrice kReplayTickPrices[] = {{"386dx40", 1500}, {"486dx2-66", 900}, {"pentium-100", 500}};

}  // namespace

const pc::WorkKind kMixFrame{"mix frame", kMixFramePrices};
const pc::WorkKind kReplayTick{"replay tick", kReplayTickPrices};

}  // namespace moonpost::player
