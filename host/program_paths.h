// Where the running program lives: the intro mounts that folder as its DOS drive by default, so
// `moonpost.exe` finds itself (its music is appended to it) from any current directory.
#pragma once

#include <filesystem>
#include <string>

namespace moonpost::host {

// The folder holding the running executable (/proc/self/exe); the current directory when that
// cannot be read.
std::filesystem::path ExecutableFolder();

// The running executable's file (/proc/self/exe); empty when that cannot be read.
std::filesystem::path ExecutableFile();

// True when `folder` holds a file of this name, in any case (as DOS finds it).
bool FolderHolds(const std::filesystem::path& folder, const std::string& name);

}  // namespace moonpost::host
