#include "host/system/staging_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "host/system/printable_name.h"

namespace moonpost::host {

namespace fs = std::filesystem;

namespace {

// "PROGRAM-PID-START-XXXXXX" → PID and START; false when the name is not one of ours.
bool ParseRunName(const std::string& name, pid_t& pid, unsigned long long& start) {
  const std::size_t suffix = name.rfind('-');
  if (suffix == std::string::npos || suffix == 0) return false;
  const std::size_t start_dash = name.rfind('-', suffix - 1);
  if (start_dash == std::string::npos || start_dash == 0) return false;
  const std::size_t pid_dash = name.rfind('-', start_dash - 1);
  if (pid_dash == std::string::npos) return false;
  const std::string pid_text = name.substr(pid_dash + 1, start_dash - pid_dash - 1);
  const std::string start_text = name.substr(start_dash + 1, suffix - start_dash - 1);
  if (pid_text.empty() || start_text.empty() ||
      pid_text.find_first_not_of("0123456789") != std::string::npos ||
      start_text.find_first_not_of("0123456789") != std::string::npos || pid_text.size() > 9) {
    return false;
  }
  pid = static_cast<pid_t>(std::stol(pid_text));
  start = std::stoull(start_text);
  return true;
}

// Makes `root` if needed; an error clause when it is not safe to use.
std::string CheckRoot(const fs::path& root) {
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    return fmt::format("cannot make {}: {}", PrintableName(root), std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return fmt::format("cannot use {}: {}", PrintableName(root), std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fmt::format("{} is not a folder (a link?); not used", PrintableName(root));
  if (st.st_uid != ::getuid()) return fmt::format("{} belongs to another user; not used", PrintableName(root));
  if ((st.st_mode & 077) != 0) return fmt::format("{} is open to other users; not used", PrintableName(root));
  return {};
}

}  // namespace

fs::path StagingRoot() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = (tmp != nullptr && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
  return base / fmt::format("moonpost-{}", ::getuid());
}

unsigned long long ProcessStartTime(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // The command name (field 2) is in parentheses and may hold anything: count after the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3..21, then the start time (field 22).
  for (int i = 3; i <= 21; ++i) fields >> field;
  unsigned long long start = 0;
  fields >> start;
  return start;
}

int SweepStaleRuns(const fs::path& root) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    pid_t pid = 0;
    unsigned long long start = 0;
    if (!ParseRunName(it->path().filename().string(), pid, start)) continue;
    if (ProcessStartTime(pid) == start) continue;  // its owner still runs
    std::error_code gone;
    fs::remove_all(it->path(), gone);
    if (!gone) ++removed;
  }
  return removed;
}

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool StagingFolder::Make(std::string_view program, const fs::path& root) {
  if (const std::string why = CheckRoot(root); !why.empty()) {
    error_ = why;
    return false;
  }
  SweepStaleRuns(root);
  const pid_t pid = ::getpid();
  std::string pattern = (root / fmt::format("{}-{}-{}-XXXXXX", program, pid, ProcessStartTime(pid))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    error_ = fmt::format("cannot make a folder in {}: {}", PrintableName(root), std::strerror(errno));
    return false;
  }
  path_ = name.data();
  return true;
}

}  // namespace moonpost::host
