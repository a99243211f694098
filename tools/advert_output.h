// Where the advert tools write, under the project's output rules (host/system/output_file.h):
// through a temporary file beside the target and a rename, never through a link.
//
// An advert's outputs go only into its folder's out/ subfolder, and there only over files
// that an earlier build put there (they are listed in out/.advert-files): a file the user
// placed in out/ is never replaced, a link there is never followed, and when any target is
// refused nothing at all is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moonpost::tools {

inline constexpr std::string_view kOutFolder = "out";
inline constexpr std::string_view kOutManifest = ".advert-files";

// The whole of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces `path` with `bytes` unless it holds them already (so that a build does not redo
// what depends on it). Appends a problem on failure.
void WriteIfChanged(const std::filesystem::path& path, const std::string& bytes, std::vector<std::string>& problems);

// Replaces `path` with `bytes` as a program (the mode of a new program file). Appends a
// problem on failure.
void WriteProgram(const std::filesystem::path& path, const std::string& bytes, std::vector<std::string>& problems);

// Writes a file that must not exist yet (a new advert folder's). Appends a problem on failure.
void WriteNewFile(const std::filesystem::path& path, const std::string& bytes, std::vector<std::string>& problems);

// Copies each of `sources` (a file, or a folder with everything in it) into `folder`/out/
// under its own name. Returns the problems; nothing is written when there is one.
std::vector<std::string> CopyOut(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& sources);

}  // namespace moonpost::tools
