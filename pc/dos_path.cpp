#include "pc/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

namespace moonpost::pc {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDosPath = 255;

bool IsDeviceName(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  for (std::string_view dev : {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"}) {
    if (EqualsNoCase(base, dev)) return true;
  }
  return false;
}

// The components of a DOS path ("." dropped), or nothing when the path is refused.
std::optional<std::vector<std::string_view>> Split(std::string_view dos_path) {
  if (dos_path.empty() || dos_path.size() > kMaxDosPath) return std::nullopt;
  if (dos_path.front() == '\\' || dos_path.front() == '/') return std::nullopt;  // absolute
  if (dos_path.find(':') != std::string_view::npos) return std::nullopt;        // drive letter
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dos_path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dos_path.size();
    const std::string_view part = dos_path.substr(start, end - start);
    if (part.empty() || part == ".." || IsDeviceName(part)) return std::nullopt;
    for (char c : part) {
      if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\"*?<>|").find(c) != std::string_view::npos)
        return std::nullopt;
    }
    if (part != ".") parts.push_back(part);
    if (end == dos_path.size()) break;
    start = end + 1;
  }
  return parts;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The host name in the folder `dir` that DOS name `part` stands for, read from the folder's own
// descriptor.
std::optional<std::string> Match(int dir, std::string_view part) {
  const int copy = ::dup(dir);
  if (copy < 0) return std::nullopt;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return std::nullopt;
  }
  ::rewinddir(listing);  // the copy shares its position with every earlier listing of `dir`
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view name = e->d_name;
    if (!EqualsNoCase(name, part)) continue;
    if (name == part) {
      found = std::string(name);
      break;
    }
    if (!found || name < *found) found = std::string(name);
  }
  ::closedir(listing);
  return found;
}

// The folder holding the last component, opened, and the last component's host name.
struct Located {
  Fd folder;
  std::string name;
  fs::path path;
};

using BeforeOpen = std::function<void(const std::string& name)>;

std::optional<Located> Locate(int root_fd, const fs::path& root, std::string_view dos_path,
                              const BeforeOpen& before_open) {
  const auto parts = Split(dos_path);
  if (!parts || root_fd < 0) return std::nullopt;
  // A description of its own for the held folder (its listing position is not shared).
  Located at{Fd(::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), ".", root};
  if (at.folder.get() < 0) return std::nullopt;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    auto name = Match(at.folder.get(), (*parts)[i]);
    if (!name) return std::nullopt;
    at.path /= *name;
    if (i + 1 == parts->size()) {
      at.name = std::move(*name);
      break;
    }
    if (before_open) before_open(*name);
    Fd next(::openat(at.folder.get(), name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (next.get() < 0) return std::nullopt;  // a link (ELOOP), not a folder, or gone
    at.folder = std::move(next);
  }
  return at;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

int OpenMountRoot(const fs::path& root) { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

MountOpen OpenInMount(const fs::path& root, std::string_view dos_path, bool for_writing,
                      const BeforeOpen& before_open) {
  const Fd held(OpenMountRoot(root));
  return OpenInMount(held.get(), dos_path, for_writing, before_open);
}

MountOpen OpenInMount(int root_fd, std::string_view dos_path, bool for_writing, const BeforeOpen& before_open) {
  using Result = MountOpen::Result;
  std::optional<Located> at = Locate(root_fd, {}, dos_path, before_open);
  if (!at) return {Result::kNotFound};
  // Looked at before opening, so a device or a FIFO is never opened (opening some devices does
  // something); the descriptor is checked again below, as something else may be there by then.
  struct stat st {};
  if (::fstatat(at->folder.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {Result::kNotFound};
  if (S_ISLNK(st.st_mode)) return {Result::kNotFound};
  if (!S_ISREG(st.st_mode)) return {Result::kDenied};
  if (before_open) before_open(at->name);
  Fd file(::openat(at->folder.get(), at->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return {errno == ELOOP ? Result::kNotFound : Result::kDenied};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {Result::kDenied};
  if (for_writing && (st.st_mode & S_IWUSR) == 0) return {Result::kDenied};
  // Reads of a regular file never wait; the flag only guarded the open.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return {Result::kOpened, file.release()};
}

std::optional<fs::path> ResolveInMount(const fs::path& root, std::string_view dos_path) {
  const Fd held(OpenMountRoot(root));
  return ResolveInMount(held.get(), root, dos_path);
}

std::optional<fs::path> ResolveInMount(int root_fd, const fs::path& root, std::string_view dos_path) {
  std::optional<Located> at = Locate(root_fd, root, dos_path, {});
  if (!at) return std::nullopt;
  struct stat st {};
  if (at->name != "." &&
      (::fstatat(at->folder.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))) {
    return std::nullopt;
  }
  return at->path;
}

}  // namespace moonpost::pc
