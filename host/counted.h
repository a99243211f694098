// A count with its noun, as a sentence says it: "1 spin", "3 spins", "0 underruns".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace moonpost::host {

// `plural` defaults to the singular with an "s".
inline std::string Counted(std::uint64_t n, std::string_view singular, std::string_view plural = {}) {
  if (n == 1) return fmt::format("1 {}", singular);
  return plural.empty() ? fmt::format("{} {}s", n, singular) : fmt::format("{} {}", n, plural);
}

}  // namespace moonpost::host
