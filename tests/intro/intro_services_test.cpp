// The intro's own keyboard handler, its fade's colour levels, and the report line's interrupt
// line, each on a virtual PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "intro/intro.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "machine/machine.h"
#include "machine/port_bus.h"
#include "machine/sound_blaster.h"
#include "machine/vga.h"
#include "pc/pc.h"

namespace moonpost::intro {
namespace {

using machine::Cycles;
using machine::Machine;
using pc::PcSettings;

PcSettings Settings() {
  PcSettings s;
  s.boot_time = pc::BootTime{10 * 3600};
  s.drive_root = std::filesystem::temp_directory_path();
  return s;
}

// Runs the machine (and so its interrupts) until the keyboard has delivered what it was sent.
void Deliver(Machine& m) {
  const Cycles step = m.CyclesFromSeconds(0.0005);
  for (int i = 0; i < 1000 && !m.keyboard().Idle(); ++i) m.Advance(step);
  m.Advance(step);
}

// The intro's handler in front of the BIOS's, with a counting stand-in between them so that a
// call of the BIOS handler shows.
struct HookedKeyboard {
  HookedKeyboard() : pc(Settings()), intro(pc.program()) {
    const machine::FarPtr bios = m.GetVector(0x09);
    const machine::FarPtr counting = m.RegisterRoutine("test: BIOS keyboard handler", [this, bios](machine::Registers& r) {
      ++bios_calls;
      m.CallFar(bios, r);
    });
    m.SetVector(0x09, counting);
    HookKeyboard(intro);
    m.Sti();
  }
  pc::Pc pc;
  machine::Machine& m = pc.machine();
  Intro intro;
  int bios_calls = 0;
};

TEST(IntroKeyboardHandler, OtherKeysGoToNobodyAndEveryInterruptEnds) {
  HookedKeyboard k;
  for (std::uint8_t code : {0x1E, 0x9E, 0x39, 0xB9, 0x81}) k.m.keyboard().Send(code);  // a, space, Esc's release
  Deliver(k.m);
  EXPECT_EQ(k.bios_calls, 0) << "only an Esc press goes on to the BIOS";
  EXPECT_EQ(k.pc.bios().KeysWaiting(), 0u);
  EXPECT_EQ(k.m.keyboard().acknowledges(), 5u) << "each byte acknowledged on port 61h";
  EXPECT_EQ(k.m.pic().isr(), 0) << "each interrupt ended at the controller";
  EXPECT_FALSE(EscapePressed(k.intro));

  k.m.keyboard().Press(0x01);
  Deliver(k.m);
  EXPECT_EQ(k.bios_calls, 1);
  EXPECT_EQ(k.m.pic().isr(), 0);
  EXPECT_TRUE(EscapePressed(k.intro));
  EXPECT_FALSE(EscapePressed(k.intro)) << "the key was taken";
}

// Keys typed before the hook wait in the buffer; the check takes one per call and is true only
// for Esc.
TEST(IntroKeyboardHandler, TheEscCheckIsFalseForOtherBufferedKeys) {
  pc::Pc pc(Settings());
  machine::Machine& m = pc.machine();
  Intro intro(pc.program());
  m.Sti();
  for (std::uint8_t code : {0x1E, 0x9E, 0x1C, 0x9C, 0x01, 0x81}) m.keyboard().Send(code);  // a, Enter, Esc
  Deliver(m);
  ASSERT_EQ(pc.bios().KeysWaiting(), 3u);
  EXPECT_FALSE(EscapePressed(intro));
  EXPECT_FALSE(EscapePressed(intro));
  EXPECT_TRUE(EscapePressed(intro));
  EXPECT_EQ(pc.bios().KeysWaiting(), 0u);
}

// 51 levels from 50 down to 0, each after a retrace, entries 1..255 in order, grey (r = g = b).
TEST(Fade, WritesEveryLevelToEntriesOneToTwoFiftyFive) {
  pc::Pc pc(Settings());
  machine::Machine& m = pc.machine();
  Intro intro(pc.program());
  intro.services.CrtcBasePort = 0x3D4;
  std::vector<machine::PortAccess> trace;
  m.ports().SetTrace(&trace);
  FadeToBlack(intro);
  m.ports().SetTrace(nullptr);

  std::vector<std::uint8_t> dac;  // every value written to 3C8h/3C9h, in order
  std::vector<std::size_t> retrace_ends;  // where in `dac` each retrace wait ended
  bool in_retrace = true;  // a wait that starts inside a retrace waits for the next one
  for (const machine::PortAccess& a : trace) {
    if (a.write && (a.port == 0x3C8 || a.port == 0x3C9)) dac.push_back(a.value);
    if (!a.write && a.port == 0x3DA) {
      const bool now = (a.value & 0x08) != 0;
      if (now && !in_retrace) retrace_ends.push_back(dac.size());
      in_retrace = now;
    }
  }
  std::vector<std::uint8_t> expected;
  std::vector<std::size_t> expected_retraces;
  for (int level = 50; level >= 0; --level) {
    expected_retraces.push_back(expected.size());
    for (int index = 1; index <= 255; ++index) {
      for (int v : {index, level, level, level}) expected.push_back(static_cast<std::uint8_t>(v));
    }
  }
  EXPECT_EQ(dac, expected);
  EXPECT_EQ(retrace_ends, expected_retraces) << "a retrace begins before each level";
  const auto& palette = m.vga().dac();
  for (std::size_t i = 3; i < palette.size(); ++i) ASSERT_EQ(palette[i], 0) << "byte " << i;
}

// The report line names the line of the first detection; the show uses the second. The card
// here answers its second interrupt test on line 5 instead of its own line 7.
TEST(ReportLine, NamesTheFirstDetectionsLine) {
  pc::Pc pc(Settings());  // no program file on the drive: the player ends the program
  Machine& m = pc.machine();
  Intro intro(pc.program());
  machine::SoundBlaster& card = m.sound_blaster();
  int raise_commands = 0;
  m.ports().Map(
      0x22C, 0x22C, [&card](std::uint16_t p) { return card.Read(p); },
      [&](std::uint16_t p, std::uint8_t v) {
        if (v == 0xF2 && ++raise_commands == 2) {
          m.pic().RaiseLine(5);
          return;
        }
        card.Write(p, v);
      });
  pc.RunProgram([&] { RunIntro(intro); });
  const std::string& console = pc.dos().console();
  EXPECT_EQ(console.substr(0, console.find("\r\n")), "playing at 17000z Irq:7 Port:556");
  EXPECT_EQ(intro.run.SoundIrq, 5) << "the second detection's line goes to the player";
}

}  // namespace
}  // namespace moonpost::intro
