// A private folder for a run's working files, under one folder per user that later runs keep
// clean:
//
//   $TMPDIR/moonpost-UID/          made 0700; used only when it is a real folder (not a link),
//                                  owned by this user and closed to everyone else
//   $TMPDIR/moonpost-UID/PROGRAM-PID-START-XXXXXX/   one run's folder
//
// PID and START (the process's start time, in clock ticks since boot, from /proc) name the run's
// owner; a folder whose owner is gone (killed, crashed) is removed by the next run that makes
// one. A PID reused by another process does not keep a stale folder: its start time differs.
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

  // Makes the run's folder under `root`, first sweeping the folders of runs that are gone.
  // False with `error()` set (one clause).
  bool Make(std::string_view program, const std::filesystem::path& root = StagingRoot());
  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// The start time of process `pid` (clock ticks since boot), or 0 when it does not exist.
unsigned long long ProcessStartTime(pid_t pid);
// Removes the run folders under `root` whose owner is gone; returns how many went.
int SweepStaleRuns(const std::filesystem::path& root);

}  // namespace moonpost::host
