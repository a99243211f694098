// modplay as a whole: command line, checks, then --info, a render or real-time playing.
// apps/modplay.cpp is only main(); tests run this in-process.
#pragma once

#include <cstdio>

namespace moonpost::modplay {

// Runs modplay with `argv` (argv[0] is the program name); writes --help, --info and the render
// summary to `out`, errors and notes to `err`. Returns the exit code (exit_codes.h).
int RunModplay(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace moonpost::modplay
