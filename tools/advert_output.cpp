/*
 * Carries out the advert tools' writes. Replace is the path for targets that may already exist: it
 * refuses a link, writes through host::OutputFile, can give the file a program's mode, and
 * commits. WriteIfChanged and WriteProgram wrap it. WriteNewFile instead creates its file
 * exclusively. CopyOut checks every target against out/.advert-files before anything is written,
 * then copies, adds each written file to the owned set and rewrites the manifest from that set.
 */
#include "tools/advert_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "host/system/output_file.h"

namespace moonpost::tools {

namespace fs = std::filesystem;

namespace {

// symlink_status looks at the path itself, so a dangling link still counts; on error the status is
// not a link and the result is false.
bool IsLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Unlike fs::exists(path), this counts a dangling link as existing, since the link's target is not
// looked at.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Writes through the output rules; `executable` gives the new file the mode of a program.
bool Replace(const fs::path& path, const std::string& bytes, bool executable, std::vector<std::string>& problems) {
  if (IsLink(path)) {
    problems.push_back(fmt::format("{}: is a link; it is not followed (remove it)", path.string()));
    return false;
  }
  host::OutputFile out;
  if (!out.Open(path)) {
    problems.push_back(fmt::format("{}: {}", path.string(), out.error()));
    return false;
  }
  // An empty payload skips fwrite, so an empty file still goes through Commit.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
    problems.push_back(fmt::format("{}: cannot be written", path.string()));
    return false;
  }
  // Setting the umask is the only way to read it, so it is restored at once; with umask 022 the
  // file gets 0755, with 077 it gets 0700.
  if (executable) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(::fileno(out.stream()), 0755 & ~mask);
  }
  if (!out.Commit()) {
    problems.push_back(fmt::format("{}: {}", path.string(), out.error()));
    return false;
  }
  return true;
}

// One file to copy: where from, where to (relative to out/).
struct Copy {
  fs::path from;
  fs::path to;
  // True for a folder to create rather than a file to copy; folders never enter the manifest.
  bool folder = false;
};

}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteIfChanged(const fs::path& path, const std::string& bytes, std::vector<std::string>& problems) {
  // An identical file is left alone, keeping its modification time; a link always goes on to
  // Replace, which reports it.
  if (const auto old = ReadWholeFile(path); old && *old == bytes && !IsLink(path)) return;
  Replace(path, bytes, false, problems);
}

void WriteProgram(const fs::path& path, const std::string& bytes, std::vector<std::string>& problems) {
  Replace(path, bytes, true, problems);
}

void WriteNewFile(const fs::path& path, const std::string& bytes, std::vector<std::string>& problems) {
  // O_EXCL with O_NOFOLLOW fails when anything already has the name, a link included; the new file
  // gets 0666 less the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    problems.push_back(fmt::format("{}: cannot be made: {}", path.string(), std::generic_category().message(errno)));
    return;
  }
  // A short write counts as a failure.
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (::close(fd) != 0 || !ok) problems.push_back(fmt::format("{}: cannot be written", path.string()));
}

std::vector<std::string> CopyOut(const fs::path& folder, const std::vector<fs::path>& sources) {
  std::vector<std::string> problems;
  const fs::path out = folder / kOutFolder;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    return {fmt::format("{}: is not an advert folder (not a folder, or a link to one)", folder.string())};
  }
  if (IsLink(out) || (Exists(out) && !fs::is_directory(fs::symlink_status(out, ec)))) {
    return {fmt::format("{}: is not a folder of its own (a link or a file); the outputs go only into a real out/ "
                        "folder, so move it away", out.string())};
  }

  // What earlier builds wrote: only these may be replaced.
  std::set<std::string> owned;
  // One generic path relative to out/ per line: "a\nsub/b\n" gives {"a", "sub/b"}. Without a
  // manifest the set stays empty, so no existing file may be replaced.
  if (const auto manifest = ReadWholeFile(out / kOutManifest)) {
    std::size_t start = 0;
    while (start < manifest->size()) {
      const std::size_t end = std::min(manifest->find('\n', start), manifest->size());
      owned.insert(manifest->substr(start, end - start));
      start = end + 1;
    }
  }

  std::vector<Copy> copies;
  for (const fs::path& source : sources) {
    const fs::path name = source.filename();
    // A folder gives a folder entry plus one entry per item under it, named by the folder's own
    // name joined to the item's path inside it, such as "data/x/y.bin".
    if (fs::is_directory(source, ec)) {
      copies.push_back({source, name, true});
      for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        copies.push_back({it->path(), name / it->path().lexically_relative(source), it->is_directory()});
      }
    } else if (fs::is_regular_file(source, ec)) {
      copies.push_back({source, name, false});
    } else {
      problems.push_back(fmt::format("{}: nothing to copy (not built?)", source.string()));
    }
  }
  // First pass: checks only, so one refused target stops the copy before out/ is touched.
  for (const Copy& c : copies) {
    const fs::path target = out / c.to;
    if (IsLink(target)) {
      problems.push_back(fmt::format("{}: is a link; links in out/ are never followed (remove it)", target.string()));
    } else if (Exists(target) && fs::is_directory(target, ec) != c.folder) {
      problems.push_back(fmt::format("{}: is in the way (a {} where a {} goes); move it away", target.string(),
                                     c.folder ? "file" : "folder", c.folder ? "folder" : "file"));
    } else if (!c.folder && Exists(target) && !owned.contains(c.to.generic_string())) {
      problems.push_back(fmt::format("{}: was not made by an advert build, so it is not replaced; move it away",
                                     target.string()));
    }
  }
  if (!problems.empty()) return problems;

  fs::create_directory(out, ec);
  if (ec) return {fmt::format("{}: cannot be made: {}", out.string(), ec.message())};
  for (const Copy& c : copies) {
    const fs::path target = out / c.to;
    if (c.folder) {
      fs::create_directory(target, ec);
      if (ec) problems.push_back(fmt::format("{}: cannot be made: {}", target.string(), ec.message()));
      continue;
    }
    const auto bytes = ReadWholeFile(c.from);
    if (!bytes) {
      problems.push_back(fmt::format("{}: cannot be read", c.from.string()));
      continue;
    }
    // The source's owner execute bit decides whether the copy gets a program's mode.
    const auto perms = fs::status(c.from, ec).permissions();
    const bool executable = (perms & fs::perms::owner_exec) != fs::perms::none;
    // Only files actually written join the owned set, so later builds may replace them.
    if (Replace(target, *bytes, executable, problems)) owned.insert(c.to.generic_string());
  }
  std::string manifest;
  // The set still holds earlier entries and is sorted, so the manifest lists every recorded file
  // once, in order.
  for (const std::string& name : owned) manifest += name + "\n";
  Replace(out / kOutManifest, manifest, false, problems);
  return problems;
}

}  // namespace moonpost::tools
