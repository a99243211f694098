#include "host/pacer.h"

#include <algorithm>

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

std::chrono::nanoseconds HostClock::Turn(std::optional<Sound> sound, std::chrono::nanoseconds virtual_now,
                                         Pacer::WallClock::time_point wall_now) {
  if (sound) {
    audio_paced_ = true;
    return sound->lead > sound->target ? sound->lead - sound->target : std::chrono::nanoseconds{0};
  }
  if (audio_paced_) pacer_.Reanchor();
  audio_paced_ = false;
  return pacer_.Turn(virtual_now, wall_now);
}

void StallWatch::TurnStarted(WallClock::time_point now) {
  if (have_last_) {
    const std::chrono::nanoseconds held = (now - last_) - asked_sleep_;
    if (held > limit_) {
      ++stalls_;
      longest_ = std::max(longest_, held);
    }
  }
  have_last_ = true;
  last_ = now;
  asked_sleep_ = std::chrono::nanoseconds{0};
}

void PresentGate::SetRefresh(int refresh_hz) {
  if (refresh_hz <= 0) refresh_hz = 60;
  period_ = std::chrono::nanoseconds(1'000'000'000 / refresh_hz);
}

bool PresentGate::Due(WallClock::time_point now) {
  if (!pending_) return false;
  if (presented_once_ && now - last_ < period_) return false;
  pending_ = false;
  presented_once_ = true;
  last_ = now;
  return true;
}

}  // namespace moonpost::host
