// The command line of moonpost-pc: host options before "--", the DOS command tail after it.
//
//   moonpost-pc [--headless] [--esc-at TIME] [--keys SCRIPT] [--stop-at TIME] [--frames DIR]
//               [--every N] [--cpu PROFILE|list] [--dir DIR] [--program NAME.exe]
//               [--boot-time HH:MM:SS]
//               [--heap SIZE] [--sb CARD|none] [--sb-fault LIST] [--xms on|off] [--umb SIZE]
//               [--wav FILE] [--video FILE] [--raw-console] [--stats] [-- DOS COMMAND TAIL...]
// (values of the machine options are parsed by host/settings_parse.h; docs/hosts.md).
// It lives beside the program it serves: no other program shares these options.
#pragma once

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "host/session.h"
#include "pc/pc.h"

namespace moonpost::apps {

struct PcOptions {
  bool headless = false;
  bool stats = false;
  bool dir_given = false;     // --dir named the drive's folder
  std::string program;        // --program: the drive's program to run (apps/intro_program.h)
  host::SessionOptions session;
  pc::PcSettings pc;
};

// The DOS command tail: the arguments after the first "--", joined by single blanks.
std::string CommandTail(const std::vector<std::string>& args_after_dashes);

// Parses the arguments (args[0] is the program's name). Either the options, or the exit code
// to end with at once: 0 after --help or --cpu list (printed on `out`), kUsageExitCode after a
// bad option (one line on `err`).
std::variant<PcOptions, int> ParsePcOptions(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace moonpost::apps
