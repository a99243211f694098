#include "modplay/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace moonpost::modplay {

std::string FormatDuration(double seconds, bool tenths) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Round once, in the unit shown, so 59.96 s reads 1:00.0 rather than 0:60.0.
  const long long units = std::llround(seconds * (tenths ? 10.0 : 1.0));
  const long long whole = tenths ? units / 10 : units;
  const long long h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
  std::string text = h > 0 ? fmt::format("{}:{:02}:{:02}", h, m, s) : fmt::format("{}:{:02}", m, s);
  if (tenths) text += fmt::format(".{}", units % 10);
  return text;
}

std::string ProgressBar(double fraction, int width) {
  if (!std::isfinite(fraction)) fraction = 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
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
    if (used == columns) return std::string(text.substr(0, i));
    ++used;
  }
  return std::string(text);
}

}  // namespace moonpost::modplay
