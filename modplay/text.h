// Small text helpers for modplay's lines: progress bars, cutting to a width. (Lengths of sound
// as text: host/time_text.h.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moonpost::modplay {

// "[#####-----]" with `width` cells between the brackets; `fraction` clamped to 0..1.
std::string ProgressBar(double fraction, int width);
// Columns `text` takes on a terminal (one per UTF-8 character).
std::size_t Columns(std::string_view text);
// The start of `text` that fits in `columns`, never cutting a UTF-8 character in two.
std::string CutToColumns(std::string_view text, std::size_t columns);

}  // namespace moonpost::modplay
