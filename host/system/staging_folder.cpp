#include "host/system/staging_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

bool Number(std::string_view text, unsigned long long& value) {
  if (text.empty() || text.size() > 20) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The PID namespace of this process (the inode of /proc/self/ns/pid), or 0 when unknown.
unsigned long long PidNamespace() {
  static const unsigned long long ns = [] {
    struct stat st {};
    return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0ull;
  }();
  return ns;
}

// "PREFIX...-NS-PID-START-XXXXXX" → "NS-PID-START"; empty when the name does not end so.
std::string_view TagOfRunName(std::string_view name) {
  const std::size_t end = name.rfind('-');  // before the unique part
  return end == std::string_view::npos ? std::string_view() : OwnerTagEndingAt(name, end);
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

std::string_view OwnerTagEndingAt(std::string_view name, std::size_t end) {
  if (end >= name.size() || name[end] != '-') return {};
  std::size_t begin = end;
  for (int field = 0; field < 3; ++field) {
    if (begin == 0) return {};
    begin = name.rfind('-', begin - 1);
    if (begin == std::string_view::npos) return {};
  }
  return name.substr(begin + 1, end - begin - 1);
}

std::string OwnerTag() {
  const pid_t pid = ::getpid();
  return fmt::format("{}-{}-{}", PidNamespace(), pid, ProcessStartTime(pid));
}

bool OwnerGone(std::string_view tag) {
  const std::size_t a = tag.find('-');
  const std::size_t b = a == std::string_view::npos ? a : tag.find('-', a + 1);
  if (b == std::string_view::npos) return false;
  unsigned long long ns = 0, pid = 0, start = 0;
  if (!Number(tag.substr(0, a), ns) || !Number(tag.substr(a + 1, b - a - 1), pid) || !Number(tag.substr(b + 1), start))
    return false;
  // Another namespace's PIDs (or an unknown namespace) say nothing about the processes here.
  if (ns == 0 || ns != PidNamespace() || pid == 0 || pid > 0x7FFFFFFF) return false;
  return ProcessStartTime(static_cast<pid_t>(pid)) != start;
}

int SweepStaleRuns(const fs::path& root, std::string_view prefix) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!prefix.empty()) {
      // A shared folder ($TMPDIR): only this user's own folders, never a link.
      struct stat st {};
      if (name.rfind(prefix, 0) != 0 || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_uid != ::getuid()) {
        continue;
      }
    }
    if (!OwnerGone(TagOfRunName(name))) continue;  // alive, not ours to judge, or not a run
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
  fs::path pattern;
  if (CheckRoot(root).empty()) {
    SweepStaleRuns(root);
    pattern = root / fmt::format("{}-{}-XXXXXX", program, OwnerTag());
  } else {
    // Someone else holds the user's folder: a private folder straight in the temporary folder.
    const std::string prefix = root.filename().string() + "-";
    SweepStaleRuns(root.parent_path(), prefix);
    pattern = root.parent_path() / fmt::format("{}{}-{}-XXXXXX", prefix, program, OwnerTag());
  }
  std::string name = pattern.string();
  if (::mkdtemp(name.data()) == nullptr) {
    error_ = fmt::format("cannot make a folder in {}: {}", PrintableName(pattern.parent_path()), std::strerror(errno));
    return false;
  }
  path_ = name;
  return true;
}

}  // namespace moonpost::host
