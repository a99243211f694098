// picture_convert PICTURE_DIR OUTPUT.cpp
//
// Reads the four pictures of the intro from PICTURE_DIR (background.png, font.png, logo.png,
// logo_mirrored.png), checks each against what the intro relies on in it (tools/picture_rules.h)
// and writes OUTPUT.cpp, which defines the Picture records declared in assets/pictures.h.
// A picture that breaks a rule fails the build: every broken rule is printed, nothing is
// written, and the exit code is 1 (2 for a wrong command line).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "tools/picture_rules.h"

namespace {

using moonpost::tools::FileOf;
using moonpost::tools::kPictureFiles;
using moonpost::tools::Picture;
using moonpost::tools::PictureFile;
using moonpost::tools::PictureSet;

constexpr std::size_t kValuesPerLine = 32;

std::string SourceText(const PictureSet& pictures) {
  std::string text =
      "// Generated at build time by tools/picture_convert from assets/pictures/*.png. Do not edit:\n"
      "// change the PNG files (or assets/pictures/make_pictures.py, which draws them).\n"
      "#include \"assets/pictures.h\"\n\n"
      "namespace moonpost::assets {\n";
  for (const PictureFile& file : kPictureFiles) {
    const Picture& picture = pictures[file.kind];
    text += fmt::format("\n// {}\nconst Picture {} = {{{{\n", file.file_name, file.record_name);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      text += fmt::format("{},", picture[i]);
      if ((i + 1) % kValuesPerLine == 0 || i + 1 == picture.size()) text += '\n';
    }
    text += "}};\n";
  }
  text += "\n}  // namespace moonpost::assets\n";
  return text;
}

// Writes through a temporary file, so that an interrupted build leaves no half-written source.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picture_convert PICTURE_DIR OUTPUT.cpp\n");
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  const std::filesystem::path output = argv[2];

  PictureSet pictures;
  bool loaded = true;
  for (const PictureFile& file : kPictureFiles) {
    std::string error;
    if (!moonpost::tools::LoadIndexedPng(directory / file.file_name, pictures[file.kind], error)) {
      std::fprintf(stderr, "picture_convert: %s\n", error.c_str());
      loaded = false;
    }
  }
  if (!loaded) return 1;

  const std::vector<std::string> broken = moonpost::tools::CheckPictures(pictures);
  for (const std::string& line : broken) std::fprintf(stderr, "picture_convert: %s\n", line.c_str());
  if (!broken.empty()) {
    std::fprintf(stderr, "picture_convert: %zu rule(s) broken in %s; nothing written\n",
                 broken.size(), directory.c_str());
    return 1;
  }
  if (!WriteFile(output, SourceText(pictures))) {
    std::fprintf(stderr, "picture_convert: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
