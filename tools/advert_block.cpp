/*
 * Writes and reads the advert block that follows the music in a program file, and checks whether a
 * module fits the intro's memory. AdvertBlock lays out the name, lines and pictures with the
 * little-endian Put helpers and appends AdvertFooter. ReadProgramAdvert reads the footer, then
 * only the tail it names, and hands that tail to ReadAdvertBytes. ReadAdvertBytes checks version,
 * sizes, CRC-32 and music before BlockReader::Read parses the block. All problems go into one
 * error list, and an advert is returned only when that list stays empty.
 */
#include "tools/advert_block.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "modplay/memory_fit.h"
#include "modplay/module_check.h"
#include "pc/heap.h"
#include "pc/pc.h"
#include "tools/advert_folder.h"

namespace moonpost::tools {

namespace fs = std::filesystem;

namespace {

// Bitwise CRC-32: it starts from all ones, and each 1 bit shifted out folds in the polynomial,
// because 0u - (crc & 1u) is all ones for a 1 bit and zero otherwise; the result is inverted at
// the end.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends the low `bytes` bytes of value, least significant first; 0x0102 with 2 bytes gives 02h
// then 01h.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Inverse of Put; the caller must already know that `at + bytes` lies within `in`, since nothing
// here checks it.
std::uint32_t Get(std::string_view in, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
  return value;
}

// A 2-byte count, then each line as a 1-byte length and its bytes: the form BlockReader::Lines
// reads back.
void PutLines(std::string& out, const std::vector<std::string>& lines) {
  Put(out, static_cast<std::uint32_t>(lines.size()), 2);
  for (const std::string& line : lines) {
    Put(out, static_cast<std::uint32_t>(line.size()), 1);
    out += line;
  }
}

// More than any advert's music (the intro's memory holds less than 640 KB) and block together.
constexpr std::uint64_t kMostAdvertTailBytes = 4u << 20;

}  // namespace

// Empty when the module's heap bytes plus the rounded back buffer fit the module heap of a default
// PC. Otherwise the need is rounded up to whole KB and what is left is rounded down; 500,000 bytes
// needed shows as 489 KB.
std::string IntroMemoryProblem(const modplay::ModuleHeader& header) {
  constexpr std::uint32_t kBackBufferBytes = 64000;  // the show's back buffer, allocated before the music
  // The program's PC is the default one; the show's back buffer is in the heap before the music.
  const pc::PcSettings settings;
  const std::uint64_t capacity = modplay::ModuleHeapCapacity(settings);
  const std::uint64_t back = pc::Heap::Rounded(kBackBufferBytes);
  const std::uint64_t needed = modplay::ModuleHeapBytes(header);
  if (needed + back <= capacity) return "";
  return fmt::format(
      "too large for the intro: once loaded it takes {} KB of memory, but beside the show's 63 KB back buffer "
      "and its sound buffers the player has {} KB on the PC the program runs on ({} KB of conventional memory); "
      "use shorter or fewer samples",
      (needed + 1023) / 1024, (capacity > back ? capacity - back : 0) / 1024, settings.heap_bytes / 1024);
}

std::string AdvertBlock(const AdvertText& text, const PictureSet& pictures, std::uint32_t module_bytes) {
  std::string block;
  Put(block, static_cast<std::uint32_t>(text.name.size()), 1);
  block += text.name;
  PutLines(block, text.screen);
  PutLines(block, text.credits);
  // Pictures go in kPictureFiles order, the same order BlockReader::Read takes them back in.
  for (const PictureFile& file : kPictureFiles) {
    const Picture& picture = pictures[file.kind];
    block.append(reinterpret_cast<const char*>(picture.data()), picture.size());
  }
  // The footer's size and CRC cover exactly the bytes built above, so it is made only after the
  // last picture is appended.
  return block + AdvertFooter(block, module_bytes);
}

// The 16-byte magic, then version, block size, module size and CRC, four bytes each;
// ReadAdvertBytes reads them at offsets 16, 20, 24 and 28.
std::string AdvertFooter(std::string_view block, std::uint32_t module_bytes, std::uint32_t version) {
  std::string footer(kAdvertBlockMagic);
  Put(footer, version, 4);
  Put(footer, static_cast<std::uint32_t>(block.size()), 4);
  Put(footer, module_bytes, 4);
  Put(footer, Crc32(block), 4);
  return footer;
}

bool EndsWithAdvertFooter(std::string_view file) {
  return file.size() >= kAdvertFooterBytes &&
         file.substr(file.size() - kAdvertFooterBytes, kAdvertBlockMagic.size()) == kAdvertBlockMagic;
}

// Takes a block apart field by field, never past its end, and checks each field's rules.
struct BlockReader {
  std::string_view block;
  std::size_t at = 0;
  std::vector<std::string>& errors;

  // `at` never passes the block's end, so the subtraction cannot wrap; a shortfall records which
  // field was cut off.
  bool Has(std::size_t bytes, std::string_view what) {
    if (block.size() - at >= bytes) return true;
    errors.push_back(fmt::format("the advert block ends inside {}", what));
    return false;
  }
  // A 1-byte length (0 to 255), then that many bytes; if either part runs past the end, the result
  // is nullopt with one error.
  std::optional<std::string> Text(std::string_view what) {
    if (!Has(1, what)) return std::nullopt;
    const std::size_t length = Get(block, at, 1);
    ++at;
    if (!Has(length, what)) return std::nullopt;
    std::string text(block.substr(at, length));
    at += length;
    return text;
  }
  // A list of texts, each kept by `fits` (which says what is wrong, or nothing).
  template <typename Rule>
  std::optional<std::vector<std::string>> Lines(std::string_view what, std::size_t most, Rule rule) {
    // A count outside 1..most ends the read. A line that breaks the rule is recorded but kept, so
    // every bad line is named. A line cut off by the block's end stops the read at once.
    if (!Has(2, what)) return std::nullopt;
    const std::size_t count = Get(block, at, 2);
    at += 2;
    if (count == 0 || count > most) {
      errors.push_back(fmt::format("the advert block has {} {}: 1 to {} are allowed", count, what, most));
      return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
      auto line = Text(what);
      if (!line) return std::nullopt;
      if (const std::string wrong = rule(*line); !wrong.empty()) {
        errors.push_back(fmt::format("the advert block's {} {}: {}", what, i + 1, wrong));
      }
      lines.push_back(std::move(*line));
    }
    return lines;
  }

  static std::unique_ptr<BlockAdvert> Read(std::string_view block, std::uint32_t module_bytes,
                                           std::vector<std::string>& errors) {
    // Fields are read in AdvertBlock's order. Structural failures return at once, while rule
    // failures carry on so that all of them are listed. The final check on `errors` also sees
    // problems ReadAdvertBytes added before the call.
    BlockReader r{block, 0, errors};
    std::unique_ptr<BlockAdvert> a(new BlockAdvert);
    const auto name = r.Text("the program's name");
    if (!name) return nullptr;
    if (!IsProgramName(*name)) {
      errors.push_back("the advert block's program name is not 1 to 8 small letters, digits, _ or - (not first)");
    }
    a->name_ = *name;
    a->program_file_ = *name + ".exe";
    const auto screen = r.Lines("advert screen lines", kMaxScreenLines, [](const std::string& line) -> std::string {
      // kScreenColumns - 1 allows 79 characters; bytes below 20h and 7Fh are refused, while 80h
      // and above pass.
      if (line.size() > kScreenColumns - 1) return fmt::format("{} characters, more than the screen's 79", line.size());
      for (char c : line) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F) return fmt::format("a control character ({:02X}h) the DOS console cannot show", b);
      }
      return "";
    });
    if (!screen) return nullptr;
    a->screen_ = *screen;
    const auto credits = r.Lines("credit lines", kMaxCreditLines, [](const std::string& line) -> std::string {
      if (line.size() > kCreditColumns) return fmt::format("{} characters, more than the {} that fit", line.size(), kCreditColumns);
      if (!std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || (c >= 'A' && c <= 'Z'); })) {
        return "a character other than A to Z and space, which the font does not draw";
      }
      return "";
    });
    if (!credits) return nullptr;
    a->credits_ = *credits;
    for (const PictureFile& file : kPictureFiles) {
      if (!r.Has(assets::kPictureBytes, file.file_name)) return nullptr;
      std::copy_n(block.data() + r.at, assets::kPictureBytes, a->pictures_[file.kind].begin());
      r.at += assets::kPictureBytes;
    }
    // Trailing bytes are an error, but the pictures are still checked so that their problems are
    // listed too.
    if (r.at != block.size()) {
      errors.push_back(fmt::format("the advert block has {} bytes after its pictures", block.size() - r.at));
    }
    for (const std::string& broken : CheckPictures(a->pictures_)) errors.push_back("the advert block's " + broken);
    if (!errors.empty()) return nullptr;

    // The views point into screen_ and credits_, which are not changed after this. BlockAdvert
    // cannot be copied, so these views and the picture pointers stay tied to this one object.
    for (const std::string& line : a->screen_) a->screen_views_.push_back(line);
    for (const std::string& line : a->credits_) a->credit_views_.push_back(line);
    a->advert_ = assets::Advert{a->credit_views_, a->screen_views_, a->program_file_, module_bytes,
                                static_cast<std::uint32_t>(block.size() + kAdvertFooterBytes),
                                &a->pictures_.background, &a->pictures_.font, &a->pictures_.logo,
                                &a->pictures_.mirrored_logo};
    return a;
  }
};

ProgramAdvert ReadAdvertBytes(std::string_view file) {
  ProgramAdvert result;
  if (!EndsWithAdvertFooter(file)) return result;
  result.has_block = true;
  auto& errors = result.errors;
  const std::string_view footer = file.substr(file.size() - kAdvertFooterBytes);
  const std::uint32_t version = Get(footer, 16, 4), block_bytes = Get(footer, 20, 4),
                      module_bytes = Get(footer, 24, 4), crc = Get(footer, 28, 4);
  if (version != kAdvertBlockVersion) {
    errors.push_back(fmt::format("its advert block is of version {}; this program reads version {} (build the "
                                 "advert again with this Moonpost)", version, kAdvertBlockVersion));
    return result;
  }
  const std::uint64_t before_footer = file.size() - kAdvertFooterBytes;
  // The sum is widened to 64 bits so that two large footer values cannot wrap; 3,000,000,000 +
  // 2,000,000,000 would wrap to 705,032,704 in 32 bits.
  if (static_cast<std::uint64_t>(block_bytes) + module_bytes > before_footer) {
    errors.push_back(fmt::format("its advert block's footer gives {} bytes of block and {} of music, more than "
                                 "the file's {} before it", block_bytes, module_bytes, before_footer));
    return result;
  }
  // The block sits just before the footer and the module just before the block; the CRC is checked
  // before any field inside the block is read.
  const std::string_view block = file.substr(before_footer - block_bytes, block_bytes);
  if (Crc32(block) != crc) {
    errors.push_back("its advert block is damaged (its CRC-32 does not match)");
    return result;
  }
  const std::string_view module = file.substr(before_footer - block_bytes - module_bytes, module_bytes);
  // At most the first 1084 bytes are passed as the header, with the module's full size passed
  // beside them.
  const auto head = std::span(reinterpret_cast<const std::uint8_t*>(module.data()),
                              std::min<std::size_t>(module.size(), 1084));
  const modplay::CheckResult music = modplay::CheckModuleBytes(head, module.size());
  if (music.verdict != modplay::Verdict::kPlayable) {
    errors.push_back(fmt::format("its music: {} (modplay's checks; the intro's player would not play it)",
                                 music.reason));
  } else if (const std::string too_large = IntroMemoryProblem(music.header); !too_large.empty()) {
    errors.push_back("its music: " + too_large);
  }
  // Read runs even when the music failed, so the block's problems are listed as well; the advert
  // is kept only if no error was found at all.
  std::unique_ptr<BlockAdvert> advert = BlockReader::Read(block, module_bytes, errors);
  if (errors.empty()) result.advert = std::move(advert);
  return result;
}

ProgramAdvert ReadProgramAdvert(const fs::path& program) {
  ProgramAdvert result;
  const auto fail = [&](const std::string& why) {
    result.errors.push_back(why);
    return std::move(result);
  };
  std::ifstream in(program, std::ios::binary);
  std::error_code ec;
  const std::uint64_t size = fs::file_size(program, ec);
  if (!in || ec) return fail(fmt::format("cannot be read: {}", ec ? ec.message() : "it cannot be opened"));
  // A file shorter than a footer has no block, and this is not an error: has_block stays false.
  if (size < kAdvertFooterBytes) return result;
  std::string footer(kAdvertFooterBytes, '\0');
  in.seekg(static_cast<std::streamoff>(size - kAdvertFooterBytes));
  if (!in.read(footer.data(), kAdvertFooterBytes)) return fail("cannot be read to its end");
  if (!EndsWithAdvertFooter(footer)) return result;
  // Only the tail the footer names is read, and only when the file holds it and an advert can
  // be that large.
  const std::uint32_t block_bytes = Get(footer, 20, 4), module_bytes = Get(footer, 24, 4);
  // Example: 200,000 block bytes and 100,000 music bytes give a tail of 300,032 bytes, read in one
  // piece starting at size - 300,032.
  const std::uint64_t tail = std::uint64_t{block_bytes} + module_bytes + kAdvertFooterBytes;
  // kMostAdvertTailBytes caps the allocation whatever the footer claims; has_block is set so that
  // the caller sees a block was found but refused.
  if (tail > size || tail > kMostAdvertTailBytes) {
    result.has_block = true;
    return fail(fmt::format("its advert block's footer gives {} bytes of block and {} of music, more than {}",
                            block_bytes, module_bytes,
                            tail > size ? fmt::format("the file's {} before it", size - kAdvertFooterBytes)
                                        : std::string("an advert takes")));
  }
  std::string bytes(tail, '\0');
  in.seekg(static_cast<std::streamoff>(size - tail));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(tail))) return fail("cannot be read to its end");
  // ReadAdvertBytes sees the tail as a whole file, so offsets counted from its end match those in
  // the real file.
  return ReadAdvertBytes(bytes);
}

}  // namespace moonpost::tools
