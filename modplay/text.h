// Small text helpers for modplay's lines: durations and progress bars.
#pragma once

#include <string>

namespace moonpost::modplay {

// "1:32" or, with tenths, "1:32.1"; hours when needed ("1:02:03").
std::string FormatDuration(double seconds, bool tenths = false);
// "[#####-----]" with `width` cells between the brackets; `fraction` clamped to 0..1.
std::string ProgressBar(double fraction, int width);

}  // namespace moonpost::modplay
