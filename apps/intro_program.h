// Which program of the DOS drive the intro programs run, and the advert it carries.
//
// An advert's program (NAME.exe, made by `./dev advert build`) is moonpost.exe's program image
// with the advert's music and an advert block after it (tools/advert_block.h). moonpost.exe
// reads its own file's block when it starts; moonpost-pc reads the block of the program it
// runs: --program NAME.exe, or else the folder's only .exe file, or else moonpost.exe. A file
// without a block runs the advert compiled in, and only under that advert's own name
// (moonpost.exe): anything else is not a program moonpost-pc knows.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/advert.h"
#include "tools/advert_block.h"

namespace moonpost::apps {

// A DOS program's file name as --program takes it: NAME.exe (the extension in any case),
// without a folder.
bool IsProgramFileName(const std::string& name);

// The .exe files of `folder` (regular files, the extension in any case), sorted by name.
std::vector<std::string> ProgramsIn(const std::filesystem::path& folder);

struct ProgramChoice {
  std::string file;   // the program's name in the folder, as the folder spells it
  std::string error;  // one line when there is no clear choice
};

// moonpost-pc's choice in the drive's `folder`: the file `named` (--program; found in any
// case), or the folder's only .exe file, or moonpost.exe when the folder has none. Several
// .exe files and no --program: an error naming them.
ProgramChoice ChooseProgram(const std::filesystem::path& folder, const std::string& named);

// The program to run and the advert it carries.
class IntroProgram {
 public:
  IntroProgram() = default;
  const assets::Advert& advert() const { return block_ ? block_->advert() : assets::BuiltInAdvert(); }
  // The program's file name as the advert gives it ("moonpost.exe", "nightowl.exe").
  std::string name() const { return std::string(advert().program_file); }

  // Reads the advert of the file `file` in `folder`. `any_name`: a file without a block runs
  // the compiled-in advert whatever its name (moonpost.exe reading itself); otherwise only
  // under that advert's name. A missing file is the compiled-in advert's program (the intro
  // then says what it cannot find). Returns the problems, one line each, empty on success.
  std::vector<std::string> Load(const std::filesystem::path& folder, const std::string& file, bool any_name);

 private:
  std::unique_ptr<tools::BlockAdvert> block_;
};

}  // namespace moonpost::apps
