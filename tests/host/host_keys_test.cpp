#include "host/host_keys.h"

#include <gtest/gtest.h>

namespace moonpost::host {
namespace {

TEST(HostActionFor, TheHostsKeysAndNothingElse) {
  struct Case {
    HostKey key;
    KeyMods mods;
    HostAction action;
  };
  const KeyMods none{}, ctrl{true, false, false}, alt{false, true, false}, ctrl_alt{true, true, false};
  const KeyMods ctrl_shift{true, false, true}, shift{false, false, true};
  const Case cases[] = {
      {HostKey::kF11, none, HostAction::kFullscreen},       {HostKey::kEnter, alt, HostAction::kFullscreen},
      {HostKey::kEnter, none, HostAction::kNone},           {HostKey::kEnter, ctrl, HostAction::kNone},
      {HostKey::kF5, ctrl, HostAction::kSavePicture},       {HostKey::kF5, ctrl_alt, HostAction::kToggleVideo},
      {HostKey::kF5, ctrl_shift, HostAction::kToggleVideo}, {HostKey::kF5, shift, HostAction::kNone},
      {HostKey::kF5, none, HostAction::kNone},              {HostKey::kF5, alt, HostAction::kNone},
      {HostKey::kPause, none, HostAction::kPause},          {HostKey::kPause, alt, HostAction::kPause},
      {HostKey::kOther, ctrl_alt, HostAction::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostActionFor(c.key, c.mods), c.action)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.mods.ctrl << " alt " << c.mods.alt;
  }
}

TEST(HostKeys, AKeyTakenByTheHostStaysTheHostsUntilReleasedEvenIfTheModifierGoesFirst) {
  HostKeys keys;
  const KeyMods ctrl{true, false, false};
  constexpr int kF5 = 62, kA = 4;
  auto r = keys.Key(kF5, HostKey::kF5, true, false, ctrl);
  EXPECT_FALSE(r.to_program);
  EXPECT_EQ(r.action, HostAction::kSavePicture);
  r = keys.Key(kF5, HostKey::kF5, true, true, ctrl);  // key repeat: no second picture
  EXPECT_FALSE(r.to_program);
  EXPECT_EQ(r.action, HostAction::kNone);
  r = keys.Key(kF5, HostKey::kF5, false, false, KeyMods{});  // Ctrl let go first
  EXPECT_FALSE(r.to_program);
  r = keys.Key(kF5, HostKey::kF5, true, false, KeyMods{});   // a plain F5 is the program's
  EXPECT_TRUE(r.to_program);
  EXPECT_TRUE(keys.Key(kF5, HostKey::kF5, false, false, KeyMods{}).to_program);
  EXPECT_TRUE(keys.Key(kA, HostKey::kOther, true, false, ctrl).to_program);
}

}  // namespace
}  // namespace moonpost::host
