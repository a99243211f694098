// A file the user named for output, written so that nothing is lost:
//
// - A regular file (existing or new) is written to a temporary file beside it: same folder, a
//   name that says whose it is (".NAME-OWNER-XXXXXX.partial.EXT", OWNER as in staging_folder.h,
//   so tools that go by the extension still know the format), created exclusively. A new file
//   gets the mode any new file gets (0666 less the umask); a replaced file keeps its permission
//   bits. Commit() renames it into place; a failure, Abandon() or the destructor removes the
//   temporary. Whatever was at the target before is never removed: it stays as it was until the
//   rename replaces it. NAME is cut (at a character boundary) so the temporary's name fits in
//   255 bytes whatever the target's length.
// - Syncing: a rename that replaces a file is preceded by an fsync of the new bytes, so a power
//   cut leaves the old file or the new one, never an empty one. A file that did not exist
//   before is renamed without one (a power cut can lose only what was never there); a batch
//   that wants its new files on the disk when it ends calls SyncFolder() once.
// - Leftovers: a writer killed outright (SIGKILL, a power cut) leaves its temporary. The first
//   temporary this process makes in a folder removes the temporaries there whose writer is gone
//   (this user's regular files named as above, owner of this PID namespace and not running).
// - A target that is not a regular file (a FIFO, a device, standard output as "-" when allowed)
//   is written straight to and never removed, whatever happens. A FIFO without a reader is
//   waited for, and a full pipe or FIFO too, but an ending signal (signals.h) ends the wait: the
//   open or the write fails and interrupted() says so.
// - A link to an existing file is followed: the temporary goes beside the file it names, which
//   the rename replaces. A link to nothing is refused (nothing is made through it).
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
#include <memory>
#include <string>
#include <string_view>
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

// Makes the names in `folder` (renames, new files) reach the disk: one fsync of the folder.
bool SyncFolder(const std::filesystem::path& folder);

class OutputFile {
 public:
  OutputFile();
  ~OutputFile();  // abandons an output that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `target` for writing as described above. False with `error()` set (one clause, e.g.
  // "is a folder", "cannot make the folder out: Permission denied"); nothing is touched then.
  bool Open(const std::filesystem::path& target, const OutputOptions& options = {});
  // Opens a working file that belongs to `whole` (already open): a temporary beside the file
  // `whole` will replace, named after it with `suffix` (".video.mkv"), never put in place and
  // removed however the run ends; beside the current folder's "video" when `whole` is written
  // straight. Nothing at any name is followed or touched.
  bool OpenPart(const OutputFile& whole, std::string_view suffix);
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
  // True when the open or a write stopped because an ending signal came while it waited (for a
  // FIFO's reader, for room in a pipe); the signal is still pending.
  bool interrupted() const;

  // Flushes and closes; a regular target is then replaced by what was written. False with
  // `error()` set when anything failed (the temporary is removed then, the target untouched).
  bool Commit();
  // Closes and removes the temporary; the target stays as it was.
  void Abandon();
  const std::string& error() const { return error_; }

  struct Watch;  // the state of a stream written straight (signals.h's waits)

 private:
  bool Fail(std::string why);
  // Takes `fd` as the stream: the target itself (`direct`) or the temporary.
  bool Adopt(int fd, bool direct);
  bool OpenTemporary(const std::filesystem::path& final_path, std::string_view suffix, mode_t mode);

  std::filesystem::path target_;      // as given
  std::filesystem::path final_;       // the file the rename replaces (links followed)
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<Watch> watch_;
  bool direct_ = false;
  bool open_ = false;
  bool interrupted_ = false;
  std::string error_;
};

}  // namespace moonpost::host
