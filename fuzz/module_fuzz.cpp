// Fuzz target: arbitrary bytes as a module file, loaded, played and mixed for a bounded number of
// frames on a fresh virtual PC. A fault of the machine (a memory access outside the address
// space, a jump to nowhere) or of the sanitizers is a finding; the program's own ends (out of
// memory, heap overflow) are not.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/machine.h"
#include "player/player.h"

namespace {

namespace fs = std::filesystem;

// The folder mounted as the machine's drive; made once per fuzzing process.
const fs::path& Drive() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "moonpost-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

constexpr std::uint16_t kRate = 17000;
constexpr int kMixCalls = 8;
constexpr std::uint16_t kFramesPerCall = 1500;  // 12000 frames: about 0.7 s, 35 ticks
constexpr int kFastTicks = 3000;                // then ticks a few frames apart: ~500 rows at speed 6

void Play(moonpost::player::Player& p, bool intro_song_loop) {
  using namespace moonpost::player;
  OutputState& out = p.output;
  auto mix = [&](std::uint16_t frames) {
    out.MixProc(p, frames);
    if (out.FillComplete) {  // what the output engine does at a swap, without the card
      out.FillComplete = false;
      out.FillPos = out.BufferA.PageOffset;
    }
    if (intro_song_loop && p.replay.SongPosition > p.module.SongLength) p.replay.SongPosition = 0;
  };
  for (int i = 0; i < kMixCalls; ++i) mix(kFramesPerCall);
  mix(0);  // the rest of the buffer
  for (int i = 0; i < kFastTicks; ++i) {
    ReplayTick(p);
    mix(3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moonpost;
  {
    std::ofstream f(Drive() / "fuzz.mod", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The last byte also picks the variant of the run, so every path is reached from any module.
  const std::uint8_t knobs = size ? data[size - 1] : 0;
  machine::MachineSettings settings;
  settings.drive_root = Drive();
  settings.boot_time = machine::BootTime{};
  settings.xms.present = (knobs & 0x04) == 0;
  machine::Machine m(settings);
  player::Player p(m);
  p.state.DspPort = 0x22C;
  p.state.StereoMode = (knobs & 0x01) != 0;
  const int code = m.RunProgram([&] {
    if (player::LoadModule(p, "fuzz.mod", kRate) != 0) return;
    Play(p, (knobs & 0x02) != 0);
  });
  if (code == machine::Machine::kMachineFaultExitCode) std::abort();
  return 0;
}
