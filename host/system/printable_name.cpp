#include "host/system/printable_name.h"

#include <fmt/format.h>

namespace moonpost::host {

std::string PrintableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      // Example: ESC (0x1B) comes out as \x1b.
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // A C1 control in UTF-8 (some terminals take U+009B as the start of a command).
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(name[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace moonpost::host
