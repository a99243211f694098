// Mixer speed: output frames per host second through MixMono and MixStereo (with the replay
// ticks they clock and the machine's time accounting), on our music and on a busy fixture; and
// beside them the limit of the bare loop: the simplest four-channel 8-bit mixing loop on host
// arrays, with no sample ends, no ticks and no machine.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "module_builder.h"
#include "player/player.h"

namespace {

using moonpost::test::ModuleBuilder;
using moonpost::test::PlayerRig;
namespace player = moonpost::player;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Every channel sounds a looping sample all the time, with a new note and a continuing effect
// on every row at speed 3: arpeggio, vibrato, tone portamento and volume slides.
std::vector<std::uint8_t> BusyModule() {
  ModuleBuilder b;
  b.Instrument(1, moonpost::test::Square(2048, 37, 90), 64, 0, 0, 1024);
  b.Instrument(2, moonpost::test::Sine(4096, 64, 110), 60, 2, 100, 1800);
  b.Instrument(3, moonpost::test::Ramp(1024), 56, 14, 16, 400);
  b.Instrument(4, moonpost::test::Sine(8192, 150, 80), 64, 0, 0, 4096);
  b.Order({0, 1, 0, 1});
  static const char* kNotes[] = {"C-1", "E-1", "G-1", "C-2", "E-2", "G-2", "C-3", "E-3"};
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; ++row) {
      auto r = b.Pattern(p).Row(row);
      const int n = (row + p * 3) % 8;
      r.Note(1, kNotes[n], 1, 0x0, 0x47);
      r.Note(2, kNotes[(n + 2) % 8], 2, 0x4, 0x86);
      r.Note(3, kNotes[(n + 4) % 8], 3, row % 2 ? 0x3 : 0xA, row % 2 ? 0x20 : 0x11);
      r.Note(4, kNotes[(n + 6) % 8], 4, 0x6, 0x01);
    }
  }
  b.Row(0).Effect(1, 0xF, 3);
  return b.Bytes();
}

// Mixes through MixProc as the output engine would: the fill buffer starts over when full, and
// the song goes back to its start after its last position, as the intro does.
void MixThroughThePlayer(benchmark::State& state, const std::vector<std::uint8_t>& module, bool stereo) {
  if (module.empty()) {
    state.SkipWithError("no module (assets/music/moonpost.mod is missing)");
    return;
  }
  PlayerRig rig(module);
  rig.player->state.StereoMode = stereo;
  if (rig.Load() != player::LoadResult::kLoaded) {
    state.SkipWithError("the module did not load");
    return;
  }
  player::Player& p = *rig.player;
  player::OutputState& out = p.output;
  constexpr std::uint16_t kFramesPerCall = 512;  // about what the intro asks for per frame
  std::int64_t frames = 0;
  for (auto _ : state) {
    const std::uint16_t before = out.FillPos;
    out.MixProc(p, kFramesPerCall);
    frames += (out.FillPos - before) / (stereo ? 2 : 1);
    if (out.FillComplete) {
      out.FillComplete = false;
      out.FillPos = out.BufferA.PageOffset;
    }
    if (p.replay.SongPosition > p.module.SongLength) p.replay.SongPosition = 0;
  }
  state.SetItemsProcessed(frames);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

const std::vector<std::uint8_t>& Music() {
  static const std::vector<std::uint8_t> bytes =
      ReadFile(std::filesystem::path(MOONPOST_SOURCE_DIR) / "assets/music/moonpost.mod");
  return bytes;
}
const std::vector<std::uint8_t>& Busy() {
  static const std::vector<std::uint8_t> bytes = BusyModule();
  return bytes;
}

void BM_MixMono_Music(benchmark::State& state) { MixThroughThePlayer(state, Music(), false); }
void BM_MixStereo_Music(benchmark::State& state) { MixThroughThePlayer(state, Music(), true); }
void BM_MixMono_Busy(benchmark::State& state) { MixThroughThePlayer(state, Busy(), false); }
void BM_MixStereo_Busy(benchmark::State& state) { MixThroughThePlayer(state, Busy(), true); }

// The bare loop: four channels stepping 8.8 positions through looping 64 KB samples (the wrap
// is a mask), each byte scaled by its volume, summed and biased to unsigned. Nothing else. Its
// steps and volumes are run-time values, as a mixer's are: known to the compiler, they fold into
// the loop (a volume of 64 becomes a shift, no multiply) and set a limit no mixer can reach.
void BM_BareLoop(benchmark::State& state) {
  constexpr std::size_t kSampleBytes = 1 << 16;
  std::array<std::vector<std::int8_t>, 4> samples;
  for (std::size_t c = 0; c < 4; ++c) {
    samples[c].resize(kSampleBytes);
    for (std::size_t i = 0; i < kSampleBytes; ++i) samples[c][i] = static_cast<std::int8_t>(i * (c + 3));
  }
  std::array<std::uint32_t, 4> step = {127, 151, 190, 254};
  std::array<std::int32_t, 4> volume = {64, 60, 56, 64};
  benchmark::DoNotOptimize(step);  // the compiler no longer knows them
  benchmark::DoNotOptimize(volume);
  std::array<std::uint32_t, 4> pos = {0, 0, 0, 0};
  std::vector<std::uint8_t> out(512);
  std::int64_t frames = 0;
  for (auto _ : state) {
    const std::int8_t* s0 = samples[0].data();
    const std::int8_t* s1 = samples[1].data();
    const std::int8_t* s2 = samples[2].data();
    const std::int8_t* s3 = samples[3].data();
    std::uint32_t p0 = pos[0], p1 = pos[1], p2 = pos[2], p3 = pos[3];
    const std::uint32_t t0 = step[0], t1 = step[1], t2 = step[2], t3 = step[3];
    const std::int32_t v0 = volume[0], v1 = volume[1], v2 = volume[2], v3 = volume[3];
    for (std::size_t i = 0; i < out.size(); ++i) {
      p0 += t0;
      p1 += t1;
      p2 += t2;
      p3 += t3;
      const int sum = ((s0[(p0 >> 8) & 0xFFFF] * v0) >> 8) + ((s1[(p1 >> 8) & 0xFFFF] * v1) >> 8) +
                      ((s2[(p2 >> 8) & 0xFFFF] * v2) >> 8) + ((s3[(p3 >> 8) & 0xFFFF] * v3) >> 8);
      out[i] = static_cast<std::uint8_t>(sum + 128);
    }
    pos = {p0, p1, p2, p3};
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    frames += static_cast<std::int64_t>(out.size());
  }
  state.SetItemsProcessed(frames);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BareLoop);
BENCHMARK(BM_MixMono_Music);
BENCHMARK(BM_MixStereo_Music);
BENCHMARK(BM_MixMono_Busy);
BENCHMARK(BM_MixStereo_Busy);

}  // namespace

BENCHMARK_MAIN();
