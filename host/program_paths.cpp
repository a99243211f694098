#include "host/program_paths.h"

#include <cctype>
#include <system_error>

namespace moonpost::host {

std::filesystem::path ExecutableFile() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

std::filesystem::path ExecutableFolder() {
  const std::filesystem::path exe = ExecutableFile();
  if (exe.empty()) return std::filesystem::current_path();
  return exe.parent_path();
}

bool FolderHolds(const std::filesystem::path& folder, const std::string& name) {
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (upper(it->path().filename().string()) == upper(name) && it->is_regular_file(ec)) return true;
  }
  return false;
}

}  // namespace moonpost::host
