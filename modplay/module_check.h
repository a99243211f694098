// modplay's own look at a file before the player is started: is it a four-channel module the
// player can take, and if not, one line that says why.
//
// The player's loader trusts what it is given (it plays whatever a file's bytes say, and ends
// the program on the few failures it knows). A user who points modplay at a text file, an XM
// module with a .mod name or a half-downloaded file deserves a clear word instead of noise, so
// these checks run first, on the host file, and the player only ever sees files that pass.
//
// What is checked:
//   - the path names a readable regular file that is not empty;
//   - other formats recognised by their magic bytes (XM, S3M, IT, MTM, MED, WAV, Ogg, MP3, FLAC,
//     ZIP, gzip, programs) are named;
//   - the signature at byte 1080: "M." or "FL" (the loader's 31-instrument test) means 31
//     instruments, unless it names more than four channels ("6CHN", "8CHN", "CD81", "FLT8",
//     "OKTA", "16CH", ...), or unless it is "M.K." and the file is exactly as long as eight
//     channels make it (Mod's Grave wrote its eight-channel modules so). The other four-channel signatures ("M!K!", "4CHN", "N.T.", "M&K!")
//     mean 31 instruments too, but the loader would read them as 15: the player is given a
//     copy that says "M.K." instead (`ModuleHeader::loader_signature`);
//   - song length 1..128 and every order entry below 128;
//   - the file holds all the patterns and sample data its header describes (a truncated file is
//     refused; bytes after the last sample are ignored), except that a last sample cut short
//     (common in old archives) plays: its missing bytes read as silence, as the loader reads
//     any bytes a file lacks, and `CheckResult::warning` says so (with either layout);
//   - without a signature the file is read as a 15-instrument module, and when that reading
//     gives nonsense (a text file, volumes above 64, pattern numbers of 128 or more, sample data
//     far past the end of a file that does not reach its last sample) the file is called what it
//     is: not a module.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/module_format.h"

namespace moonpost::modplay {

// The header's length (the file's layout: player/module_format.h).
inline constexpr std::uint32_t kHeader31Bytes = player::k31InstrumentLayout.pattern_offset;  // with signature
inline constexpr std::uint32_t kHeader15Bytes = player::k15InstrumentLayout.pattern_offset;
inline constexpr std::string_view kLoaderSignature = "M.K.";

enum class ModuleVariant { k15Instruments, k31Instruments };

// Where the variant keeps its fields (the player's loader reads the copy with this layout).
constexpr const player::ModuleLayout& LayoutOf(ModuleVariant variant) {
  return variant == ModuleVariant::k31Instruments ? player::k31InstrumentLayout : player::k15InstrumentLayout;
}

// One instrument header as the file stores it, with the word counts turned into bytes.
struct InstrumentHeader {
  std::string name;
  std::uint32_t length_bytes = 0;
  std::uint8_t finetune = 0;          // low nibble of the finetune byte
  std::uint8_t volume = 0;            // as stored (the loader takes more than 64 as 64)
  std::uint32_t loop_start_bytes = 0;
  std::uint32_t loop_length_bytes = 0;
};

struct ModuleHeader {
  std::string title;
  ModuleVariant variant = ModuleVariant::k31Instruments;
  std::string signature;              // the four bytes at 1080 (31-instrument modules only)
  std::vector<InstrumentHeader> instruments;  // 15 or 31
  std::uint8_t song_length = 0;
  std::array<std::uint8_t, 128> orders{};
  std::uint32_t pattern_count = 0;    // highest order entry + 1, over all 128 entries
  std::uint64_t pattern_offset = 0;   // where pattern 0 starts
  std::uint64_t sample_offset = 0;    // where the first instrument's sample data start
  std::uint64_t module_bytes = 0;     // header + patterns + sample data: a complete module
  std::uint64_t file_bytes = 0;
  // What the player's copy must say at byte 1080 for its loader to see 31 instruments, when the
  // file says something else ("M!K!" -> "M.K."); empty when the file's own signature serves.
  std::string loader_signature;
  std::uint64_t missing_bytes = 0;    // bytes of the last sample the file lacks
  std::uint64_t present_bytes() const { return module_bytes - missing_bytes; }
};

enum class Verdict {
  kPlayable,
  kUnreadable,    // missing, a directory, not a regular file, no permission
  kNotPlayable,   // empty, truncated, not a module, a format or channel count not supported
};

struct CheckResult {
  Verdict verdict = Verdict::kPlayable;
  std::string reason;                 // one line without the file name; empty when playable
  std::string warning;                // playable, with a note (a short last sample); one line
  ModuleHeader header;                // filled when playable
};

// Reads what the checks need (the first 1084 bytes and the size) and judges the file.
CheckResult CheckModuleFile(const std::filesystem::path& path);

// The same judgement on bytes already read: `head` is the file's first min(size, 1084) bytes.
CheckResult CheckModuleBytes(std::span<const std::uint8_t> head, std::uint64_t file_bytes);

}  // namespace moonpost::modplay
