#include "host/system/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "host/system/printable_name.h"

namespace moonpost::host {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 64;
constexpr std::size_t kMaxStemBytes = 120;  // keeps the temporary's name under NAME_MAX

std::string Why(int error) { return std::strerror(error); }

// ".song-Xy3kQ9.partial.wav": hidden, unique, and ending as the target does.
fs::path TemporaryName(const fs::path& final_path, std::mt19937_64& random) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string stem = final_path.stem().string();
  if (stem.size() > kMaxStemBytes) stem.resize(kMaxStemBytes);
  std::string unique;
  for (int i = 0; i < 6; ++i) unique += kAlphabet[random() % (sizeof kAlphabet - 1)];
  std::string extension = final_path.extension().string();
  if (extension.size() > kMaxStemBytes) extension.clear();
  return final_path.parent_path() / fmt::format(".{}-{}.partial{}", stem, unique, extension);
}

bool Inside(const fs::path& path, const ProtectedFile& folder) {
  for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_dev == folder.device && st.st_ino == folder.inode) return true;
    if (p == p.root_path()) break;
  }
  return false;
}

// Why an existing file at `path` (already followed to `st`) may not be replaced, or empty.
std::string Refusal(const fs::path& path, const struct stat& st, const std::vector<ProtectedFile>& protect) {
  for (const ProtectedFile& p : protect) {
    if (!p.folder && st.st_dev == p.device && st.st_ino == p.inode) return p.what;
  }
  for (const ProtectedFile& p : protect) {
    if (p.folder && Inside(path, p)) return p.what;
  }
  return {};
}

}  // namespace

std::vector<ProtectedFile> Protect(const fs::path& path, std::string what) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return {ProtectedFile{st.st_dev, st.st_ino, S_ISDIR(st.st_mode), std::move(what)}};
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Fail(std::string why) {
  Abandon();
  error_ = std::move(why);
  return false;
}

bool OutputFile::Open(const fs::path& target, const OutputOptions& options) {
  Abandon();
  error_.clear();
  target_ = target;
  if (options.dash_is_stdout && target == "-") {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Fail("cannot use standard output: " + Why(errno));
    return Adopt(fd, true);
  }
  if (target.empty()) return Fail("no file name");
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail("is a folder");
    if (!S_ISREG(st.st_mode)) {
      // A FIFO or a device: written straight to (a FIFO waits for its reader, as a shell's
      // redirection does), never truncated, never removed.
      const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Fail("cannot be opened for writing: " + Why(errno));
      return Adopt(fd, true);
    }
    std::error_code ec;
    const fs::path real = fs::canonical(target, ec);
    if (ec) return Fail("cannot be followed: " + ec.message());
    if (const std::string what = Refusal(real, st, options.protect); !what.empty())
      return Fail(fmt::format("is {}; it is not overwritten", what));
    if (::access(target.c_str(), W_OK) != 0) return Fail("cannot be written: " + Why(errno));
    return OpenTemporary(real);
  }
  if (errno == ENOTDIR) {
    // Something on the way is a file: name it.
    fs::path p = target.parent_path();
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec)) p = p.parent_path();
    return Fail(fmt::format("{} is not a folder", PrintableName(p.empty() ? target.parent_path() : p)));
  }
  if (errno != ENOENT) return Fail(Why(errno));
  // Nothing there yet (or a link to nothing: the file it names is made).
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) return Fail(ec.message());
  // "missing/../file": the kernel finds nothing, but the name, tidied, reaches an existing file,
  // which must not be replaced unchecked.
  if (::lstat(real.c_str(), &st) == 0) return Fail("passes through a folder that does not exist");
  const fs::path folder = real.parent_path();
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return Fail(fmt::format("cannot make the folder {}: {}", PrintableName(folder), ec.message()));
  }
  return OpenTemporary(real);
}

bool OutputFile::Adopt(int fd, bool direct) {
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int e = errno;
    ::close(fd);
    return Fail("cannot be written: " + Why(e));
  }
  direct_ = direct;
  open_ = true;
  return true;
}

bool OutputFile::OpenTemporary(const fs::path& final_path) {
  final_ = final_path;
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path name = TemporaryName(final_path, random);
    // 0666: the kernel takes the umask off, as for any new file.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(fmt::format("cannot create a file in {}: {}", PrintableName(final_path.parent_path()), Why(errno)));
    }
    temporary_ = name;
    return Adopt(fd, false);
  }
  return Fail(fmt::format("cannot find a free temporary name in {}", PrintableName(final_path.parent_path())));
}

bool OutputFile::Commit() {
  if (!open_) return Fail(error_.empty() ? "not open" : error_);
  bool ok = std::fflush(stream_) == 0;
  int e = ok ? 0 : errno;
  // The bytes reach the disk before the name does, so a crash cannot leave an empty file where
  // the old one was.
  if (ok && !direct_ && ::fsync(::fileno(stream_)) != 0) {
    ok = false;
    e = errno;
  }
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  stream_ = nullptr;
  if (!ok) return Fail("cannot be written: " + Why(e));
  if (!direct_ && ::rename(temporary_.c_str(), final_.c_str()) != 0) {
    return Fail(fmt::format("cannot be put in place: {}", Why(errno)));
  }
  temporary_.clear();
  open_ = false;
  return true;
}

void OutputFile::Abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  open_ = false;
}

}  // namespace moonpost::host
