// moonpost.exe: the intro, as its users start it (an advert's NAME.exe is the same program with
// its advert's content). Its arguments are the DOS command tail (any
// argument switches the sound off); it runs on the default virtual PC in a window, with the
// folder that holds this executable as its drive, so it finds itself (and the music appended
// to it) from any current directory. Only --help and --version, given alone, are the
// program's own. Started from a menu, the advert is kept in a file (apps/advert_copy.h).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/advert_copy.h"
#include "apps/intro_program.h"
#include "apps/intro_runner.h"
#include "apps/pc_options.h"
#include "host/host_error.h"
#include "host/program_paths.h"
#include "host/window.h"
#include "moonpost_version.h"

namespace {

// {0}: the program's file name; {1}: whose intro it is; {2}: the name without ".exe".
constexpr const char* kHelp =
    "Usage: {0} [DOS COMMAND TAIL]\n"
    "\n"
    "The {1} intro in a window, with its music. Esc ends it; the advert is then printed\n"
    "on standard output (started from a menu, it is kept in\n"
    "$XDG_STATE_HOME/{2}/advert.txt, by default ~/.local/state/{2}/advert.txt).\n"
    "The arguments are the intro's DOS command tail: any argument switches the sound off\n"
    "({0} /no). Only --help and --version, alone, are answered here.\n"
    "\n"
    "Keys: F11 or Alt+Enter fullscreen; Ctrl+F5 saves the picture and Ctrl+Shift+F5 starts\n"
    "and stops a video, into captures/ of the current directory; Pause pauses.\n"
    "More in man moonpost.exe; a PC you configure: moonpost-pc --help.\n";

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The advert this file carries after its music (an advert's NAME.exe), or the one compiled in.
  moonpost::apps::IntroProgram program;
  if (const std::filesystem::path self = moonpost::host::ExecutableFile(); !self.empty()) {
    const std::vector<std::string> problems = program.Load(self.parent_path(), self.filename().string(), true);
    for (const std::string& problem : problems) std::fprintf(stderr, "moonpost.exe: %s\n", problem.c_str());
    if (!problems.empty()) return moonpost::host::kHostFailureExitCode;
  }
  const std::string name = program.name();
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s %s\n", name.c_str(), moonpost::kVersion);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--help") {
    const bool own = &program.advert() == &moonpost::assets::BuiltInAdvert();
    const std::string stem = name.substr(0, name.size() - 4);
    std::fputs(fmt::format(fmt::runtime(kHelp), name, own ? "Moonpost" : stem, stem).c_str(), stdout);
    return 0;
  }
  if (const auto problem = moonpost::host::DisplayProblem()) {
    std::fprintf(stderr, "%s: %s; %s\n", name.c_str(), problem->c_str(), moonpost::apps::WithoutAWindow(name).c_str());
    return moonpost::host::kHostFailureExitCode;
  }
  moonpost::apps::IntroRun run;
  run.program_name = name;
  run.pc.command_tail = moonpost::apps::CommandTail(args);
  run.pc.drive_root = moonpost::host::ExecutableFolder();
  run.advert = &program.advert();
  std::optional<moonpost::apps::AdvertCopy> copy;
  if (moonpost::apps::OutputGoesNowhere(STDOUT_FILENO)) {
    copy.emplace(stdout);
    run.out = copy->stream();
  }
  const int exit_code = moonpost::apps::RunIntroProgram(std::move(run));
  if (copy && !copy->text().empty()) {
    if (const auto path = moonpost::apps::AdvertCopyPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"),
                                                            name.substr(0, name.size() - 4))) {
      std::string error;
      if (copy->Save(*path, error)) {
        std::fprintf(stderr, "%s: the advert is kept in %s\n", name.c_str(), path->c_str());
      } else {
        std::fprintf(stderr, "%s: cannot keep the advert: %s\n", name.c_str(), error.c_str());
      }
    }
  }
  return exit_code;
}
