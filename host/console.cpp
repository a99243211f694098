#include "host/console.h"

namespace moonpost::host {

std::string ConsoleBytes(std::string_view cp437, ConsoleEncoding encoding) {
  if (encoding == ConsoleEncoding::kRawCp437) return std::string(cp437);
  return pc::Cp437ToUtf8(cp437);
}

void Console::Write(std::string_view cp437) {
  if (cp437.empty()) return;
  const std::string bytes = ConsoleBytes(cp437, encoding_);
  // A closed pipe (e.g. `| head`) must not end the run: the show goes on, the text is lost.
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size() || std::fflush(out_) != 0) failed_ = true;
}

}  // namespace moonpost::host
