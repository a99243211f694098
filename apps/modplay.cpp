// modplay: the module player on its own. See modplay/app.h and docs/modplay.md.
#include <cstdio>
#include <exception>

#include "modplay/app.h"
#include "modplay/exit_codes.h"

int main(int argc, char** argv) {
  try {
    return moonpost::modplay::RunModplay(argc, argv, stdout, stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "modplay: internal error: %s\n", e.what());
    return moonpost::modplay::kExitFailure;
  }
}
