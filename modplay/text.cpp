/*
 * Draws fixed-width progress bars and measures or trims UTF-8 text, counting one column for each
 * byte that does not start with the bits 10, so every character counts once whatever its length in
 * bytes.
 */
#include "modplay/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace moonpost::modplay {

std::string ProgressBar(double fraction, int width) {
  if (!std::isfinite(fraction)) fraction = 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Rounds half up: 0.25 of a width of 10 gives 2.5 + 0.5, so 3 filled cells and 7 dashes.
  const int filled = static_cast<int>(fraction * width + 0.5);
  return "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '-') + "]";
}

}  // namespace moonpost::modplay

namespace moonpost::modplay {

namespace {

bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t Columns(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += ContinuationByte(c) ? 0 : 1;
  return n;
}

std::string CutToColumns(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ContinuationByte(text[i])) continue;
    // Stops at the lead byte of the first character that would not fit, so the trailing bytes of
    // the last kept character stay with it.
    if (used == columns) return std::string(text.substr(0, i));
    ++used;
  }
  return std::string(text);
}

}  // namespace moonpost::modplay
