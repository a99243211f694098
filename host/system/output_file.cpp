#include "host/system/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "host/system/printable_name.h"
#include "host/system/signals.h"
#include "host/system/staging_folder.h"

namespace moonpost::host {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 64;
constexpr std::size_t kNameMax = NAME_MAX;   // bytes in one name
constexpr std::size_t kMaxSuffixBytes = 32;  // a longer extension is left out of the temporary's name
constexpr char kPartial[] = ".partial";
constexpr int kReaderPollMs = 50;            // how often a FIFO is tried for a reader

std::string Why(int error) { return std::strerror(error); }

// `text` cut to at most `bytes` bytes, not inside a UTF-8 character.
std::string CutTo(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// ".song-OWNER-Xy3kQ9.partial.wav": hidden, unique, saying whose it is, and ending as the target
// does (or with `suffix`, for a part).
fs::path TemporaryName(const fs::path& final_path, std::string_view suffix, std::mt19937_64& random) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string unique;
  for (int i = 0; i < 6; ++i) unique += kAlphabet[random() % (sizeof kAlphabet - 1)];
  std::string ending(suffix);
  std::string stem = final_path.filename().string();
  if (ending.empty()) {
    ending = final_path.extension().string();
    stem = final_path.stem().string();
  }
  if (ending.size() > kMaxSuffixBytes) ending.clear();
  const std::string tail = fmt::format("-{}-{}{}{}", OwnerTag(), unique, kPartial, ending);
  stem = CutTo(std::move(stem), kNameMax - 1 - tail.size());
  return final_path.parent_path() / fmt::format(".{}{}", stem, tail);
}

// The owner of a temporary named by TemporaryName ("NS-PID-START"), or empty.
std::string_view OwnerOfTemporary(std::string_view name) {
  const std::size_t partial = name.rfind(kPartial);
  if (name.empty() || name.front() != '.' || partial == std::string_view::npos || partial < 8) return {};
  // Back over "-XXXXXX", then the three fields of the owner.
  return OwnerTagEndingAt(name, partial - 7);
}

// Removes the temporaries in `folder` whose writer is gone, once per folder and process.
void SweepLeftovers(const fs::path& folder) {
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> swept;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!swept.emplace(st.st_dev, st.st_ino).second) return;
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string_view owner = OwnerOfTemporary(name);
    struct stat file {};
    if (owner.empty() || ::lstat(it->path().c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
        file.st_uid != ::getuid() || !OwnerGone(owner)) {
      continue;
    }
    ::unlink(it->path().c_str());
  }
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

// A stream written straight to something that may make the writer wait (a FIFO, a pipe, a
// terminal): every write goes through WriteAll, which gives up when an ending signal comes.
struct OutputFile::Watch {
  int fd = -1;
  bool interrupted = false;
  bool discard = false;  // abandoned: what is still buffered goes nowhere, and nothing waits

  static ssize_t Write(void* cookie, const char* bytes, std::size_t size) {
    auto* w = static_cast<Watch*>(cookie);
    if (w->discard) return static_cast<ssize_t>(size);
    std::size_t written = 0;
    const int error = WriteAll(w->fd, std::string_view(bytes, size), &written);
    if (error == 0 || written > 0) return static_cast<ssize_t>(written);
    w->interrupted = error == EINTR;
    errno = error;
    return -1;
  }
  static int Seek(void* cookie, off64_t* offset, int whence) {
    const off64_t at = ::lseek64(static_cast<Watch*>(cookie)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  }
  static int Close(void* cookie) { return ::close(static_cast<Watch*>(cookie)->fd); }
};

std::vector<ProtectedFile> Protect(const fs::path& path, std::string what) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return {ProtectedFile{st.st_dev, st.st_ino, S_ISDIR(st.st_mode), std::move(what)}};
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::interrupted() const { return interrupted_ || (watch_ && watch_->interrupted); }

bool OutputFile::Fail(std::string why) {
  Abandon();
  error_ = std::move(why);
  return false;
}

bool OutputFile::Open(const fs::path& target, const OutputOptions& options) {
  Abandon();
  error_.clear();
  interrupted_ = false;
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
      // A FIFO or a device: written straight to, never truncated, never removed. Opened without
      // waiting (opening some devices waits, a FIFO waits for its reader): a FIFO without a
      // reader is tried again until one comes or an ending signal does.
      for (;;) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return Adopt(fd, true);
        if (errno != ENXIO || !S_ISFIFO(st.st_mode)) return Fail("cannot be opened for writing: " + Why(errno));
        if (WaitReady(-1, 0, kReaderPollMs) == Ready::kSignal) {
          interrupted_ = true;
          return Fail("interrupted while waiting for a reader");
        }
      }
    }
    std::error_code ec;
    const fs::path real = fs::canonical(target, ec);
    if (ec) return Fail("cannot be followed: " + ec.message());
    if (const std::string what = Refusal(real, st, options.protect); !what.empty())
      return Fail(fmt::format("is {}; it is not overwritten", what));
    if (::access(target.c_str(), W_OK) != 0) return Fail("cannot be written: " + Why(errno));
    return OpenTemporary(real, {}, st.st_mode & 0777);
  }
  if (errno == ENOTDIR) {
    // Something on the way is a file: name it.
    fs::path p = target.parent_path();
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec)) p = p.parent_path();
    return Fail(fmt::format("{} is not a folder", PrintableName(p.empty() ? target.parent_path() : p)));
  }
  if (errno != ENOENT) return Fail(Why(errno));
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link to nothing: where it leads is not the user's to see here (it may be another user's
    // link in a shared folder); nothing is made through it.
    std::error_code ec;
    const fs::path to = fs::read_symlink(target, ec);
    return Fail(fmt::format("is a link to {}, which does not exist; nothing is written through it",
                            PrintableName(to)));
  }
  // Nothing there yet.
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
  return OpenTemporary(real, {}, 0);
}

bool OutputFile::OpenPart(const OutputFile& whole, std::string_view suffix) {
  Abandon();
  error_.clear();
  interrupted_ = false;
  if (!whole.is_open()) return Fail("the output it belongs to is not open");
  std::error_code ec;
  const fs::path beside = whole.direct() ? fs::absolute("video", ec) : whole.final_;
  target_ = beside.string() + std::string(suffix);
  return OpenTemporary(beside, suffix, 0);
}

bool OutputFile::Adopt(int fd, bool direct) {
  struct stat st {};
  if (direct && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    watch_ = std::make_unique<Watch>();
    watch_->fd = fd;
    stream_ = ::fopencookie(watch_.get(), "wb", {nullptr, &Watch::Write, &Watch::Seek, &Watch::Close});
  } else {
    stream_ = ::fdopen(fd, "wb");
  }
  if (stream_ == nullptr) {
    const int e = errno;
    ::close(fd);
    watch_.reset();
    return Fail("cannot be written: " + Why(e));
  }
  direct_ = direct;
  open_ = true;
  return true;
}

bool OutputFile::OpenTemporary(const fs::path& final_path, std::string_view suffix, mode_t mode) {
  final_ = final_path;
  SweepLeftovers(final_path.parent_path());
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path name = TemporaryName(final_path, suffix, random);
    // 0666: the kernel takes the umask off, as for any new file.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(fmt::format("cannot create a file in {}: {}", PrintableName(final_path.parent_path()), Why(errno)));
    }
    // A replaced file keeps its permissions (a private 0600 file stays private).
    if (mode != 0 && ::fchmod(fd, mode) != 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return Fail(fmt::format("cannot keep its permissions: {}", Why(e)));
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
  // A file replaced: its new bytes reach the disk before the name does, so a power cut cannot
  // leave an empty file where the old one was. A new file needs no such care (see the header).
  struct stat st {};
  const bool replaces = !direct_ && ::lstat(final_.c_str(), &st) == 0;
  if (ok && replaces && ::fsync(::fileno(stream_)) != 0) {
    ok = false;
    e = errno;
  }
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  stream_ = nullptr;
  if (!ok) {
    if (watch_ && watch_->interrupted) interrupted_ = true;
    watch_.reset();
    return Fail(interrupted_ ? std::string("interrupted while waiting for the reader") : "cannot be written: " + Why(e));
  }
  watch_.reset();
  if (!direct_ && ::rename(temporary_.c_str(), final_.c_str()) != 0) {
    return Fail(fmt::format("cannot be put in place: {}", Why(errno)));
  }
  temporary_.clear();
  open_ = false;
  return true;
}

void OutputFile::Abandon() {
  if (watch_) watch_->discard = true;
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (watch_ && watch_->interrupted) interrupted_ = true;
  watch_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  open_ = false;
}

}  // namespace moonpost::host
