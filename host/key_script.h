// Keys as the virtual keyboard sends them, and the key script language of the hosts.
//
// A key is a scan code of set 1: a make code, sent with an E0h prefix for the keys that the
// enhanced keyboard added (right Ctrl and Alt, the arrow and editing blocks, keypad Enter and /).
// Releasing sends the make code with bit 7 set, after the same prefix.
//
// Key script: events separated by commas, each TIME ":" ACTION, blanks around tokens ignored.
//   TIME    a duration of virtual time since power-on: 500ms, 2s, 3.5s, 1m (see time_text.h)
//   ACTION  KEY            tap: make at TIME, break 100 ms later
//           hold-KEY       make only (the key stays down)
//           release-KEY    break only
//   KEY     a name, case-insensitive: esc, enter, space, tab, backspace, a..z, 0..9, f1..f12,
//           lshift, rshift, lctrl, rctrl, lalt, ralt, capslock, numlock, scrolllock, up, down,
//           left, right, home, end, pgup, pgdn, ins, del, minus, equals, lbracket, rbracket,
//           semicolon, apostrophe, grave, backslash, comma, period, slash, kp0..kp9, kpenter,
//           kpplus, kpminus, kpstar, kpslash, kpperiod, lwin, rwin, menu
// Example: "2s:esc"  or  "1s:hold-lshift, 1.2s:a, 1.5s:release-lshift, 4s:esc".
// Events may be written in any order; they happen in time order (ties in written order).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moonpost::host {

struct KeyCode {
  std::uint8_t make = 0;   // set 1 make code, 01h..7Fh
  bool extended = false;   // sent after an E0h prefix
  friend bool operator==(KeyCode, KeyCode) = default;
};

inline constexpr KeyCode kEscKey{0x01, false};

// The bytes the keyboard sends when the key goes down (make) or up (break).
std::vector<std::uint8_t> ScanBytes(KeyCode key, bool make);
// The key named as in the script language; empty for an unknown name.
std::optional<KeyCode> KeyByName(std::string_view name);

enum class KeyAction { kTap, kHold, kRelease };

struct KeyEvent {
  std::chrono::microseconds at{0};
  KeyAction action = KeyAction::kTap;
  KeyCode key;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// How long a tapped key stays down.
inline constexpr std::chrono::microseconds kTapLength = std::chrono::milliseconds(100);

// Parses a script into events sorted by time (stable). Throws OptionError with the offending
// event in the message.
std::vector<KeyEvent> ParseKeyScript(std::string_view script);

}  // namespace moonpost::host
