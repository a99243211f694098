/*
 * Turns option text into times and times into text: durations like "1.5s" into microseconds,
 * "HH:MM:SS" into seconds since midnight, and seconds or microseconds into short readable strings.
 * Also converts between durations and machine cycles at a given clock rate, with 128-bit or split
 * arithmetic to avoid overflow. Bad text throws OptionError with a message that shows the expected
 * form.
 */
#include "host/time_text.h"

#include <fmt/format.h>

#include <cmath>

#include "host/host_error.h"

namespace moonpost::host {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// Longer than any run anyone waits for, short enough that cycle arithmetic cannot overflow.
constexpr std::int64_t kMaxMicros = std::int64_t{10'000} * 3600 * kMicrosPerSecond;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void BadDuration(std::string_view text, std::string_view why) {
  throw OptionError(fmt::format("'{}' is not a duration ({}); write e.g. 500ms, 30s, 1.5s, 2m or 1h", text, why));
}

}  // namespace

std::chrono::microseconds ParseDuration(std::string_view text) {
  if (text.starts_with('-')) {
    throw OptionError(fmt::format("'{}' is a negative time; times count from power-on, 0 or more", text));
  }
  std::size_t i = 0;
  std::int64_t whole = 0;
  std::size_t whole_digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    // Checked before multiplying, so whole stays near 3.6e13 and cannot overflow; a count that
    // large is too long even in the smallest unit.
    if (whole > kMaxMicros) BadDuration(text, "too long");
    whole = whole * 10 + (text[i] - '0');
    ++i;
    ++whole_digits;
  }
  // The fraction is kept to 9 digits (nanoseconds of the unit); more cannot matter here.
  std::int64_t fraction = 0;
  std::int64_t fraction_scale = 1;
  std::size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      // Digits past the ninth are still consumed but ignored, so fraction_scale never exceeds 1e9.
      if (fraction_scale < 1'000'000'000) {
        fraction = fraction * 10 + (text[i] - '0');
        fraction_scale *= 10;
      }
      ++i;
      ++fraction_digits;
    }
    // "5.s" is refused, while ".5s" passes because the fraction alone counts as a number.
    if (fraction_digits == 0) BadDuration(text, "no digits after the point");
  }
  if (whole_digits == 0 && fraction_digits == 0) BadDuration(text, "no number");
  const std::string_view unit = text.substr(i);
  std::int64_t unit_micros = 0;
  if (unit == "ms") unit_micros = 1'000;
  else if (unit == "s") unit_micros = kMicrosPerSecond;
  else if (unit == "m") unit_micros = 60 * kMicrosPerSecond;
  else if (unit == "h") unit_micros = 3600 * kMicrosPerSecond;
  else if (unit.empty()) BadDuration(text, "no unit");
  else BadDuration(text, fmt::format("unknown unit '{}'", unit));
  // Trace "1.5s": whole 1, fraction 5, scale 10, unit 1e6, giving 1e6 + 5*1e6/10 = 1,500,000 µs;
  // the fractional part is truncated, so "0.0000005s" gives 0.
  if (whole > kMaxMicros / unit_micros) BadDuration(text, "too long");
  // fraction < fraction_scale <= 1e9 and unit_micros <= 3.6e9: the product fits in 63 bits.
  const std::int64_t micros = whole * unit_micros + fraction * unit_micros / fraction_scale;
  // The fraction can still push a whole part that just passed over the limit.
  if (micros > kMaxMicros) BadDuration(text, "too long");
  return std::chrono::microseconds(micros);
}

std::string FormatMinutes(double seconds, bool tenths) {
  // NaN, infinities and negatives all show as zero.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Round once, in the unit shown, so 59.96 s reads 1:00.0 rather than 0:60.0.
  const long long units = std::llround(seconds * (tenths ? 10.0 : 1.0));
  const long long whole = tenths ? units / 10 : units;
  const long long h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
  // Minutes are padded only when hours are shown: 125 s reads "2:05", 3725 s reads "1:02:05".
  std::string text = h > 0 ? fmt::format("{}:{:02}:{:02}", h, m, s) : fmt::format("{}:{:02}", m, s);
  if (tenths) text += fmt::format(".{}", units % 10);
  return text;
}

std::string FormatDuration(std::chrono::microseconds d) {
  const std::int64_t us = d.count();
  if (us < 0) return fmt::format("-{}", FormatDuration(-d));
  // Sub-second whole milliseconds read "250ms"; anything else reads as seconds with trailing zeros
  // dropped: 1,500,000 µs gives "1.5s", 1,250 µs gives "0.00125s".
  if (us % kMicrosPerSecond != 0) {
    if (us < kMicrosPerSecond && us % 1000 == 0) return fmt::format("{}ms", us / 1000);
    std::string s = fmt::format("{}.{:06}", us / kMicrosPerSecond, us % kMicrosPerSecond);
    while (s.back() == '0') s.pop_back();
    return s + "s";
  }
  std::int64_t seconds = us / kMicrosPerSecond;
  if (seconds == 0) return "0s";
  // Whole seconds are split into units, skipping empty ones: 3725 s gives "1h2m5s", 3600 s gives
  // "1h".
  std::string out;
  if (seconds >= 3600) out += fmt::format("{}h", seconds / 3600), seconds %= 3600;
  if (seconds >= 60) out += fmt::format("{}m", seconds / 60), seconds %= 60;
  if (seconds > 0) out += fmt::format("{}s", seconds);
  return out;
}

std::uint32_t ParseClockTime(std::string_view text) {
  const auto bad = [&] {
    throw OptionError(fmt::format("'{}' is not a time of day; write HH:MM:SS, e.g. 23:59:30", text));
  };
  // Fixed width only, so "9:00:00" is refused.
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') bad();
  const auto two = [&](std::size_t at) {
    if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) bad();
    return static_cast<std::uint32_t>((text[at] - '0') * 10 + (text[at + 1] - '0'));
  };
  const std::uint32_t hours = two(0), minutes = two(3), seconds = two(6);
  if (hours > 23 || minutes > 59 || seconds > 59) bad();
  // Ranges 0..86399; 23:59:30 gives 86370.
  return hours * 3600 + minutes * 60 + seconds;
}

machine::Cycles DurationToCycles(std::chrono::microseconds d, std::uint64_t cpu_hz) {
  // Zero and negative durations both give 0 cycles.
  if (d.count() <= 0) return 0;
  // The 128-bit product cannot overflow; the division truncates, so 1 s at 1,000,000 Hz gives
  // exactly 1,000,000.
  const unsigned __int128 cycles =
      static_cast<unsigned __int128>(d.count()) * cpu_hz / static_cast<unsigned __int128>(kMicrosPerSecond);
  const unsigned __int128 limit = ~machine::Cycles{0} - 1;  // below kNever
  return cycles > limit ? static_cast<machine::Cycles>(limit) : static_cast<machine::Cycles>(cycles);
}

std::chrono::nanoseconds CyclesToDuration(machine::Cycles cycles, std::uint64_t cpu_hz) {
  // A zero rate gives zero rather than dividing by zero.
  if (cpu_hz == 0) return std::chrono::nanoseconds{0};
  // Whole seconds and the rest apart, so that no product overflows 64 bits (cpu_hz < 2^34).
  constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
  // Example: 3,500,000 cycles at 1,000,000 Hz gives 3*1e9 + 500,000*1e9/1e6 = 3,500,000,000 ns;
  // the remainder's division truncates.
  const std::uint64_t ns = cycles / cpu_hz * kNsPerSecond + cycles % cpu_hz * kNsPerSecond / cpu_hz;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

}  // namespace moonpost::host
