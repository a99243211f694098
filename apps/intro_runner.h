// Runs the intro on a virtual PC with a host: the wiring both intro programs share.
#pragma once

#include <string>

#include "host/session.h"
#include "pc/pc.h"

namespace moonpost::apps {

struct IntroRun {
  std::string program_name;           // for the host's own messages
  pc::PcSettings pc;
  host::SessionOptions session;
  bool headless = false;
  bool stats = false;
};

// Builds the machine and the intro, runs the intro to its end under the chosen host and returns
// its exit code (or the host's, when the host stopped it). Every failure is one line on stderr.
int RunIntroProgram(IntroRun run);

}  // namespace moonpost::apps
