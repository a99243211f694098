// Runs the intro on a virtual PC with a host: the wiring both intro programs share.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "assets/advert.h"
#include "host/session.h"
#include "pc/pc.h"

namespace moonpost::apps {

// What the intro programs suggest when there is no display: a run that still shows something,
// for the program `program_name` (moonpost.exe, moonpost-pc or an advert's NAME.exe).
std::string WithoutAWindow(std::string_view program_name);

struct IntroRun {
  std::string program_name;           // for the host's own messages
  pc::PcSettings pc;
  host::SessionOptions session;
  bool headless = false;
  bool stats = false;
  std::FILE* out = stdout;            // where the program's console text goes
  const assets::Advert* advert = &assets::BuiltInAdvert();  // what the intro shows and plays
};

// Builds the machine and the intro, runs the intro to its end under the chosen host and returns
// its exit code (or the host's, when the host stopped it). Every failure is one line on stderr.
int RunIntroProgram(IntroRun run);

}  // namespace moonpost::apps
