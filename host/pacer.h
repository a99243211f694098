// Keeps virtual time in step with the wall clock, for hosts a person watches.
//
// At each host turn the pacer compares the machine's time with the wall clock since its anchor.
// Ahead: it says how long to sleep (so CPU use stays low). Behind by up to `max_lag`: it lets the
// machine run on unpaced to catch up. Behind by more (the host was too slow, or was suspended):
// it does not try to catch up all at once — it moves the anchor to now, so virtual time falls
// behind gracefully, and counts the event and the time dropped.
#pragma once

#include <chrono>
#include <cstdint>

namespace moonpost::host {

class Pacer {
 public:
  using WallClock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kDefaultMaxLag = std::chrono::milliseconds(250);

  explicit Pacer(std::chrono::nanoseconds max_lag = kDefaultMaxLag) : max_lag_(max_lag) {}

  // `virtual_now` is the machine's time; returns how long to sleep before going on (0 when
  // behind). The first call anchors both clocks.
  std::chrono::nanoseconds Turn(std::chrono::nanoseconds virtual_now, WallClock::time_point wall_now);

  // Forgets the anchor: the next turn anchors anew (after another clock paced the machine).
  void Reanchor() { anchored_ = false; }

  std::uint64_t times_behind() const { return times_behind_; }
  std::chrono::nanoseconds dropped() const { return dropped_; }

 private:
  std::chrono::nanoseconds max_lag_;
  bool anchored_ = false;
  std::chrono::nanoseconds anchor_virtual_{0};
  WallClock::time_point anchor_wall_{};
  std::uint64_t times_behind_ = 0;
  std::chrono::nanoseconds dropped_{0};
};

}  // namespace moonpost::host
