/*
 * Makes the run's temporary folder and copies the module's present bytes into it as SONG.MOD, in
 * 64 KiB chunks. The known signature is written into the chunk that holds it. Bytes before
 * sample_offset are kept in song_bytes_ as the copy is made. A failure at any step sets error_ and
 * returns false.
 */
#include "modplay/staging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <vector>

namespace moonpost::modplay {

namespace fs = std::filesystem;

bool StagedModule::Stage(const fs::path& source, const ModuleHeader& header) {
  if (!folder_.Make("modplay")) {
    error_ = "cannot make a temporary folder: " + folder_.error();
    return false;
  }

  std::ifstream in(source, std::ios::binary);
  std::ofstream out(folder_.path() / kDosName, std::ios::binary);
  if (!in || !out) {
    error_ = std::string("cannot copy the module to a temporary folder: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  std::uint64_t left = header.present_bytes();
  std::uint64_t at = 0;
  while (left > 0) {
    const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
    in.read(buffer.data(), chunk);
    // A short read means the file now holds fewer bytes than the header counted.
    if (in.gcount() != chunk) {
      error_ = "the module changed while it was being copied";
      return false;
    }
    using player::kSignatureOffset;
    // The signature is patched in the buffer before it is both kept and written, so song_bytes_
    // and the copy agree.
    if (!header.loader_signature.empty() && at <= kSignatureOffset && kSignatureOffset + player::kSignatureBytes <= at + chunk) {
      std::copy(header.loader_signature.begin(), header.loader_signature.end(), buffer.begin() + (kSignatureOffset - at));
    }
    // Only the part of a chunk before sample_offset is kept. A chunk that crosses it is cut there.
    if (at < header.sample_offset) {
      const auto song_part = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(header.sample_offset - at, chunk));
      song_bytes_.insert(song_bytes_.end(), buffer.begin(), buffer.begin() + song_part);
    }
    out.write(buffer.data(), chunk);
    left -= static_cast<std::uint64_t>(chunk);
    at += static_cast<std::uint64_t>(chunk);
  }
  // Closing flushes the stream, so write errors show up only in this check.
  out.close();
  if (!out) {
    error_ = std::string("cannot copy the module to a temporary folder: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace moonpost::modplay
