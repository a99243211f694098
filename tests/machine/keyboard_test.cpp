// The keyboard controller, the BIOS keyboard interrupt and INT 16h, and a program's own INT 9
// handler in front of them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

constexpr std::uint8_t kLeftShiftFlag = 0x02;
constexpr std::uint8_t kNumLockFlag = 0x20;
constexpr std::uint8_t kCapsLockFlag = 0x40;

struct KeyCase {
  std::string name;
  std::vector<std::uint8_t> bytes;     // scan code set 1, as the keyboard sends them
  std::vector<std::uint16_t> words;    // INT 16h AH=00h: scan code in AH, character in AL
  std::uint8_t shift_flags;            // 0040:0017 afterwards
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class BiosKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BiosKeys, ScanCodesBecomeKeyWords) {
  const KeyCase& c = GetParam();
  Rig rig;
  Type(rig.m, c.bytes);
  EXPECT_EQ(DrainKeys(rig.m), c.words);
  EXPECT_EQ(ShiftFlags(rig.m), c.shift_flags);
  EXPECT_EQ(rig.m.keyboard().acknowledges(), c.bytes.size()) << "every byte is acknowledged on port 61h";
  EXPECT_EQ(rig.m.pic().isr(), 0) << "every byte ends its interrupt";
}

INSTANTIATE_TEST_SUITE_P(
    Set1, BiosKeys,
    ::testing::Values(
        KeyCase{"a", {0x1E, 0x9E}, {0x1E61}, 0},
        KeyCase{"LeftShiftA", {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}, 0},
        KeyCase{"RightShiftA", {0x36, 0x1E, 0x9E, 0xB6}, {0x1E41}, 0},
        KeyCase{"CapsLockA", {0x3A, 0xBA, 0x1E, 0x9E}, {0x1E41}, kCapsLockFlag},
        KeyCase{"CapsLockShiftA", {0x3A, 0xBA, 0x2A, 0x1E, 0x9E, 0xAA}, {0x1E61}, kCapsLockFlag},
        KeyCase{"CtrlC", {0x1D, 0x2E, 0xAE, 0x9D}, {0x2E03}, 0},
        KeyCase{"AltA", {0x38, 0x1E, 0x9E, 0xB8}, {0x1E00}, 0},
        KeyCase{"Esc", {0x01, 0x81}, {0x011B}, 0},
        KeyCase{"Enter", {0x1C, 0x9C}, {0x1C0D}, 0},
        KeyCase{"F1", {0x3B, 0xBB}, {0x3B00}, 0},
        KeyCase{"Space", {0x39, 0xB9}, {0x3920}, 0},
        KeyCase{"UpArrow", {0xE0, 0x48, 0xE0, 0xC8}, {0x4800}, 0},
        KeyCase{"UpArrowWithFakeShifts", {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, {0x4800}, 0},
        KeyCase{"KeypadEnter", {0xE0, 0x1C, 0xE0, 0x9C}, {0x1C0D}, 0},
        KeyCase{"KeypadSlash", {0xE0, 0x35, 0xE0, 0xB5}, {0x352F}, 0},
        KeyCase{"RightCtrlC", {0xE0, 0x1D, 0x2E, 0xAE, 0xE0, 0x9D}, {0x2E03}, 0},
        KeyCase{"PauseLeavesNoTrace", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E, 0x9E}, {0x1E61}, 0},
        KeyCase{"ReleasesAlone", {0x9E, 0x81, 0xAA}, {}, 0},
        KeyCase{"OverrunCodes", {0x00, 0xFF, 0x1E, 0x9E}, {0x1E61}, 0},
        KeyCase{"NumLockToggles", {0x45, 0xC5}, {}, kNumLockFlag},
        KeyCase{"ShiftHeld", {0x2A}, {}, kLeftShiftFlag}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(BiosKeys, ExtendedKeysKeepTheirMarkForTheEnhancedCalls) {
  Rig rig;
  Type(rig.m, {0xE0, 0x48, 0xE0, 0xC8});
  Registers r;
  r.ax = 0x1000;  // AH=10h: enhanced read
  rig.m.Int(0x16, r);
  EXPECT_EQ(r.ax, 0x48E0);
}

TEST(BiosKeys, TheBufferHoldsFifteenKeysAndDropsTheRest) {
  Rig rig;
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t code = 0x10; code <= 0x19; ++code) bytes.push_back(code);  // q w e r t y u i o p
  for (std::uint8_t code = 0x1E; code <= 0x23; ++code) bytes.push_back(code);  // a s d f g h
  Type(rig.m, bytes);
  EXPECT_EQ(rig.pc.bios().KeysWaiting(), 15u);
  const std::vector<std::uint16_t> keys = DrainKeys(rig.m);
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys.front(), 0x1071);  // q
  EXPECT_EQ(keys.back(), 0x2267) << "g is the fifteenth; h found the buffer full";
  Type(rig.m, {0x10});  // room again
  EXPECT_EQ(DrainKeys(rig.m), std::vector<std::uint16_t>{0x1071});
}

TEST(BiosKeys, PeekLeavesTheKeyAndTakeRemovesIt) {
  Rig rig;
  EXPECT_FALSE(PeekKey(rig.m));
  Type(rig.m, {0x01, 0x81});
  EXPECT_EQ(PeekKey(rig.m), 0x011B);
  EXPECT_EQ(PeekKey(rig.m), 0x011B);
  EXPECT_EQ(TakeKey(rig.m), 0x011B);
  EXPECT_FALSE(PeekKey(rig.m));
}

TEST(BiosKeys, TakeWaitsForAKeyThatArrivesLater) {
  Rig rig;
  rig.m.keyboard().Send(0x1E);
  EXPECT_EQ(TakeKey(rig.m), 0x1E61);
}

// --- A program's INT 9 handler that lets only Esc through --------------------------------------

TEST(HookedKeyboard, OnlyEscReachesTheBiosBuffer) {
  Rig rig;
  EscOnlyKeyboardHook hook(rig.m);
  hook.Hook();
  Type(rig.m, {0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA, 0xE0, 0x48, 0xE0, 0xC8, 0x1C, 0x9C, 0x3A, 0xBA});
  EXPECT_FALSE(PeekKey(rig.m)) << "keys, releases, E0 prefixes and shifts are dropped";
  Type(rig.m, {0x01, 0x81});
  EXPECT_EQ(PeekKey(rig.m), 0x011B);
  EXPECT_EQ(TakeKey(rig.m), 0x011B);
  EXPECT_FALSE(PeekKey(rig.m)) << "the release of Esc (81h) is dropped as well";
  EXPECT_EQ(ShiftFlags(rig.m), 0) << "the BIOS never saw shift or caps lock";
  EXPECT_EQ(rig.m.keyboard().acknowledges(), 16u);
  EXPECT_EQ(rig.m.pic().isr(), 0);
}

TEST(HookedKeyboard, AKeyTypedBeforeHookingIsStillInTheBufferAfter) {
  Rig rig;
  Type(rig.m, {0x2D, 0xAD});  // x
  EscOnlyKeyboardHook hook(rig.m);
  hook.Hook();
  Type(rig.m, {0x1E, 0x9E, 0x01, 0x81});
  hook.Unhook();
  Type(rig.m, {0x2E, 0xAE});  // c, after unhooking
  EXPECT_EQ(DrainKeys(rig.m), (std::vector<std::uint16_t>{0x2D78, 0x011B, 0x2E63}));
}

TEST(HookedKeyboard, AShiftHeldBeforeHookingAndReleasedDuringStaysHeld) {
  Rig rig;
  Type(rig.m, {0x2A});  // left shift down
  EscOnlyKeyboardHook hook(rig.m);
  hook.Hook();
  Type(rig.m, {0xAA});  // released while hooked: the BIOS never hears of it
  hook.Unhook();
  EXPECT_EQ(ShiftFlags(rig.m), kLeftShiftFlag);
  Type(rig.m, {0x1E, 0x9E});
  EXPECT_EQ(DrainKeys(rig.m), std::vector<std::uint16_t>{0x1E41});
  Type(rig.m, {0x2A, 0xAA});  // pressed and released again: gone
  EXPECT_EQ(ShiftFlags(rig.m), 0);
}

TEST(HookedKeyboard, EscHeldDownRepeatsIntoTheBuffer) {
  Rig rig;
  EscOnlyKeyboardHook hook(rig.m);
  hook.Hook();
  Type(rig.m, {0x01, 0x01, 0x01, 0x81});
  EXPECT_EQ(DrainKeys(rig.m), (std::vector<std::uint16_t>{0x011B, 0x011B, 0x011B}));
}

TEST(Keyboard, StatusPortShowsAByteWaitingUntilPort60hIsRead) {
  Rig rig;
  rig.m.Cli();
  rig.m.keyboard().Send(0x1E);
  AdvanceSeconds(rig.m, 0.005);
  EXPECT_EQ(rig.m.In(0x64) & 0x01, 0x01);
  EXPECT_EQ(rig.m.In(0x60), 0x1E);
  EXPECT_EQ(rig.m.In(0x64) & 0x01, 0x00);
  EXPECT_EQ(rig.m.In(0x60), 0x1E) << "the byte stays readable for a chained handler";
  rig.m.Sti();
}

}  // namespace
}  // namespace moonpost::machine_test
