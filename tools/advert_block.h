// An advert block: one advert's content carried in its program file, after the music, so that
// the same intro programs run any advert. `./dev advert build` makes NAME.exe from moonpost.exe:
// the program image, the advert's module, the block and a footer. moonpost.exe and moonpost-pc
// read the block of the program they run and give its content to the intro; a program without
// one (moonpost.exe itself) runs the advert compiled in.
//
//   the file:  program image | module (module bytes) | block (block bytes) | footer (32 bytes)
//   footer:    "MOONPOST ADVERT" 1Ah (16 bytes), then four 32-bit little-endian numbers: the
//              version (1), the block's bytes, the module's bytes, the block's CRC-32
//   block:     the program's name (1 byte of length, then the name without ".exe");
//              the advert screen (2 bytes of line count, then each line: 1 byte of length and
//              its code page 437 bytes); the credit lines (the same way); the four pictures
//              (background, font, logo, back face of the logo), 64,768 bytes each
//
// The block is outside input: a program file may be anything. Reading it checks everything
// the advert's build checks (the name, the lines' lengths and characters, the number of lines,
// each picture rule, the module modplay would play and whether it fits in the intro's memory)
// and refuses a block that breaks any of it with one line per problem, never reading past what
// the footer and the file's size allow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/advert.h"
#include "tools/advert_text.h"
#include "tools/picture_rules.h"

namespace moonpost::tools {

inline constexpr std::string_view kAdvertBlockMagic{"MOONPOST ADVERT\x1A", 16};
inline constexpr std::uint32_t kAdvertBlockVersion = 1;
inline constexpr std::size_t kAdvertFooterBytes = 32;
// The advert screen: the title's box (3 lines), the box's lines, its bottom, a blank and the
// footer; every line fits the 80-column text screen.
inline constexpr std::size_t kMaxScreenLines = kMaxBoxLines + 6;
inline constexpr std::size_t kScreenColumns = 80;

// The block and its footer for an advert whose module has `module_bytes` bytes: what follows
// the module in the advert's program file.
std::string AdvertBlock(const AdvertText& text, const PictureSet& pictures, std::uint32_t module_bytes);

// The footer that follows `block` (the block's own form, without its footer).
std::string AdvertFooter(std::string_view block, std::uint32_t module_bytes,
                         std::uint32_t version = kAdvertBlockVersion);

// An advert read from a program file's block; it owns everything advert() points to.
class BlockAdvert {
 public:
  BlockAdvert(const BlockAdvert&) = delete;
  BlockAdvert& operator=(const BlockAdvert&) = delete;
  const assets::Advert& advert() const { return advert_; }
  const std::string& name() const { return name_; }  // "nightowl"

 private:
  friend struct BlockReader;
  BlockAdvert() = default;
  std::string name_, program_file_;
  std::vector<std::string> screen_, credits_;
  std::vector<std::string_view> screen_views_, credit_views_;
  PictureSet pictures_;
  assets::Advert advert_;
};

struct ProgramAdvert {
  bool has_block = false;                // false: the file carries no advert block
  std::unique_ptr<BlockAdvert> advert;   // set when the block passed every check
  std::vector<std::string> errors;       // the file cannot be read, or its block breaks a rule
};

// Reads the advert block of the program file at `program`, if it has one, and checks it.
ProgramAdvert ReadProgramAdvert(const std::filesystem::path& program);

// The same on a whole file's bytes (the tests' and the build's form).
ProgramAdvert ReadAdvertBytes(std::string_view file);

// Whether the last bytes of `file` are an advert block's footer (whatever the block holds).
bool EndsWithAdvertFooter(std::string_view file);

}  // namespace moonpost::tools
