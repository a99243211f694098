#include "apps/intro_runner.h"

#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "host/headless.h"
#include "host/recording_session.h"
#include "host/host_error.h"
#include "apps/run_stats.h"
#include "host/window.h"
#include "intro/intro.h"

namespace moonpost::apps {

namespace {

RunStats CollectStats(const intro::Intro& intro, const host::SessionReport& report) {
  RunStats s;
  s.virtual_seconds = report.virtual_seconds;
  s.show_seconds = report.graphics_seconds;
  s.frames_shown = intro.loop.FramesShown;
  s.view_distance = intro.loop.ViewDistance;
  s.spins = intro.loop.SpinsSeen;
  if (intro.run.SoundEnabled) {
    s.blocks_played = intro.player.output.BlocksStarted;
    s.underruns = intro.player.output.Underruns;
  }
  return s;
}

}  // namespace

std::string WithoutAWindow(std::string_view program_name) {
  constexpr std::string_view kRecord = "to see the show without a window, record it: moonpost-pc";
  constexpr std::string_view kExe = ".exe";
  if (program_name.ends_with(kExe) && program_name != "moonpost.exe") {
    // An advert's program: moonpost-pc runs it from its folder (it takes the folder's only .exe).
    const std::string_view stem = program_name.substr(0, program_name.size() - kExe.size());
    return fmt::format("{} --dir DIR --headless --esc-at 30s --video {}.mp4, DIR being the folder {} is in", kRecord,
                       stem, program_name);
  }
  return fmt::format("{} --headless --esc-at 30s --video moonpost.mp4", kRecord);
}

int RunIntroProgram(IntroRun run) {
  const auto fail = [&](const std::string& what, int code) {
    std::fprintf(stderr, "%s: %s\n", run.program_name.c_str(), what.c_str());
    return code;
  };
  run.session.program_name = run.program_name;
  try {
    pc::Pc pc(run.pc);
    intro::Intro intro(pc.program(), *run.advert);
    const auto program = [&] { intro::RunIntro(intro); };
    int exit_code = 0;
    RunStats stats;
    if (run.headless) {
      host::HeadlessHost host(pc, run.session, run.out);
      exit_code = host.Run(program);
      stats = CollectStats(intro, host.session().Report());
    } else {
      host::RecordingSession session(pc, run.session, run.out);
      host::WindowHost window(session);
      exit_code = window.Run(program);
      stats = CollectStats(intro, session.Report());
      stats.times_behind = window.pacer().times_behind();
      stats.seconds_dropped = std::chrono::duration<double>(window.pacer().dropped()).count();
      if (intro.run.SoundEnabled) stats.audio_underruns = window.audio_underruns();
      stats.stalls = window.stalls().stalls();
      stats.longest_stall_seconds = std::chrono::duration<double>(window.stalls().longest()).count();
    }
    if (run.stats) {
      std::fprintf(stderr, "%s: %s\n", run.program_name.c_str(), FormatStats(stats).c_str());
    }
    return exit_code;
  } catch (const host::DisplayError& e) {
    return fail(fmt::format("{}; {}", e.what(), WithoutAWindow(run.program_name)),
                host::kHostFailureExitCode);
  } catch (const host::OptionError& e) {
    return fail(e.what(), host::kUsageExitCode);
  } catch (const host::HostStop& e) {  // before the run: a recording's open interrupted
    return fail(e.what(), e.exit_code());
  } catch (const machine::MachineError& e) {
    return fail(fmt::format("the virtual PC cannot start: {}", e.what()), pc::Pc::kMachineFaultExitCode);
  }
}

}  // namespace moonpost::apps
