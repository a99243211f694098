// moonpost-pc: the intro on a virtual PC the user configures (host options before "--", the
// DOS command tail after it; see host/pc_options.h and docs/hosts.md).
#include <csignal>
#include <string>
#include <variant>
#include <vector>

#include "apps/intro_runner.h"
#include "host/pc_options.h"

int main(int argc, char** argv) {
  // A closed pipe on stdout loses the text, not the run.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  auto parsed = moonpost::host::ParsePcOptions(args, stdout, stderr);
  if (const int* exit_code = std::get_if<int>(&parsed)) return *exit_code;
  auto& options = std::get<moonpost::host::PcOptions>(parsed);
  moonpost::apps::IntroRun run;
  run.program_name = "moonpost-pc";
  run.machine = std::move(options.machine);
  run.session = std::move(options.session);
  run.headless = options.headless;
  run.stats = options.stats;
  return moonpost::apps::RunIntroProgram(std::move(run));
}
