// The intro's run sequence, end to end on a virtual PC: console bytes, exit codes, what is put
// back, what the screen shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "assets/pictures.h"
#include "intro/intro.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "machine/vga.h"
#include "machine/machine.h"
#include "pc/pc.h"

namespace moonpost::intro {
namespace {

using machine::Cycles;
using machine::Event;
using machine::Machine;
using pc::PcSettings;

// Settings for a run with the given command tail: boot time 36000 seconds (10 hours), and the
// host's temporary folder as the drive.
PcSettings SilentSettings(std::string tail) {
  PcSettings s;
  s.command_tail = std::move(tail);
  s.boot_time = pc::BootTime{10 * 3600};
  s.drive_root = std::filesystem::temp_directory_path();
  return s;
}

// Presses and releases Esc at the given virtual time.
void EscAt(Machine& m, double seconds) {
  // The handler captures m by reference, so the machine must outlive the scheduled alarm.
  m.scheduler().SetHandler(Event::kHostAlarm, [&m](Cycles) {
    m.keyboard().Press(0x01);
    m.keyboard().Release(0x01);
  });
  // The seconds are converted to machine cycles, so the press comes at a fixed point of virtual
  // time, not host time.
  m.scheduler().Schedule(Event::kHostAlarm, m.CyclesFromSeconds(seconds));
}

// Each advert line is followed by CR LF, the line ending the DOS console records; the run tests
// compare whole console text against this.
std::string ExpectedAdvert() {
  std::string text;
  for (const std::string& line : AdvertLines()) text += line + "\r\n";
  return text;
}

// lines[0] is 26 bytes (corner, 24 fill, corner); lines[2] and lines[13] are 41 bytes (1 + 24 + 1
// + 14 + 1 and 1 + 39 + 1), the same width the loop checks for the text lines.
TEST(AdvertScreen, HasSixteenFramedLinesOfTheGivenWidths) {
  const std::vector<std::string> lines = AdvertLines();
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "\xC9" + std::string(24, '\xCD') + "\xBB");
  EXPECT_EQ(lines[1], "\xBA Call Moonpost Systems: \xBA");
  EXPECT_EQ(lines[2], "\xBA" + std::string(24, ' ') + "\xC8" + std::string(14, '\xCD') + "\xBB");
  // These rows hold text not pinned here, so only their width and their frame bytes are checked.
  for (int i : {3, 4, 5, 12}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].size(), 41u);
    EXPECT_EQ(lines[i].substr(0, 2), "\xBA ");
    EXPECT_EQ(lines[i].back(), '\xBA');
  }
  EXPECT_EQ(lines[6], "\xBA" + std::string(39, ' ') + "\xBA");
  EXPECT_EQ(lines[9], lines[6]);
  EXPECT_EQ(lines[11], lines[6]);
  EXPECT_EQ(lines[7], "\xBA WHY? - Modfiles, GFX, Demos, Sources, \xBA");
  EXPECT_EQ(lines[8], "\xBA        Help, Contacts !               \xBA");
  EXPECT_EQ(lines[10], "\xBA       Live long and prosper ! :-)     \xBA");
  EXPECT_EQ(lines[12].substr(0, 11), "\xBA or Voice ");
  EXPECT_EQ(lines[13], "\xC8" + std::string(39, '\xCD') + "\xBC");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "moonpost /no for no sound!");
}

// Entries are sine and cosine times 256, rounded: sin 1° × 256 ≈ 4.47 gives 4. Entries past 360
// repeat with period 360, so index 1000 equals 1000 − 720 = 280.
TEST(TrigTables, MatchTheExamples) {
  RunState run;
  BuildTrigTables(run);
  EXPECT_EQ(run.SineTable[0], 0);
  EXPECT_EQ(run.CosineTable[0], 256);
  EXPECT_EQ(run.SineTable[90], 256);
  EXPECT_EQ(run.CosineTable[90], 0);
  EXPECT_EQ(run.SineTable[1], 4);
  EXPECT_EQ(run.CosineTable[1], 256);
  EXPECT_EQ(run.SineTable[360], 0);
  EXPECT_EQ(run.CosineTable[360], 256);
  EXPECT_EQ(run.SineTable[1000], run.SineTable[280]);
}

class SilentRun : public ::testing::TestWithParam<const char*> {};

// Every tail in the suite runs silent, not only /no. The console holds just the advert and two
// more line endings, and the keyboard vector, timer divisor 65536 and mode 0x03 are back as the
// BIOS had them.
TEST_P(SilentRun, AnyParameterRunsWithoutSoundAndEndsWithTheAdvert) {
  pc::Pc pc(SilentSettings(GetParam()));
  machine::Machine& m = pc.machine();
  Intro intro(pc.program());
  EscAt(m, 2.0);
  const int code = pc.RunProgram([&] { RunIntro(intro); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc.dos().console(), ExpectedAdvert() + "\r\n\r\n");  // no report line
  EXPECT_EQ(m.GetVector(0x09), pc.bios().keyboard_handler());
  EXPECT_EQ(m.pit().divisor(), 65536u);
  EXPECT_EQ(m.vga().mode(), 0x03);
  // More than 10 frames in the 2 virtual seconds before Esc shows the loop really ran.
  EXPECT_GT(intro.loop.FramesShown, 10u);
}

INSTANTIATE_TEST_SUITE_P(Tails, SilentRun, ::testing::Values(" /no", " x", "\t/no  ", " a b"));

TEST(RunSequence, FadesNeverWriteDacEntryZero) {
  pc::Pc pc(SilentSettings(" /no"));
  machine::Machine& m = pc.machine();
  Intro intro(pc.program());
  std::vector<machine::PortAccess> trace;
  // The trace records every port access. Writes to 0x3C8 select the DAC entry that the following
  // colour writes go to.
  m.ports().SetTrace(&trace);
  EscAt(m, 1.0);
  ASSERT_EQ(pc.RunProgram([&] { RunIntro(intro); }), 0);
  std::size_t index_writes = 0;
  for (const auto& a : trace) {
    if (a.write && a.port == 0x3C8) {
      ++index_writes;
      EXPECT_NE(a.value, 0) << "DAC entry 0 written at cycle " << a.time;
    }
  }
  // 26010 writes in all: one index write per entry per level, not one per level.
  EXPECT_EQ(index_writes, 2u * 51u * 255u);  // two fades of 51 levels over entries 1..255
}

TEST(RunSequence, HeapTooSmallForTheBackBufferEndsInTextModeWithTheKeyboardBack) {
  PcSettings s = SilentSettings(" /no");
  // 40 KiB of heap cannot hold the 64000-byte back buffer. No Esc is scheduled, since the run ends
  // on the failed allocation.
  s.heap_bytes = 40 * 1024;
  pc::Pc pc(s);
  machine::Machine& m = pc.machine();
  Intro intro(pc.program());
  const int code = pc.RunProgram([&] { RunIntro(intro); });
  EXPECT_NE(code, 0);
  EXPECT_NE(pc.dos().console().find("Runtime error 203"), std::string::npos) << pc.dos().console();
  EXPECT_EQ(m.GetVector(0x09), pc.bios().keyboard_handler());
  EXPECT_EQ(m.vga().mode(), 0x03);
  EXPECT_EQ(m.vga().dac(), machine::Vga::DefaultTextPalette());  // the message is readable
}

// Keeps only the first frame it is given: once captured, WantsFrame turns every later frame down.
class FirstFrame : public machine::FrameSink {
 public:
  bool WantsFrame(std::uint64_t, Cycles) override { return !captured; }
  void OnFrame(const machine::Frame& f) override {
    frame = f;
    captured = true;
  }
  bool captured = false;
  machine::Frame frame;
};

TEST(RunSequence, FirstGraphicsFrameShowsTheBackdropOutsideThePlayfield) {
  pc::Pc pc(SilentSettings(" /no"));
  machine::Machine& m = pc.machine();
  Intro intro(pc.program());
  FirstFrame sink;
  // Attach the sink once the show's first frame has been presented.
  m.SetHostTurn(m.CyclesFromSeconds(0.005), [&] {
    // The host turn runs every 5 ms of virtual time. Attaching only after FramesShown reaches 1
    // makes the captured frame one of the show's, not an earlier screen.
    if (intro.loop.FramesShown >= 1) m.vga().SetFrameSink(&sink);
    // Once the frame is held, Esc ends the show and the host turn is cleared so no further presses
    // follow.
    if (sink.captured) {
      m.keyboard().Press(0x01);
      m.keyboard().Release(0x01);
      m.SetHostTurn(0, nullptr);
    }
  });
  ASSERT_EQ(pc.RunProgram([&] { RunIntro(intro); }), 0);
  ASSERT_TRUE(sink.captured);
  // The picture's bytes start with its palette, kPaletteBytes long, and then 320 × 200 colour
  // indices.
  const std::uint8_t* palette = assets::BackgroundPicture.data();
  const std::uint8_t* pixels = assets::BackgroundPicture.data() + assets::kPaletteBytes;
  auto expect_row = [&](int y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t index = pixels[y * 320 + x];
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t v6 = palette[index * 3 + c];
        // DAC entries are 6-bit, and the frame holds 8-bit channels widened by copying the top
        // bits down. 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
        const auto expected = static_cast<std::uint8_t>((v6 << 2) | (v6 >> 4));
        ASSERT_EQ(sink.frame.rgb[(y * 320 + x) * 3 + c], expected) << "row " << y << " column " << x;
      }
    }
  };
  // Rows 0..30 and 173..199 lie outside the playfield, so they must show the backdrop exactly as
  // the picture stores it.
  for (int y = 0; y <= 30; ++y) expect_row(y);
  for (int y = 173; y < 200; ++y) expect_row(y);
}

}  // namespace
}  // namespace moonpost::intro
