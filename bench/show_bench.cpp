// The show's host cost: one frame at full size far away, one at the nearest distance during a
// spin, and the headless show's speed in virtual seconds per host second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "assets/pictures.h"
#include "intro/intro.h"
#include "pc/pc.h"

namespace {

using namespace moonpost;

pc::PcSettings Settings() {
  pc::PcSettings s;
  s.boot_time = pc::BootTime{9 * 3600};
  s.command_tail = " /no";
  return s;
}

// A show past its growth, ready for frames.
struct Show {
  pc::Pc pc{Settings()};
  intro::Intro intro{pc.program()};
  Show() {
    intro.run.BackgroundPixels = assets::BackgroundPicture.data() + assets::kPaletteBytes;
    intro.run.FontPixels = assets::FontPicture.data() + assets::kPaletteBytes;
    intro.run.LogoPixels = assets::LogoPicture.data() + assets::kPaletteBytes;
    intro.run.MirroredLogoPixels = assets::MirroredLogoPicture.data() + assets::kPaletteBytes;
    intro.back.BackBuffer = pc.runtime().GetMem(64000);
    intro::EnterGraphicsMode(intro, assets::BackgroundPicture.data());
    intro::BuildTrigTables(intro.run);
    intro::StartShow(intro);
  }
};

void BM_FrameFullSizeFar(benchmark::State& state) {
  Show show;
  auto& loop = show.intro.loop;
  for (auto _ : state) {
    loop.FrameCounter = 500;  // full size, credits running, no spin decision
    loop.ViewDistance = 275;
    loop.SpinActive = false;
    intro::RunFrame(show.intro);
  }
}
BENCHMARK(BM_FrameFullSizeFar);

void BM_FrameNearestDuringSpin(benchmark::State& state) {
  Show show;
  auto& loop = show.intro.loop;
  std::int32_t spin_angle = 1;
  for (auto _ : state) {
    loop.FrameCounter = 1080 + spin_angle;  // a spin under way, mode 2 (both planes)
    loop.SpinActive = true;
    loop.SpinMode = 2;
    loop.ViewDistance = 130;
    intro::RunFrame(show.intro);
    spin_angle = spin_angle % 359 + 1;
  }
}
BENCHMARK(BM_FrameNearestDuringSpin);

// Virtual seconds of the whole headless intro (silent) per host second.
void BM_HeadlessShowSpeed(benchmark::State& state) {
  const double virtual_seconds = 60.0;
  double total_virtual = 0, total_host = 0;
  for (auto _ : state) {
    pc::Pc pc(Settings());
    machine::Machine& m = pc.machine();
    intro::Intro in(pc.program());
    m.scheduler().SetHandler(machine::Event::kHostAlarm, [&m](machine::Cycles) {
      m.keyboard().Press(0x01);
      m.keyboard().Release(0x01);
    });
    m.scheduler().Schedule(machine::Event::kHostAlarm, m.CyclesFromSeconds(virtual_seconds));
    const auto start = std::chrono::steady_clock::now();
    pc.RunProgram([&] { intro::RunIntro(in); });
    total_host += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total_virtual += m.Seconds();
  }
  state.counters["virtual_s_per_host_s"] = total_virtual / total_host;
}
BENCHMARK(BM_HeadlessShowSpeed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
