/*
 * Checks that KeyFromDomCode turns DOM key code names into a PC scan code with a second flag, and
 * gives nothing for names it does not know.
 */
#include "web/dom_keys.h"

#include <gtest/gtest.h>

namespace moonpost::web {
using host::KeyCode;
namespace {

TEST(DomKeys, PageKeysBecomeTheScanCodesOfTheSameKeyPositions) {
  struct Case {
    const char* code;
    KeyCode key;
  };
  // Enter and NumpadEnter share a scan code, as do ArrowUp and Numpad8, and differ only in the
  // second field, so both keys of each pair are checked.
  for (const Case& c : {Case{"Escape", {0x01, false}}, Case{"KeyA", {0x1E, false}}, Case{"KeyQ", {0x10, false}},
                        Case{"Digit1", {0x02, false}}, Case{"Enter", {0x1C, false}}, Case{"NumpadEnter", {0x1C, true}},
                        Case{"ControlRight", {0x1D, true}}, Case{"ArrowUp", {0x48, true}},
                        Case{"Numpad8", {0x48, false}}, Case{"F12", {0x58, false}},
                        Case{"IntlBackslash", {0x2B, false}}, Case{"Space", {0x39, false}}}) {
    EXPECT_EQ(KeyFromDomCode(c.code), c.key) << c.code;
  }
}

TEST(DomKeys, KeysThePcKeyboardLacksGiveNothing) {
  // The empty name and the lowercase "keya" show that matching is exact and case-sensitive.
  for (const char* code : {"PrintScreen", "Pause", "AudioVolumeUp", "Lang1", "", "keya"}) {
    EXPECT_EQ(KeyFromDomCode(code), std::nullopt) << code;
  }
}

}  // namespace
}  // namespace moonpost::web
