#include "host/pacer.h"

namespace moonpost::host {

std::chrono::nanoseconds Pacer::Turn(std::chrono::nanoseconds virtual_now, WallClock::time_point wall_now) {
  if (!anchored_) {
    anchored_ = true;
    anchor_virtual_ = virtual_now;
    anchor_wall_ = wall_now;
    return std::chrono::nanoseconds{0};
  }
  const WallClock::time_point due = anchor_wall_ + (virtual_now - anchor_virtual_);
  if (due > wall_now) return due - wall_now;
  const std::chrono::nanoseconds lag = wall_now - due;
  if (lag > max_lag_) {
    ++times_behind_;
    dropped_ += lag;
    anchor_virtual_ = virtual_now;
    anchor_wall_ = wall_now;
  }
  return std::chrono::nanoseconds{0};
}

}  // namespace moonpost::host
