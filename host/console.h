// The host console: where the program's standard output goes.
//
// The program writes code page 437 bytes (the advert's frame is C9h CDh BBh ...). By default the
// console turns them into UTF-8, whether standard output is a terminal, a pipe or a file, so a
// redirected run reads the same as the screen; with `raw` it passes the DOS bytes through
// unchanged (for byte-exact comparisons or a CP437 terminal). Line ends stay CR LF as written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "pc/dos.h"

namespace moonpost::host {

enum class ConsoleEncoding { kUtf8, kRawCp437 };

// The bytes the console writes for the program's bytes.
std::string ConsoleBytes(std::string_view cp437, ConsoleEncoding encoding);

class Console {
 public:
  Console(std::FILE* out, ConsoleEncoding encoding) : out_(out), encoding_(encoding) {}
  // Writes and flushes: the program's lines appear as it writes them (the report line comes
  // seconds before the advert).
  void Write(std::string_view cp437);
  // A sink for Dos::SetConsoleSink; the console must outlive the machine's use of it.
  pc::Dos::ConsoleSink Sink() {
    return [this](std::string_view bytes) { Write(bytes); };
  }
  bool failed() const { return failed_; }

 private:
  std::FILE* out_;
  ConsoleEncoding encoding_;
  bool failed_ = false;
};

}  // namespace moonpost::host
