// The keys a host keeps for itself, whatever its window system: the rules, with no SDL, so a
// window and a web page treat them alike.
//
//   F11, Alt+Enter   fullscreen on and off
//   Ctrl+F5          save the picture as a PNG file
//   Ctrl+Alt+F5      start or stop a video of picture and sound; Ctrl+Shift+F5 too, since X
//                    servers and most Linux desktops take Ctrl+Alt+F keys for switching consoles
//                    and never pass them on
//   Pause            pause and resume the machine (Alt+Pause too)
//
// A key pressed for the host is the host's until it is released: neither its press, its
// repeats nor its release reach the program. (A modifier pressed first, Ctrl or Alt, has
// already gone to the program; the intro ignores modifiers.)
#pragma once

#include <vector>

namespace moonpost::host {

enum class HostKey { kOther, kEnter, kF5, kF11, kPause };
enum class HostAction { kNone, kFullscreen, kSavePicture, kToggleVideo, kPause };

struct KeyMods {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// What pressing `key` with `mods` asks of the host (kNone: the key is the program's).
HostAction HostActionFor(HostKey key, KeyMods mods);

class HostKeys {
 public:
  struct Route {
    bool to_program = true;              // send the key to the virtual keyboard
    HostAction action = HostAction::kNone;  // do this now
  };
  // One key event. `id` is the window system's code for the physical key, to match a release
  // with its press; `repeat` marks the window system's key repeat.
  Route Key(int id, HostKey key, bool down, bool repeat, KeyMods mods);

 private:
  std::vector<int> held_;  // keys whose press the host took
};

}  // namespace moonpost::host
