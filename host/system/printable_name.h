// File names as they are shown in messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace moonpost::host {

// `name` with control characters written as escapes ("\n", "\t", "\x1b"; also the C1 controls
// U+0080..U+009F), so a hostile file name cannot move the cursor, clear the screen or forge a
// second line when it is printed. Everything else, UTF-8 included, is kept.
std::string PrintableName(std::string_view name);
inline std::string PrintableName(const std::string& name) { return PrintableName(std::string_view(name)); }
inline std::string PrintableName(const char* name) { return PrintableName(std::string_view(name)); }
inline std::string PrintableName(const std::filesystem::path& path) { return PrintableName(std::string_view(path.native())); }

}  // namespace moonpost::host
