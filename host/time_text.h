// Durations and clock times as users write them on the command line.
//
//   duration   a decimal number and a unit: "500ms", "30s", "1.5s", "2m", "1h" (no blanks, no
//              sign; the unit is required, so "30" is refused rather than guessed)
//   clock time "HH:MM:SS" on a 24-hour clock ("00:00:00" .. "23:59:59")
// and lengths of sound as players show them ("1:32", "1:02:03", "1:32.1").
// Durations are kept as whole microseconds: exact, and fine enough for key scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/types.h"

namespace moonpost::host {

// Throws OptionError naming the text when it is not a duration.
std::chrono::microseconds ParseDuration(std::string_view text);
// "1.5s", "2m", "500ms", "1h30m": the shortest exact form, for messages.
std::string FormatDuration(std::chrono::microseconds d);
// A length of sound as a player shows it: "1:32" or, with tenths, "1:32.1"; hours when needed
// ("1:02:03"). Rounded once, in the unit shown; a negative or non-finite length reads 0:00.
std::string FormatMinutes(double seconds, bool tenths = false);
// Seconds since midnight; throws OptionError.
std::uint32_t ParseClockTime(std::string_view text);
// Machine cycles at the given clock rate, rounded down (saturates instead of overflowing).
machine::Cycles DurationToCycles(std::chrono::microseconds d, std::uint64_t cpu_hz);
// The time `cycles` of a clock at `cpu_hz` last, rounded down to the nanosecond (exact integer
// arithmetic): the machine's virtual time, for the hosts that pace it.
std::chrono::nanoseconds CyclesToDuration(machine::Cycles cycles, std::uint64_t cpu_hz);

}  // namespace moonpost::host
