#include "intro/work.h"

namespace moonpost::intro {

namespace {

// Cycles per unit on each profile (calibration: docs/machine.md).
constexpr pc::WorkPrice kRasterLinePrices[] = {{"386dx40", 250}, {"486dx2-66", 140}, {"pentium-100", 90}};
constexpr pc::WorkPrice kRasterPointPrices[] = {{"386dx40", 60}, {"486dx2-66", 28}, {"pentium-100", 12}};
constexpr pc::WorkPrice kScrollerWordPrices[] = {{"386dx40", 20}, {"486dx2-66", 12}, {"pentium-100", 6}};

}  // namespace

const pc::WorkKind kRasterLine{"raster line", kRasterLinePrices};
const pc::WorkKind kRasterPoint{"raster point", kRasterPointPrices};
const pc::WorkKind kScrollerWord{"scroller word", kScrollerWordPrices};

}  // namespace moonpost::intro
