// moonpost-pc: the intro on a virtual PC the user configures (host options before "--", the
// DOS command tail after it; see apps/pc_options.h and docs/hosts.md).
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "apps/intro_runner.h"
#include "assets/advert.h"
#include "host/host_error.h"
#include "apps/pc_options.h"
#include "host/program_paths.h"

int main(int argc, char** argv) {
  // A closed pipe on stdout loses the text, not the run.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  auto parsed = moonpost::apps::ParsePcOptions(args, stdout, stderr);
  if (const int* exit_code = std::get_if<int>(&parsed)) return *exit_code;
  auto& options = std::get<moonpost::apps::PcOptions>(parsed);
  // With sound on, the intro reads its music from the end of its own file, moonpost.exe (an
  // advert's NAME.exe), in its drive. Run from this program's folder (no --dir), a missing file
  // is an installation fault: say where we looked, rather than let the intro end on "file not
  // found".
  const auto& pc = options.pc;
  if (pc.command_tail.empty() && pc.sound_blaster.present &&
      pc.drive_root == moonpost::host::ExecutableFolder() &&
      !moonpost::host::FolderHolds(pc.drive_root, std::string(moonpost::assets::kProgramFile))) {
    std::fprintf(stderr, "moonpost-pc: no %s in %s, where the intro's music is looked for (put it "
                 "beside moonpost-pc, or give its folder with --dir)\n",
                 std::string(moonpost::assets::kProgramFile).c_str(), pc.drive_root.c_str());
    return moonpost::host::kHostFailureExitCode;
  }
  moonpost::apps::IntroRun run;
  run.program_name = "moonpost-pc";
  run.pc = std::move(options.pc);
  run.session = std::move(options.session);
  run.headless = options.headless;
  run.stats = options.stats;
  return moonpost::apps::RunIntroProgram(std::move(run));
}
