#include "host/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/time_text.h"

namespace moonpost::host {

namespace {

constexpr std::uint8_t kExtendedPrefix = 0xE0;
constexpr std::uint8_t kBreakBit = 0x80;

struct NamedKey {
  std::string_view name;
  KeyCode key;
};

// Set 1 make codes by their position on the keyboard (US legends).
constexpr std::array kNamedKeys = {
    NamedKey{"esc", {0x01}},        NamedKey{"1", {0x02}},         NamedKey{"2", {0x03}},
    NamedKey{"3", {0x04}},          NamedKey{"4", {0x05}},         NamedKey{"5", {0x06}},
    NamedKey{"6", {0x07}},          NamedKey{"7", {0x08}},         NamedKey{"8", {0x09}},
    NamedKey{"9", {0x0A}},          NamedKey{"0", {0x0B}},         NamedKey{"minus", {0x0C}},
    NamedKey{"equals", {0x0D}},     NamedKey{"backspace", {0x0E}}, NamedKey{"tab", {0x0F}},
    NamedKey{"q", {0x10}},          NamedKey{"w", {0x11}},         NamedKey{"e", {0x12}},
    NamedKey{"r", {0x13}},          NamedKey{"t", {0x14}},         NamedKey{"y", {0x15}},
    NamedKey{"u", {0x16}},          NamedKey{"i", {0x17}},         NamedKey{"o", {0x18}},
    NamedKey{"p", {0x19}},          NamedKey{"lbracket", {0x1A}},  NamedKey{"rbracket", {0x1B}},
    NamedKey{"enter", {0x1C}},      NamedKey{"lctrl", {0x1D}},     NamedKey{"a", {0x1E}},
    NamedKey{"s", {0x1F}},          NamedKey{"d", {0x20}},         NamedKey{"f", {0x21}},
    NamedKey{"g", {0x22}},          NamedKey{"h", {0x23}},         NamedKey{"j", {0x24}},
    NamedKey{"k", {0x25}},          NamedKey{"l", {0x26}},         NamedKey{"semicolon", {0x27}},
    NamedKey{"apostrophe", {0x28}}, NamedKey{"grave", {0x29}},     NamedKey{"lshift", {0x2A}},
    NamedKey{"backslash", {0x2B}},  NamedKey{"z", {0x2C}},         NamedKey{"x", {0x2D}},
    NamedKey{"c", {0x2E}},          NamedKey{"v", {0x2F}},         NamedKey{"b", {0x30}},
    NamedKey{"n", {0x31}},          NamedKey{"m", {0x32}},         NamedKey{"comma", {0x33}},
    NamedKey{"period", {0x34}},     NamedKey{"slash", {0x35}},     NamedKey{"rshift", {0x36}},
    NamedKey{"kpstar", {0x37}},     NamedKey{"lalt", {0x38}},      NamedKey{"space", {0x39}},
    NamedKey{"capslock", {0x3A}},   NamedKey{"f1", {0x3B}},        NamedKey{"f2", {0x3C}},
    NamedKey{"f3", {0x3D}},         NamedKey{"f4", {0x3E}},        NamedKey{"f5", {0x3F}},
    NamedKey{"f6", {0x40}},         NamedKey{"f7", {0x41}},        NamedKey{"f8", {0x42}},
    NamedKey{"f9", {0x43}},         NamedKey{"f10", {0x44}},       NamedKey{"numlock", {0x45}},
    NamedKey{"scrolllock", {0x46}}, NamedKey{"kp7", {0x47}},       NamedKey{"kp8", {0x48}},
    NamedKey{"kp9", {0x49}},        NamedKey{"kpminus", {0x4A}},   NamedKey{"kp4", {0x4B}},
    NamedKey{"kp5", {0x4C}},        NamedKey{"kp6", {0x4D}},       NamedKey{"kpplus", {0x4E}},
    NamedKey{"kp1", {0x4F}},        NamedKey{"kp2", {0x50}},       NamedKey{"kp3", {0x51}},
    NamedKey{"kp0", {0x52}},        NamedKey{"kpperiod", {0x53}},  NamedKey{"f11", {0x57}},
    NamedKey{"f12", {0x58}},
    // The enhanced keyboard's additions, sent after E0h.
    NamedKey{"kpenter", {0x1C, true}}, NamedKey{"rctrl", {0x1D, true}}, NamedKey{"kpslash", {0x35, true}},
    NamedKey{"ralt", {0x38, true}},    NamedKey{"home", {0x47, true}},  NamedKey{"up", {0x48, true}},
    NamedKey{"pgup", {0x49, true}},    NamedKey{"left", {0x4B, true}},  NamedKey{"right", {0x4D, true}},
    NamedKey{"end", {0x4F, true}},     NamedKey{"down", {0x50, true}},  NamedKey{"pgdn", {0x51, true}},
    NamedKey{"ins", {0x52, true}},     NamedKey{"del", {0x53, true}},   NamedKey{"lwin", {0x5B, true}},
    NamedKey{"rwin", {0x5C, true}},    NamedKey{"menu", {0x5D, true}},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::vector<std::uint8_t> ScanBytes(KeyCode key, bool make) {
  std::vector<std::uint8_t> bytes;
  if (key.extended) bytes.push_back(kExtendedPrefix);
  bytes.push_back(make ? key.make : static_cast<std::uint8_t>(key.make | kBreakBit));
  return bytes;
}

std::optional<KeyCode> KeyByName(std::string_view name) {
  const std::string lower = Lower(name);
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == lower) return k.key;
  }
  return std::nullopt;
}

std::vector<KeyEvent> ParseKeyScript(std::string_view script) {
  std::vector<KeyEvent> events;
  std::string_view rest = script;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = Trim(rest.substr(0, comma));
    const auto bad = [&](std::string_view why) {
      throw OptionError(fmt::format("key script: '{}': {} (write e.g. \"2s:esc,3.5s:hold-lshift\")", item, why));
    };
    const auto bad_time = [&](std::string_view why) { throw OptionError(fmt::format("key script: '{}': {}", item, why)); };
    if (item.empty()) bad("empty event");
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) bad("no ':' between time and key");
    KeyEvent event;
    try {
      event.at = ParseDuration(Trim(item.substr(0, colon)));
    } catch (const OptionError& e) {
      bad_time(e.what());
    }
    std::string action = Lower(Trim(item.substr(colon + 1)));
    std::string_view key_name = action;
    if (key_name.starts_with("hold-")) {
      event.action = KeyAction::kHold;
      key_name.remove_prefix(5);
    } else if (key_name.starts_with("release-")) {
      event.action = KeyAction::kRelease;
      key_name.remove_prefix(8);
    }
    if (key_name.empty()) bad("no key");
    const std::optional<KeyCode> key = KeyByName(key_name);
    if (!key) bad(fmt::format("unknown key '{}'", key_name));
    event.key = *key;
    events.push_back(event);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::stable_sort(events.begin(), events.end(), [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
  return events;
}

}  // namespace moonpost::host
