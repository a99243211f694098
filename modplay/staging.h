// The module as the player gets it: a private copy in a folder of its own, which becomes the
// virtual PC's drive. The player opens its file for reading and writing (it never writes) and
// the drive refuses links, so a read-only module, a link to one, or a name DOS cannot spell
// would otherwise not load; the copy also holds exactly the module (bytes after the last sample
// are left out) and cannot change while it plays. The copy is also where a four-channel
// signature the loader does not know ("M!K!", "4CHN") becomes "M.K.": the player's own bytes
// stay as they are. The folder is a run folder under the user's staging folder
// (host/system/staging_folder.h): it goes when the object does, and a later run removes it
// should this one be killed first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/system/staging_folder.h"
#include "modplay/module_check.h"

namespace moonpost::modplay {

class StagedModule {
 public:
  StagedModule() = default;
  StagedModule(const StagedModule&) = delete;
  StagedModule& operator=(const StagedModule&) = delete;

  // Copies the part of `source` that `header` describes (its present bytes), with the signature
  // the loader needs. False with `error()` set on failure.
  bool Stage(const std::filesystem::path& source, const ModuleHeader& header);
  const std::filesystem::path& folder() const { return folder_.path(); }
  // The name of the copy inside the folder, as the player is given it.
  static constexpr const char* kDosName = "SONG.MOD";
  const std::string& error() const { return error_; }
  // The copy's header and patterns (its first ModuleHeader::sample_offset bytes).
  const std::vector<std::uint8_t>& song_bytes() const { return song_bytes_; }

 private:
  host::StagingFolder folder_;
  std::string error_;
  std::vector<std::uint8_t> song_bytes_;
};

}  // namespace moonpost::modplay
