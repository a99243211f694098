#include "host/key_script.h"

#include <gtest/gtest.h>

#include "host/host_error.h"
#include "host/sdl_keys.h"

#include <SDL.h>

namespace moonpost::host {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

KeyEvent Ev(std::int64_t ms, KeyAction action, std::uint8_t make, bool extended = false) {
  return KeyEvent{milliseconds(ms), action, KeyCode{make, extended}};
}

struct ScriptCase {
  const char* script;
  std::vector<KeyEvent> events;
};

TEST(ParseKeyScript, Events) {
  const ScriptCase cases[] = {
      {"2s:esc", {Ev(2000, KeyAction::kTap, 0x01)}},
      {"2s:esc,3.5s:a,4s:hold-lshift",
       {Ev(2000, KeyAction::kTap, 0x01), Ev(3500, KeyAction::kTap, 0x1E), Ev(4000, KeyAction::kHold, 0x2A)}},
      {" 1s : Hold-RCtrl , 1.5s:RELEASE-rctrl ",
       {Ev(1000, KeyAction::kHold, 0x1D, true), Ev(1500, KeyAction::kRelease, 0x1D, true)}},
      // Written out of order: happen in time order, equal times in the order written.
      {"5s:b,1s:up,5s:a,500ms:enter",
       {Ev(500, KeyAction::kTap, 0x1C), Ev(1000, KeyAction::kTap, 0x48, true), Ev(5000, KeyAction::kTap, 0x30),
        Ev(5000, KeyAction::kTap, 0x1E)}},
      {"0s:f12,1m:kpenter,1h:space",
       {Ev(0, KeyAction::kTap, 0x58), Ev(60'000, KeyAction::kTap, 0x1C, true), Ev(3'600'000, KeyAction::kTap, 0x39)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(ParseKeyScript(c.script), c.events);
  }
}

TEST(ParseKeyScript, RefusesBrokenEventsNamingThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "'': empty event"},
      {"2s:esc,", "'': empty event"},
      {"2s esc", "'2s esc': no ':' between time and key"},
      {"2:esc", "'2:esc': '2' is not a duration"},
      {"2s:", "'2s:': no key"},
      {"2s:hold-", "'2s:hold-': no key"},
      {"2s:escape", "unknown key 'escape'"},
      {"1s:a,2s:press-a", "unknown key 'press-a'"},
  };
  for (const auto& [script, fragment] : cases) {
    SCOPED_TRACE(script);
    try {
      ParseKeyScript(script);
      ADD_FAILURE() << "no error";
    } catch (const OptionError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }
}

TEST(ScanBytes, MakeAndBreakWithThePrefixOfExtendedKeys) {
  EXPECT_EQ(ScanBytes(kEscKey, true), (std::vector<std::uint8_t>{0x01}));
  EXPECT_EQ(ScanBytes(kEscKey, false), (std::vector<std::uint8_t>{0x81}));
  EXPECT_EQ(ScanBytes(*KeyByName("up"), true), (std::vector<std::uint8_t>{0xE0, 0x48}));
  EXPECT_EQ(ScanBytes(*KeyByName("up"), false), (std::vector<std::uint8_t>{0xE0, 0xC8}));
}

TEST(KeyFromSdlScancode, PositionsMapToSetOne) {
  const std::pair<SDL_Scancode, KeyCode> cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}},          {SDL_SCANCODE_A, {0x1E}},          {SDL_SCANCODE_Z, {0x2C}},
      {SDL_SCANCODE_1, {0x02}},               {SDL_SCANCODE_0, {0x0B}},          {SDL_SCANCODE_RETURN, {0x1C}},
      {SDL_SCANCODE_KP_ENTER, {0x1C, true}},  {SDL_SCANCODE_LCTRL, {0x1D}},      {SDL_SCANCODE_RCTRL, {0x1D, true}},
      {SDL_SCANCODE_LALT, {0x38}},            {SDL_SCANCODE_RALT, {0x38, true}}, {SDL_SCANCODE_UP, {0x48, true}},
      {SDL_SCANCODE_KP_8, {0x48}},            {SDL_SCANCODE_F1, {0x3B}},         {SDL_SCANCODE_F12, {0x58}},
      {SDL_SCANCODE_SPACE, {0x39}},           {SDL_SCANCODE_DELETE, {0x53, true}}, {SDL_SCANCODE_KP_PERIOD, {0x53}},
  };
  for (const auto& [sc, key] : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(sc));
    ASSERT_TRUE(KeyFromSdlScancode(sc).has_value());
    EXPECT_EQ(*KeyFromSdlScancode(sc), key);
  }
  EXPECT_FALSE(KeyFromSdlScancode(SDL_SCANCODE_PRINTSCREEN).has_value());
  EXPECT_FALSE(KeyFromSdlScancode(SDL_SCANCODE_F13).has_value());
}

}  // namespace
}  // namespace moonpost::host
