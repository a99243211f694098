#include "web/dom_keys.h"

#include <array>

namespace moonpost::web {

namespace {

struct DomKey {
  std::string_view code;  // KeyboardEvent.code
  std::string_view name;  // as in the key script language (key_script.h), which holds the codes
};

constexpr std::array kDomKeys = {
    DomKey{"Escape", "esc"},  DomKey{"Digit1", "1"},
    DomKey{"Digit2", "2"},  DomKey{"Digit3", "3"},
    DomKey{"Digit4", "4"},  DomKey{"Digit5", "5"},
    DomKey{"Digit6", "6"},  DomKey{"Digit7", "7"},
    DomKey{"Digit8", "8"},  DomKey{"Digit9", "9"},
    DomKey{"Digit0", "0"},  DomKey{"Minus", "minus"},
    DomKey{"Equal", "equals"},  DomKey{"Backspace", "backspace"},
    DomKey{"Tab", "tab"},  DomKey{"KeyQ", "q"},
    DomKey{"KeyW", "w"},  DomKey{"KeyE", "e"},
    DomKey{"KeyR", "r"},  DomKey{"KeyT", "t"},
    DomKey{"KeyY", "y"},  DomKey{"KeyU", "u"},
    DomKey{"KeyI", "i"},  DomKey{"KeyO", "o"},
    DomKey{"KeyP", "p"},  DomKey{"BracketLeft", "lbracket"},
    DomKey{"BracketRight", "rbracket"},  DomKey{"Enter", "enter"},
    DomKey{"ControlLeft", "lctrl"},  DomKey{"KeyA", "a"},
    DomKey{"KeyS", "s"},  DomKey{"KeyD", "d"},
    DomKey{"KeyF", "f"},  DomKey{"KeyG", "g"},
    DomKey{"KeyH", "h"},  DomKey{"KeyJ", "j"},
    DomKey{"KeyK", "k"},  DomKey{"KeyL", "l"},
    DomKey{"Semicolon", "semicolon"},  DomKey{"Quote", "apostrophe"},
    DomKey{"Backquote", "grave"},  DomKey{"ShiftLeft", "lshift"},
    DomKey{"Backslash", "backslash"},  DomKey{"IntlBackslash", "backslash"},
    DomKey{"KeyZ", "z"},  DomKey{"KeyX", "x"},
    DomKey{"KeyC", "c"},  DomKey{"KeyV", "v"},
    DomKey{"KeyB", "b"},  DomKey{"KeyN", "n"},
    DomKey{"KeyM", "m"},  DomKey{"Comma", "comma"},
    DomKey{"Period", "period"},  DomKey{"Slash", "slash"},
    DomKey{"ShiftRight", "rshift"},  DomKey{"NumpadMultiply", "kpstar"},
    DomKey{"AltLeft", "lalt"},  DomKey{"Space", "space"},
    DomKey{"CapsLock", "capslock"},  DomKey{"F1", "f1"},
    DomKey{"F2", "f2"},  DomKey{"F3", "f3"},
    DomKey{"F4", "f4"},  DomKey{"F5", "f5"},
    DomKey{"F6", "f6"},  DomKey{"F7", "f7"},
    DomKey{"F8", "f8"},  DomKey{"F9", "f9"},
    DomKey{"F10", "f10"},  DomKey{"F11", "f11"},
    DomKey{"F12", "f12"},  DomKey{"NumLock", "numlock"},
    DomKey{"ScrollLock", "scrolllock"},  DomKey{"Numpad0", "kp0"},
    DomKey{"Numpad1", "kp1"},  DomKey{"Numpad2", "kp2"},
    DomKey{"Numpad3", "kp3"},  DomKey{"Numpad4", "kp4"},
    DomKey{"Numpad5", "kp5"},  DomKey{"Numpad6", "kp6"},
    DomKey{"Numpad7", "kp7"},  DomKey{"Numpad8", "kp8"},
    DomKey{"Numpad9", "kp9"},  DomKey{"NumpadSubtract", "kpminus"},
    DomKey{"NumpadAdd", "kpplus"},  DomKey{"NumpadDecimal", "kpperiod"},
    DomKey{"NumpadEnter", "kpenter"},  DomKey{"ControlRight", "rctrl"},
    DomKey{"NumpadDivide", "kpslash"},  DomKey{"AltRight", "ralt"},
    DomKey{"Home", "home"},  DomKey{"ArrowUp", "up"},
    DomKey{"PageUp", "pgup"},  DomKey{"ArrowLeft", "left"},
    DomKey{"ArrowRight", "right"},  DomKey{"End", "end"},
    DomKey{"ArrowDown", "down"},  DomKey{"PageDown", "pgdn"},
    DomKey{"Insert", "ins"},  DomKey{"Delete", "del"},
    DomKey{"MetaLeft", "lwin"},  DomKey{"MetaRight", "rwin"},
    DomKey{"ContextMenu", "menu"},
};

}  // namespace

std::optional<KeyCode> KeyFromDomCode(std::string_view code) {
  for (const DomKey& k : kDomKeys) {
    if (k.code == code) return host::KeyByName(k.name);
  }
  return std::nullopt;
}

}  // namespace moonpost::web
