// A file the user named for output, written so that nothing is lost:
//
// - A regular file (existing or new) is written to a temporary file beside it: same folder,
//   a unique name (".NAME-XXXXXX.partial.EXT", so tools that go by the extension still know the
//   format), created exclusively with the mode any new file gets (0666 less the umask). Commit()
//   renames it into place; a failure, Abandon() or the destructor removes the temporary. Whatever
//   was at the target before is never removed: it stays as it was until the rename replaces it.
// - A target that is not a regular file (a FIFO, a device, standard output as "-" when allowed)
//   is written straight to and never removed, whatever happens.
// - A link is followed: the temporary goes beside the file it names, which the rename replaces.
// - A missing folder on the way is made (as `mkdir -p` would); when it cannot be, Open() says why.
// - A folder as the target, or a file on the caller's list of files not to overwrite (compared
//   by device and inode, so no other name for the same file gets through), is refused.
//
// Typical use:
//   OutputFile out;
//   if (!out.Open(path)) fail(out.error());
//   ... write to out.stream() (or hand out.write_path() to another program) ...
//   if (!out.Commit()) fail(out.error());     // or simply let `out` go out of scope to abandon
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace moonpost::host {

// A file (or a whole folder, with everything inside it) an output must not replace.
struct ProtectedFile {
  dev_t device = 0;
  ino_t inode = 0;
  bool folder = false;     // protects the existing files anywhere inside this folder
  std::string what;        // "the running program", "a file of the mounted folder", ...
};

// The protected entry for `path` (followed if a link), or nothing when it cannot be looked at.
std::vector<ProtectedFile> Protect(const std::filesystem::path& path, std::string what);

struct OutputOptions {
  bool dash_is_stdout = false;            // "-" means standard output
  std::vector<ProtectedFile> protect;     // never replaced
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons an output that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `target` for writing as described above. False with `error()` set (one clause, e.g.
  // "is a folder", "cannot make the folder out: Permission denied"); nothing is touched then.
  bool Open(const std::filesystem::path& target, const OutputOptions& options = {});
  // The stream to write (binary). Valid from a successful Open() to Commit()/Abandon().
  std::FILE* stream() const { return stream_; }
  // Where the bytes go now: the temporary file, or the target itself when written straight.
  // For a program that writes the file itself (it may truncate and rewrite it).
  const std::filesystem::path& write_path() const { return direct_ ? target_ : temporary_; }
  // The target as the user named it.
  const std::filesystem::path& target() const { return target_; }
  // True when the target is not a regular file and is written straight to.
  bool direct() const { return direct_; }
  bool is_open() const { return open_; }

  // Flushes and closes; a regular target is then replaced by what was written. False with
  // `error()` set when anything failed (the temporary is removed then, the target untouched).
  bool Commit();
  // Closes and removes the temporary; the target stays as it was.
  void Abandon();
  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string why);
  // Takes `fd` as the stream: the target itself (`direct`) or the temporary.
  bool Adopt(int fd, bool direct);
  bool OpenTemporary(const std::filesystem::path& final_path);

  std::filesystem::path target_;      // as given
  std::filesystem::path final_;       // the file the rename replaces (links followed)
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool direct_ = false;
  bool open_ = false;
  std::string error_;
};

}  // namespace moonpost::host
