// DOS paths inside the mounted folder, opened so that no path can leave it.
//
// A DOS path is relative to the mount and split at "\" or "/"; "." stays, and "..", absolute
// paths, drive letters, device names (CON, NUL, ...) and names with control characters or
// wildcards are refused. Each component is matched case-insensitively among the names of the
// folder opened before it (DOS names have one case: the exact spelling wins, then the first in
// name order) and opened relative to that folder's descriptor with O_NOFOLLOW, O_NONBLOCK and,
// for folders, O_DIRECTORY. So a link anywhere on the way is refused at the moment of opening,
// not checked beforehand: a link swapped in between a check and an open cannot lead outside,
// and a FIFO swapped in cannot block. The file is checked on its descriptor: regular files only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <string_view>

namespace moonpost::pc {

// Two names as DOS compares them: one case (ASCII letters).
bool EqualsNoCase(std::string_view a, std::string_view b);

struct MountOpen {
  enum class Result { kOpened, kNotFound, kDenied };
  Result result = Result::kNotFound;
  int fd = -1;  // when kOpened: the file, for reading; the caller owns it
};

// Opens the regular file `dos_path` names inside `root` for reading. kNotFound: refused, absent,
// or a link; kDenied: not a regular file (a folder, a FIFO, a device), or, with `for_writing`,
// a file without its owner's write permission (as DOS refuses a read-only file; the bits are
// read, so the answer is the same for every user, root included).
// `before_open`, for tests of the race, is called with each host name just before it is opened.
MountOpen OpenInMount(const std::filesystem::path& root, std::string_view dos_path, bool for_writing,
                      const std::function<void(const std::string& name)>& before_open = {});
// The same inside the folder open as `root_fd` (the mount held for a whole run, so that the
// folder itself swapped or renamed mid-run changes nothing: every open starts from the folder
// that was mounted). `root` only names it in the paths returned.
MountOpen OpenInMount(int root_fd, std::string_view dos_path, bool for_writing,
                      const std::function<void(const std::string& name)>& before_open = {});

// Opens `root` as a mount for OpenInMount: the folder's descriptor (the caller owns it), or -1.
int OpenMountRoot(const std::filesystem::path& root);

// The host path `dos_path` names inside `root`, by the same rules; nothing when refused, absent
// or a link. For messages and tests: opening goes through OpenInMount.
std::optional<std::filesystem::path> ResolveInMount(const std::filesystem::path& root, std::string_view dos_path);
// The same, looked up from the held folder `root_fd`; the path starts with `root`.
std::optional<std::filesystem::path> ResolveInMount(int root_fd, const std::filesystem::path& root,
                                                    std::string_view dos_path);

}  // namespace moonpost::pc
