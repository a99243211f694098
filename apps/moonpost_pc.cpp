// moonpost-pc: the intro on a virtual PC the user configures (host options before "--", the
// DOS command tail after it; see apps/pc_options.h and docs/hosts.md).
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "apps/intro_program.h"
#include "apps/intro_runner.h"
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
  // The program of the drive and its advert: --program, the folder's only .exe file, or
  // moonpost.exe (apps/intro_program.h).
  const auto& pc = options.pc;
  const moonpost::apps::ProgramChoice choice = moonpost::apps::ChooseProgram(pc.drive_root, options.program);
  if (!choice.error.empty()) {
    std::fprintf(stderr, "moonpost-pc: %s\n", choice.error.c_str());
    return moonpost::host::kUsageExitCode;
  }
  moonpost::apps::IntroProgram program;
  const std::vector<std::string> problems = program.Load(pc.drive_root, choice.file, false);
  for (const std::string& problem : problems) std::fprintf(stderr, "moonpost-pc: %s\n", problem.c_str());
  if (!problems.empty()) return moonpost::host::kHostFailureExitCode;
  // With sound on, the intro reads its music from the end of its own file, moonpost.exe (an
  // advert's NAME.exe), in its drive. Run from this program's folder (no --dir), a missing file
  // is an installation fault: say where we looked, rather than let the intro end on "file not
  // found".
  const std::string name = program.name();
  if (pc.command_tail.empty() && pc.sound_blaster.present && !options.dir_given &&
      !moonpost::host::FolderHolds(pc.drive_root, name)) {
    std::fprintf(stderr, "moonpost-pc: no %s in %s, where the intro's music is looked for (put it "
                 "beside moonpost-pc, or give its folder with --dir)\n",
                 name.c_str(), pc.drive_root.c_str());
    return moonpost::host::kHostFailureExitCode;
  }
  moonpost::apps::IntroRun run;
  run.program_name = "moonpost-pc";
  run.pc = std::move(options.pc);
  run.session = std::move(options.session);
  run.headless = options.headless;
  run.stats = options.stats;
  run.advert = &program.advert();
  return moonpost::apps::RunIntroProgram(std::move(run));
}
