// The intro with its music, end to end on a virtual PC: the program file carries the module
// after its image, the card plays what the player mixes, and every way the sound can fail ends
// the program with its own text, exit code and the machine put back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assets/advert.h"
#include "intro/intro.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "pc/pc.h"

namespace moonpost::intro {
namespace {

namespace fs = std::filesystem;
using machine::Cycles;
using machine::Event;
using machine::Machine;
using pc::PcSettings;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Music() { return ReadFile(fs::path(MOONPOST_SOURCE_DIR) / "assets/music/moonpost.mod"); }

// What the program file looks like: some bytes of program image, then the module, which the
// intro finds kModuleSize bytes before the end of the file.
std::vector<std::uint8_t> ProgramFile(const std::vector<std::uint8_t>& module) {
  EXPECT_EQ(module.size(), assets::kModuleSize);
  std::vector<std::uint8_t> file{'M', 'Z'};
  for (int i = 0; i < 4094; ++i) file.push_back(static_cast<std::uint8_t>(i * 7));
  file.insert(file.end(), module.begin(), module.end());
  return file;
}

// A host folder of this test's own for the machine's drive.
class ScratchDrive {
 public:
  ScratchDrive() {
    std::string pattern = (fs::temp_directory_path() / "moonpost-sound-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~ScratchDrive() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;
  const fs::path& path() const { return path_; }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream f(path_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path path_;
};

// The card's output: every byte it played (silences left out), each marked left or right in
// stereo by the card's own alternation.
class Capture : public machine::AudioSink {
 public:
  explicit Capture(bool keep_bytes = true) : keep_bytes_(keep_bytes) {}
  void OnAudio(const machine::AudioChunk& chunk) override {
    for (std::size_t i = 0; i < chunk.count; ++i) {
      const std::uint8_t b = chunk.bytes[i];
      if (b != 0x80) ++not_silent;
      ++count;
      if (!keep_bytes_) continue;
      bytes.push_back(b);
      left.push_back(chunk.format.channels == 2 && ((chunk.first_channel == 0) == (i % 2 == 0)));
    }
  }
  void OnSilence(Cycles) override {}

  std::uint64_t count = 0;
  std::uint64_t not_silent = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<bool> left;

 private:
  bool keep_bytes_;
};

// A machine whose drive holds MOONPOST.EXE, and the intro on it.
struct SoundShow {
  explicit SoundShow(PcSettings settings = {}, const std::vector<std::uint8_t>* file = nullptr) {
    const std::vector<std::uint8_t> program = ProgramFile(Music());
    drive.Write("MOONPOST.EXE", file ? *file : program);
    settings.drive_root = drive.path();
    if (!settings.boot_time) settings.boot_time = pc::BootTime{9 * 3600};
    pc = std::make_unique<pc::Pc>(std::move(settings));
    machine = &pc->machine();
    intro = std::make_unique<Intro>(pc->program());
  }
  // Presses and releases Esc at the given virtual time.
  void EscAt(double seconds) {
    Machine& m = *machine;
    m.scheduler().SetHandler(Event::kHostAlarm, [&m](Cycles) {
      m.keyboard().Press(0x01);
      m.keyboard().Release(0x01);
    });
    m.scheduler().Schedule(Event::kHostAlarm, m.CyclesFromSeconds(seconds));
  }
  int Run() {
    return pc->RunProgram([this] { RunIntro(*intro); });
  }
  const std::string& Console() { return pc->dos().console(); }

  ScratchDrive drive;
  std::unique_ptr<pc::Pc> pc;
  Machine* machine = nullptr;  // pc's hardware
  std::unique_ptr<Intro> intro;
};

std::string Advert() {
  std::string text;
  for (const std::string& line : AdvertLines()) text += line + "\r\n";
  return text;
}

TEST(SoundPaths, ThirtySecondsOfMusicWithoutAnUnderrun) {
  SoundShow show;
  Capture capture;
  show.machine->sound_blaster().SetAudioSink(&capture);
  std::uint16_t furthest_position = 0;
  show.machine->SetHostTurn(show.machine->CyclesFromSeconds(0.25), [&] {
    furthest_position = std::max(furthest_position, show.intro->player.replay.SongPosition);
  });
  show.EscAt(30.0);
  EXPECT_EQ(show.Run(), 0);
  show.machine->sound_blaster().SetAudioSink(nullptr);

  const player::OutputState& out = show.intro->player.output;
  EXPECT_EQ(out.Underruns, 0u);
  EXPECT_GT(out.BlocksStarted, 60u);  // a stereo block lasts about 0.44 s
  EXPECT_GT(capture.count, 27u * 34000u);  // the music starts after the fade and the detection
  EXPECT_GT(capture.not_silent, capture.count / 2);
  EXPECT_GE(furthest_position, 3);
}

struct CardCase {
  const char* name;
  std::uint16_t base_port;
  std::uint8_t line;
  const char* report;
};
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class ReportLine : public ::testing::TestWithParam<CardCase> {};

// The report line comes first, then, after the show, the advert; the card's vector and line are
// the player's during the show and the BIOS's again afterwards.
TEST_P(ReportLine, NamesTheCardThePlayerThenUses) {
  PcSettings s;
  s.sound_blaster.base_port = GetParam().base_port;
  s.sound_blaster.irq_line = GetParam().line;
  SoundShow show(s);
  Machine& m = *show.machine;
  const std::uint8_t vector = static_cast<std::uint8_t>(GetParam().line + 8);
  const machine::FarPtr bios_vector = m.GetVector(vector);
  const std::uint8_t mask = m.pic().imr();
  bool hooked = false;
  m.SetHostTurn(m.CyclesFromSeconds(0.1), [&] {
    if (show.intro->loop.FramesShown > 0) {
      hooked = hooked || (m.RoutineName(m.GetVector(vector)) == "player OutputInterrupt" &&
                          !(m.pic().imr() & (1u << GetParam().line)));
    }
  });
  show.EscAt(3.0);
  EXPECT_EQ(show.Run(), 0);
  EXPECT_EQ(show.Console(), std::string(GetParam().report) + "\r\n" + Advert() + "\r\n\r\n");
  EXPECT_TRUE(hooked);
  EXPECT_EQ(m.GetVector(vector), bios_vector);
  EXPECT_EQ(m.pic().imr(), mask);
  EXPECT_GT(show.intro->player.output.BlocksStarted, 2u);
  EXPECT_EQ(show.intro->player.output.Underruns, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    SoundPaths, ReportLine,
    ::testing::Values(CardCase{"Base220Line7", 0x220, 7, "playing at 17000z Irq:7 Port:556"},
                      CardCase{"Base250Line5", 0x250, 5, "playing at 17000z Irq:5 Port:604"}),
    [](const auto& info) { return std::string(info.param.name); });

// Our music with the notes of channels 2, 3 and 4 taken out (their effects stay, so the song
// runs as before): only channel 1 sounds.
std::vector<std::uint8_t> ChannelOneAlone(std::vector<std::uint8_t> module) {
  std::uint8_t highest = 0;
  for (int i = 0; i < 128; ++i) highest = std::max(highest, module[952 + static_cast<std::size_t>(i)]);
  for (std::size_t p = 0; p <= highest; ++p) {
    for (std::size_t row = 0; row < 64; ++row) {
      for (std::size_t channel = 1; channel < 4; ++channel) {
        std::uint8_t* note = &module[1084 + p * 1024 + row * 16 + channel * 4];
        note[0] = 0;                                        // instrument high bits, period high
        note[1] = 0;                                        // period low
        note[2] = static_cast<std::uint8_t>(note[2] & 0x0F);  // instrument low bits; effect kept
      }
    }
  }
  return module;
}

// Stereo output (DSP 3.02): the first byte of each pair carries channels 2 and 3, the second
// channels 1 and 4; so with channel 1 alone every left byte is silence. A block of BufferB that
// began on its byte 0 would turn the sides round.
TEST(SoundPaths, StereoPutsChannelsTwoAndThreeInTheFirstByteOfEachPair) {
  const std::vector<std::uint8_t> file = ProgramFile(ChannelOneAlone(Music()));
  SoundShow show({}, &file);
  Capture capture;
  show.machine->sound_blaster().SetAudioSink(&capture);
  show.EscAt(12.0);
  EXPECT_EQ(show.Run(), 0);
  show.machine->sound_blaster().SetAudioSink(nullptr);
  ASSERT_TRUE(show.intro->player.state.StereoMode);

  std::size_t left = 0, right = 0, right_sounding = 0, left_sounding = 0;
  for (std::size_t i = 0; i < capture.bytes.size(); ++i) {
    if (capture.left[i]) {
      ++left;
      if (capture.bytes[i] != 0x80) ++left_sounding;
    } else {
      ++right;
      if (capture.bytes[i] != 0x80) ++right_sounding;
    }
  }
  EXPECT_GT(left, 9u * 17000u);
  EXPECT_NEAR(static_cast<double>(left), static_cast<double>(right), 2.0);
  EXPECT_EQ(left_sounding, 0u);
  EXPECT_GT(right_sounding, right / 4);
}

// --- Hours of show ------------------------------------------------------------------------------

// Three hours with sound: the BIOS sets its tick count back to 0 at midnight, about every 33
// minutes at 800 Hz. Through every wrap the logo keeps turning, the pacing keeps measuring and
// moving the viewer, frames keep coming and the card keeps playing. Checked once a virtual second.
TEST(SoundPaths, ThreeHourShowKeepsTurningPacingAndPlaying) {
  constexpr double kShowSeconds = 3 * 3600.0;
  SoundShow show;
  Machine& m = *show.machine;
  const Intro& intro = *show.intro;
  Capture capture(false);
  m.sound_blaster().SetAudioSink(&capture);

  struct Second {
    std::uint32_t ticks;
    std::uint64_t frames;
    std::int16_t angle;
    std::uint64_t blocks;
  };
  std::optional<Second> last;
  int seconds = 0;
  int still = 0, frameless = 0, silent = 0;  // seconds in which nothing turned, showed, played
  // Between two midnights: frames shown, and how many different distances and estimates the
  // pacing went through.
  struct Day {
    double seconds = 0;
    std::uint64_t frames = 0;
    std::set<std::int16_t> distances;
    std::set<std::uint16_t> estimates;
  };
  std::vector<Day> days(1);
  double day_start = 0;
  std::uint64_t frames_at_day_start = 0;
  m.SetHostTurn(m.CyclesFromSeconds(1.0), [&] {
    if (intro.loop.FramesShown == 0) return;  // the show has not begun
    const Second now{show.pc->bios().TickCount(), intro.loop.FramesShown, intro.loop.RotationAngle,
                     m.sound_blaster().blocks_completed()};
    if (!last) {
      day_start = m.Seconds();
      frames_at_day_start = now.frames;
    }
    if (last && m.Seconds() < kShowSeconds) {
      ++seconds;
      if (now.angle == last->angle) ++still;
      if (now.frames == last->frames) ++frameless;
      if (now.blocks == last->blocks) ++silent;
      if (now.ticks < last->ticks) {  // midnight
        days.back().seconds = m.Seconds() - day_start;
        days.back().frames = now.frames - frames_at_day_start;
        days.emplace_back();
        day_start = m.Seconds();
        frames_at_day_start = now.frames;
      }
    }
    days.back().distances.insert(intro.loop.ViewDistance);
    days.back().estimates.insert(intro.loop.FpsEstimate);
    last = now;
  });
  show.EscAt(kShowSeconds);
  EXPECT_EQ(show.Run(), 0);
  m.sound_blaster().SetAudioSink(nullptr);

  // 3 hours of ticks at 800.26 Hz pass midnight 5 times.
  ASSERT_EQ(days.size(), 6u);
  EXPECT_GT(seconds, 10790);
  EXPECT_EQ(still, 0);
  EXPECT_EQ(frameless, 0);
  EXPECT_EQ(silent, 0);
  for (std::size_t d = 0; d + 1 < days.size(); ++d) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(days[d].seconds, 1'573'040 / (1'193'182.0 / 1491), 2.0);
    const double fps = static_cast<double>(days[d].frames) / days[d].seconds;
    EXPECT_GE(fps, 30.0);
    EXPECT_LE(fps, 40.0);
    EXPECT_GE(days[d].distances.size(), 2u);
    EXPECT_GE(days[d].estimates.size(), 10u);
  }
  EXPECT_GE(days.back().distances.size(), 2u);
  EXPECT_GE(days.back().estimates.size(), 10u);
  const player::OutputState& out = intro.player.output;
  EXPECT_EQ(out.Underruns, 0u);
  EXPECT_GT(out.BlocksStarted, static_cast<std::uint64_t>(kShowSeconds / 0.46));  // a block lasts 0.45 s
  EXPECT_GT(capture.not_silent, capture.count / 2);
}

// --- Failure paths ------------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  bool card = true;
  bool line_wired = true;
  bool program_file = true;
  bool write_protected = false;
  std::uint32_t heap_kib = 550;
  bool xms = true;
  std::uint32_t umb_kib = 64;
  const char* report = "playing at 17000z Irq:7 Port:556";
  const char* message = "";
  bool sound_failure = false;  // the intro's own path: grey text, advert, "Error occured (sound..)"
  int exit_code = 0;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

FailureCase NoCard() {
  FailureCase c{"NoCard"};
  c.card = false;
  c.report = "playing at 17000z Irq:0 Port:0";
  c.message = "An error occured : ... can't find the right IRQ!";
  c.sound_failure = true;
  return c;
}
FailureCase LineNotWired() {
  FailureCase c{"LineNotWired"};
  c.line_wired = false;
  c.report = "playing at 17000z Irq:0 Port:556";
  c.message = "An error occured : ... can't find the right IRQ!";
  c.sound_failure = true;
  return c;
}
FailureCase FileMissing() {
  FailureCase c{"FileMissing"};
  c.program_file = false;
  c.message = "An error occured : file not found!";
  return c;
}
// The program and the player open the file for reading and writing; a write-protected one
// cannot be opened so.
FailureCase FileWriteProtected() {
  FailureCase c{"FileWriteProtected"};
  c.write_protected = true;
  c.message = "An error occured : file not found!";
  return c;
}
// Without an XMS driver the loader checks the heap first and refuses.
FailureCase SmallHeapNoXms() {
  FailureCase c{"SmallHeapNoXms"};
  c.heap_kib = 100;
  c.xms = false;
  c.message = "An error occured : not enough memory to load module!";
  return c;
}
// With a driver the loader does not check; the first block that fits neither the heap nor upper
// memory ends the program from ModuleAlloc.
FailureCase SmallHeapXmsWithoutUpperMemory() {
  FailureCase c{"SmallHeapXmsWithoutUpperMemory"};
  c.heap_kib = 100;
  c.umb_kib = 0;
  c.message = "An error occured: not enough memory to load the module.";
  c.exit_code = 1;
  return c;
}
// The samples go to upper memory, but the output buffers are heap blocks that nothing checks:
// the runtime's heap overflow ends the program.
FailureCase SmallHeapSamplesInUpperMemory() {
  FailureCase c{"SmallHeapSamplesInUpperMemory"};
  c.heap_kib = 100;
  c.message = "Runtime error 203 (heap overflow).";
  c.exit_code = 203;
  return c;
}
// Enough heap for the loader's check (module + 10 KB) but not for the output buffers.
FailureCase HeapPassesTheCheckButNotTheBuffers() {
  FailureCase c{"HeapPassesTheCheckButNotTheBuffers"};
  c.heap_kib = 140;
  c.xms = false;
  c.message = "Runtime error 203 (heap overflow).";
  c.exit_code = 203;
  return c;
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

// Every failure ends the program before the show: in text mode, with the keyboard vector, the
// timer, the interrupt mask and the card's vector as the BIOS left them, and with its own text.
TEST_P(Failure, EndsWithItsTextAndExitCodeWithTheMachinePutBack) {
  const FailureCase& c = GetParam();
  PcSettings s;
  s.sound_blaster.present = c.card;
  s.sound_blaster.faults.line_not_wired = !c.line_wired;
  s.heap_bytes = c.heap_kib * 1024;
  s.xms.present = c.xms;
  s.xms.umb_bytes = c.umb_kib * 1024;
  SoundShow show(s);
  const fs::path program = show.drive.path() / "MOONPOST.EXE";
  if (!c.program_file) fs::remove(program);
  if (c.write_protected) fs::permissions(program, fs::perms::owner_write, fs::perm_options::remove);
  Machine& m = *show.machine;
  const machine::FarPtr card_vector = m.GetVector(0x0F);
  const std::uint8_t mask = m.pic().imr();
  show.EscAt(5.0);

  EXPECT_EQ(show.Run(), c.exit_code);
  std::string expected = std::string(c.report) + "\r\n" + c.message + "\r\n";
  if (c.sound_failure) expected += Advert() + "\r\nError occured (sound..)\r\n";
  EXPECT_EQ(show.Console(), expected);
  EXPECT_EQ(show.intro->loop.FramesShown, 0u);
  EXPECT_EQ(m.GetVector(0x09), show.pc->bios().keyboard_handler());
  EXPECT_EQ(m.vga().mode(), 0x03);
  EXPECT_EQ(m.pit().divisor(), 65536u);
  EXPECT_EQ(m.pic().imr(), mask);
  EXPECT_EQ(m.GetVector(0x0F), card_vector);
  machine::Vga::Palette expected_dac = machine::Vga::DefaultTextPalette();
  if (c.sound_failure) std::fill(expected_dac.begin() + 3, expected_dac.end(), std::uint8_t{30});
  EXPECT_EQ(m.vga().dac(), expected_dac);
}

INSTANTIATE_TEST_SUITE_P(SoundPaths, Failure,
                         ::testing::Values(NoCard(), LineNotWired(), FileMissing(), FileWriteProtected(), SmallHeapNoXms(),
                                           SmallHeapXmsWithoutUpperMemory(), SmallHeapSamplesInUpperMemory(),
                                           HeapPassesTheCheckButNotTheBuffers()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace moonpost::intro
