// A private folder for a run's working files, under one folder per user that later runs keep
// clean:
//
//   $TMPDIR/moonpost-UID/          made 0700; used only when it is a real folder (not a link),
//                                  owned by this user and closed to everyone else
//   $TMPDIR/moonpost-UID/PROGRAM-OWNER-XXXXXX/   one run's folder
//
// OWNER is "NS-PID-START" (OwnerTag()): the PID namespace, the process id and its start time (in
// clock ticks since boot, from /proc). A folder whose owner is gone (killed, crashed) is removed
// by the next run that makes one; a PID reused by another process does not keep a stale folder
// (its start time differs), and a run of another PID namespace (a container sharing the folder)
// is never taken for a dead one: its PIDs mean nothing here, so its folders are left alone.
//
// When the user's folder cannot be used (another user made it first, it is a link, it is open to
// others), the run's folder is made straight in $TMPDIR instead, as
// $TMPDIR/moonpost-UID-PROGRAM-OWNER-XXXXXX (mkdtemp: private, unique), and such folders of dead
// owners are swept there in the same way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace moonpost::host {

// $TMPDIR (or /tmp) / "moonpost-UID".
std::filesystem::path StagingRoot();

class StagingFolder {
 public:
  StagingFolder() = default;
  ~StagingFolder();  // removes the folder and all in it
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes the run's folder under `root` (or beside it, see above), first sweeping the folders of
  // runs that are gone. False with `error()` set (one clause).
  bool Make(std::string_view program, const std::filesystem::path& root = StagingRoot());
  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// The start time of process `pid` (clock ticks since boot), or 0 when it does not exist.
unsigned long long ProcessStartTime(pid_t pid);
// This process as the owner of a file or folder: "NS-PID-START".
std::string OwnerTag();
// The owner tag in `name` that ends just before `end`: the three '-'-separated fields before it
// ("x-NS-PID-START-..." with `end` at the fourth '-' → "NS-PID-START"); empty when there are not
// three.
std::string_view OwnerTagEndingAt(std::string_view name, std::size_t end);
// True when `tag` ("NS-PID-START") names a process of this PID namespace that is gone. False for
// a live one, another namespace, or text that is not a tag.
bool OwnerGone(std::string_view tag);
// Removes the run folders under `root` whose owner is gone; returns how many went. With a
// `prefix`, only the entries starting with it are looked at (and must be this user's folders).
int SweepStaleRuns(const std::filesystem::path& root, std::string_view prefix = {});

}  // namespace moonpost::host
