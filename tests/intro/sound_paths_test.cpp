// The intro with its music, end to end on a virtual PC: the program file carries the module
// after its image, the card plays what the player mixes, and every way the sound can fail ends
// the program with its own text, exit code and the machine put back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/module_size.h"
#include "intro/intro.h"
#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/vga.h"

namespace moonpost::intro {
namespace {

namespace fs = std::filesystem;
using machine::Cycles;
using machine::Event;
using machine::Machine;
using machine::MachineSettings;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Music() { return ReadFile(fs::path(MOONPOST_SOURCE_DIR) / "assets/music/moonpost.mod"); }

// What the program file looks like: some bytes of program image, then the module.
std::vector<std::uint8_t> ProgramFile(const std::vector<std::uint8_t>& module) {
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
      left.push_back(chunk.stereo && (chunk.first_left == (i % 2 == 0)));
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
  explicit SoundShow(MachineSettings settings = {}, const std::vector<std::uint8_t>* file = nullptr) {
    const std::vector<std::uint8_t> program = ProgramFile(Music());
    drive.Write("MOONPOST.EXE", file ? *file : program);
    settings.drive_root = drive.path();
    if (!settings.boot_time) settings.boot_time = machine::BootTime{9 * 3600};
    machine = std::make_unique<Machine>(std::move(settings));
    intro = std::make_unique<Intro>(*machine);
  }
  // Presses and releases Esc at the given virtual time.
  void EscAt(double seconds) {
    Machine& m = *machine;
    m.scheduler().SetHandler(Event::kScript, [&m](Cycles) {
      m.keyboard().Press(0x01);
      m.keyboard().Release(0x01);
    });
    m.scheduler().Schedule(Event::kScript, m.CyclesFromSeconds(seconds));
  }
  int Run() {
    return machine->RunProgram([this] { RunIntro(*intro); });
  }
  const std::string& Console() { return machine->dos().console(); }

  ScratchDrive drive;
  std::unique_ptr<Machine> machine;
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

  const std::string report = "playing at 17000z Irq:7 Port:556\r\n";
  EXPECT_EQ(show.Console(), report + Advert() + "\r\n\r\n");
  const player::OutputState& out = show.intro->player.output;
  EXPECT_EQ(out.Underruns, 0u);
  EXPECT_GT(out.BlocksStarted, 60u);  // a stereo block lasts about 0.44 s
  EXPECT_GT(capture.count, 27u * 34000u);  // the music starts after the fade and the detection
  EXPECT_GT(capture.not_silent, capture.count / 2);
  EXPECT_GE(furthest_position, 3);
}

}  // namespace
}  // namespace moonpost::intro
