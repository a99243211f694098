// moonpost.exe: the intro, as its users start it (an advert's NAME.exe is the same program with
// its advert's content). Its arguments are the DOS command tail (any
// argument switches the sound off); it runs on the default virtual PC in a window, with the
// folder that holds this executable as its drive, so it finds itself (and the music appended
// to it) from any current directory.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/intro_runner.h"
#include "assets/advert.h"
#include "host/host_error.h"
#include "apps/pc_options.h"
#include "host/program_paths.h"
#include "host/window.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string name(moonpost::assets::kProgramFile);
  if (const auto problem = moonpost::host::DisplayProblem()) {
    std::fprintf(stderr, "%s: %s; to run without a window: moonpost-pc --headless --esc-at 30s\n", name.c_str(),
                 problem->c_str());
    return moonpost::host::kHostFailureExitCode;
  }
  moonpost::apps::IntroRun run;
  run.program_name = name;
  run.pc.command_tail = moonpost::apps::CommandTail(args);
  run.pc.drive_root = moonpost::host::ExecutableFolder();
  return moonpost::apps::RunIntroProgram(std::move(run));
}
