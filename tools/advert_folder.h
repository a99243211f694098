// An advert folder: advert.toml with the advert screen's lines and the credit lines, and beside
// it the four pictures and a music module, each optional (a missing one is Moonpost's own, from
// the project's assets/ folder). Everything the program shows and plays comes from it.
//
// Every check runs before anything is built, and all of them at once: the text's rules
// (tools/advert_text.h), the pictures' rules (tools/picture_rules.h, the converter's messages)
// and the module's (modplay's checks, and whether the intro's player has room for it beside
// the show's back buffer). Each problem is one line naming the file, the line or pixel and
// the rule.
//
// The folder is outside input: its files are read only when they are regular files inside
// the folder (no link or ".." leads out of it), and nothing it says names a path elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "modplay/module_check.h"
#include "tools/advert_text.h"
#include "tools/picture_rules.h"

namespace moonpost::tools {

inline constexpr std::string_view kAdvertFile = "advert.toml";

// The keys of advert.toml that name the folder's files, and the file each takes by default.
struct AdvertFileKey {
  std::string_view key;
  std::string_view default_name;
  std::string_view moonpost_path;  // Moonpost's own, inside assets/
};
inline constexpr std::array<AdvertFileKey, 5> kAdvertFileKeys = {{
    {"background", "background.png", "pictures/background.png"},
    {"font", "font.png", "pictures/font.png"},
    {"logo", "logo.png", "pictures/logo.png"},
    {"logo_mirrored", "logo_mirrored.png", "pictures/logo_mirrored.png"},
    {"music", "music.mod", "music/moonpost.mod"},
}};

struct AdvertContent {
  AdvertText text;
  PictureSet pictures;
  std::vector<std::uint8_t> module;       // the bytes the program carries after its image
  std::vector<std::filesystem::path> inputs;  // every file read, for the build's dependencies
  std::vector<std::string> notes;         // what comes from Moonpost's own content, and why
};

struct AdvertCheck {
  std::vector<std::string> errors;    // nothing is built while there is one
  std::vector<std::string> warnings;  // built, but the user should know
  AdvertContent content;              // complete only without errors
};

// Reads and checks the advert folder `folder`; `assets` is Moonpost's own folder (the project's
// assets/), which gives whatever the folder leaves out.
AdvertCheck CheckAdvertFolder(const std::filesystem::path& folder, const std::filesystem::path& assets);

// Whether a module modplay plays fits in the intro's memory beside the show's back buffer: the
// problem in one line ("too large for the intro: ..."), empty when it fits.
std::string IntroMemoryProblem(const modplay::ModuleHeader& header);

// The C++ source that defines the records of assets/advert.h and assets/pictures.h.
std::string AdvertSource(const AdvertContent& content, std::string_view from);

// The advert.toml of a new folder: `text`'s lines, with comments saying each rule. Names no
// files: the new folder holds them under their default names.
std::string StarterToml(const std::string& name, const std::string& title, const std::vector<std::string>& box,
                        const std::string& footer, const std::vector<std::string>& credits);

// Writes a new advert folder at `folder` from Moonpost's own content in `assets`: advert.toml
// and copies of the pictures and the module. Refuses (and writes nothing) when the folder
// already holds any of these files. Returns the problems, empty on success.
std::vector<std::string> WriteStarterFolder(const std::filesystem::path& folder, const std::filesystem::path& assets);

}  // namespace moonpost::tools
