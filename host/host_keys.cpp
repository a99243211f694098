#include "host/host_keys.h"

#include <algorithm>

namespace moonpost::host {

HostAction HostActionFor(HostKey key, KeyMods mods) {
  switch (key) {
    case HostKey::kF11:
      return HostAction::kFullscreen;
    case HostKey::kEnter:
      return mods.alt ? HostAction::kFullscreen : HostAction::kNone;
    case HostKey::kF5:
      if (!mods.ctrl) return HostAction::kNone;
      return mods.alt || mods.shift ? HostAction::kToggleVideo : HostAction::kSavePicture;
    case HostKey::kPause:
      return HostAction::kPause;
    case HostKey::kOther:
      break;
  }
  return HostAction::kNone;
}

HostKeys::Route HostKeys::Key(int id, HostKey key, bool down, bool repeat, KeyMods mods) {
  const auto held = std::find(held_.begin(), held_.end(), id);
  if (held != held_.end()) {
    if (!down) held_.erase(held);
    return Route{false, HostAction::kNone};  // a repeat or the release of the host's key
  }
  if (!down) return Route{};
  const HostAction action = HostActionFor(key, mods);
  if (action == HostAction::kNone) return Route{};
  held_.push_back(id);
  return Route{false, repeat ? HostAction::kNone : action};
}

}  // namespace moonpost::host
