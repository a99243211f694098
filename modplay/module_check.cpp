#include "modplay/module_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

namespace moonpost::modplay {

namespace {

namespace fs = std::filesystem;

using player::kInstrumentRecordBytes;
using player::kInstrumentRecordsOffset;
using player::kPatternBytes;
using player::kSignatureOffset;
using player::kTitleBytes;
constexpr std::uint32_t kMaxSongLength = player::kOrderPositions;
constexpr std::uint32_t kMaxPatterns = player::kOrderPositions;  // pattern numbers the order table may name
constexpr std::uint8_t kMaxVolume = 64;

CheckResult Refuse(Verdict verdict, std::string reason) {
  CheckResult r;
  r.verdict = verdict;
  r.reason = std::move(reason);
  return r;
}

bool HasAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
  if (bytes.size() < offset + magic.size()) return false;
  return std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

std::uint16_t BigEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

// Names and titles are space- or NUL-padded; anything unprintable is shown as a blank.
std::string CleanText(std::span<const std::uint8_t> bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    s.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : ' ');
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Formats that people mistake for modules, recognised by their first bytes.
std::optional<std::string_view> OtherFormat(std::span<const std::uint8_t> head) {
  struct Magic {
    std::size_t offset;
    std::string_view bytes;
    std::string_view what;
  };
  static constexpr Magic kMagics[] = {
      {0, "Extended Module: ", "an XM module (FastTracker 2)"},
      {44, "SCRM", "an S3M module (Scream Tracker 3)"},
      {0, "IMPM", "an IT module (Impulse Tracker)"},
      {0, "MTM\x10", "an MTM module (MultiTracker)"},
      {0, "MMD0", "a MED module (OctaMED)"},
      {0, "MMD1", "a MED module (OctaMED)"},
      {0, "MMD2", "a MED module (OctaMED)"},
      {0, "MMD3", "a MED module (OctaMED)"},
      {0, "OggS", "an Ogg audio file"},
      {0, "ID3", "an MP3 audio file"},
      {0, "fLaC", "a FLAC audio file"},
      {0, "PK\x03\x04", "a ZIP archive (unpack the module first)"},
      {0, "\x1F\x8B", "a gzip-compressed file (unpack the module first)"},
      {0, "\x7F" "ELF", "a program"},
      {0, "MZ", "a DOS or Windows program"},
  };
  if (HasAt(head, 0, "RIFF") && HasAt(head, 8, "WAVE")) return "a WAV audio file";
  for (const Magic& m : kMagics) {
    if (HasAt(head, m.offset, m.bytes)) return m.what;
  }
  return std::nullopt;
}

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Channel count named by a multi-channel signature, or 0 when the signature names none (or 4).
int SignatureChannels(std::span<const std::uint8_t> sig) {
  const std::string_view s(reinterpret_cast<const char*>(sig.data()), sig.size());
  if (IsDigit(sig[0]) && s.substr(1) == "CHN") return sig[0] - '0';
  if (IsDigit(sig[0]) && IsDigit(sig[1]) && s.substr(2) == "CH") return (sig[0] - '0') * 10 + (sig[1] - '0');
  if (s == "CD81" || s == "OKTA" || s == "OCTA") return 8;
  if (s == "CD61") return 6;
  if (s.substr(0, 3) == "FLT" && IsDigit(sig[3])) return sig[3] - '0';
  if (s.substr(0, 3) == "TDZ" && IsDigit(sig[3])) return sig[3] - '0';
  return 0;
}

// Text: printable characters and white space only, in ASCII or UTF-8 (a file of FFh bytes has no
// control characters, but no text has those bytes). A UTF-8 sequence cut by the end of `head`
// counts as text.
bool LooksLikeText(std::span<const std::uint8_t> head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    const std::uint8_t b = head[i];
    const bool whitespace = b == '\t' || b == '\n' || b == '\r' || b == '\f';
    if ((b < 0x20 && !whitespace) || b == 0x7F) return false;
    if (b < 0x80) continue;
    const std::size_t more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
    if (more == 0) return false;  // not a UTF-8 lead byte (80h..C1h, F5h..FFh)
    for (std::size_t k = 1; k <= more && i + k < head.size(); ++k) {
      if ((head[i + k] & 0xC0) != 0x80) return false;
    }
    i += more;
  }
  return !head.empty();
}

// A file that ends inside a 31-instrument header (before its signature): every instrument
// record present reads as one (finetune 0..15, volume up to 64), one at least has sample data,
// and the song length and order entries present are in range.
bool CutInside31Header(std::span<const std::uint8_t> head, std::uint64_t file_bytes) {
  if (file_bytes >= kHeader31Bytes || head.size() < kInstrumentRecordsOffset + kInstrumentRecordBytes) return false;
  const std::size_t records =
      std::min<std::size_t>(31, (head.size() - kInstrumentRecordsOffset) / kInstrumentRecordBytes);
  bool samples = false;
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t at = kInstrumentRecordsOffset + kInstrumentRecordBytes * i;
    if (head[at + player::kRecordFinetuneOffset] > 0x0F || head[at + player::kRecordVolumeOffset] > kMaxVolume) return false;
    samples = samples || BigEndian16(head, at + player::kRecordLengthOffset) > 0;
  }
  const std::size_t song_at = player::k31InstrumentLayout.song_length_offset;
  const std::size_t order_at = player::k31InstrumentLayout.order_offset;
  if (head.size() > song_at && (head[song_at] == 0 || head[song_at] > kMaxSongLength)) return false;
  for (std::size_t at = order_at; at < head.size() && at < order_at + kMaxSongLength; ++at) {
    if (head[at] >= kMaxPatterns) return false;
  }
  return samples;
}

std::string Bytes(std::uint64_t n) { return n == 1 ? "1 byte" : fmt::format("{} bytes", n); }

// Reads the header fields of the given variant from `head` (which holds at least the header).
ModuleHeader ParseHeader(std::span<const std::uint8_t> head, ModuleVariant variant, std::uint64_t file_bytes) {
  ModuleHeader h;
  h.variant = variant;
  h.file_bytes = file_bytes;
  h.title = CleanText(head.subspan(0, kTitleBytes));
  const player::ModuleLayout& layout = LayoutOf(variant);
  const std::uint32_t count = layout.instruments;
  std::uint64_t sample_bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kInstrumentRecordsOffset + kInstrumentRecordBytes * i;
    InstrumentHeader ins;
    ins.name = CleanText(head.subspan(at, player::kRecordNameBytes));
    ins.length_bytes = 2u * BigEndian16(head, at + player::kRecordLengthOffset);
    ins.finetune = static_cast<std::uint8_t>(head[at + player::kRecordFinetuneOffset] & 0x0F);
    ins.volume = head[at + player::kRecordVolumeOffset];
    ins.loop_start_bytes = 2u * BigEndian16(head, at + player::kRecordLoopStartOffset);
    ins.loop_length_bytes = 2u * BigEndian16(head, at + player::kRecordLoopLengthOffset);
    sample_bytes += ins.length_bytes;  // the loader steps over every instrument's data, empty or not
    h.instruments.push_back(std::move(ins));
  }
  h.song_length = head[layout.song_length_offset];
  std::copy_n(head.begin() + layout.order_offset, player::kOrderPositions, h.orders.begin());
  h.pattern_count = *std::max_element(h.orders.begin(), h.orders.end()) + 1u;
  if (variant == ModuleVariant::k31Instruments) {
    h.signature.assign(reinterpret_cast<const char*>(head.data() + kSignatureOffset), player::kSignatureBytes);
  }
  h.pattern_offset = layout.pattern_offset;
  h.sample_offset = h.pattern_offset + std::uint64_t{kPatternBytes} * h.pattern_count;
  h.module_bytes = h.sample_offset + sample_bytes;
  return h;
}

// The last instrument that has sample data, or -1.
int LastSampled(const ModuleHeader& h) {
  for (int i = static_cast<int>(h.instruments.size()) - 1; i >= 0; --i) {
    if (h.instruments[static_cast<std::size_t>(i)].length_bytes > 0) return i;
  }
  return -1;
}

// A file that ends inside its last sample (some of that sample still there) plays; the rest
// of the sample reads as silence. Sets `missing_bytes`; false when more than that is missing.
bool ShortLastSample(ModuleHeader& h) {
  const int last = LastSampled(h);
  if (last < 0) return false;
  const std::uint64_t last_start = h.module_bytes - h.instruments[static_cast<std::size_t>(last)].length_bytes;
  if (h.file_bytes <= last_start) return false;
  h.missing_bytes = h.module_bytes - h.file_bytes;
  return true;
}

CheckResult Playable(ModuleHeader h) {
  CheckResult r;
  if (h.missing_bytes > 0) {
    const int last = LastSampled(h);
    r.warning = fmt::format("the last sample (instrument {}) is {} short; the missing part plays as silence",
                            last + 1, Bytes(h.missing_bytes));
  }
  r.header = std::move(h);
  return r;
}

// The checks both variants share: song length and order entries.
std::optional<std::string> StructureFault(const ModuleHeader& h) {
  if (h.song_length == 0 || h.song_length > kMaxSongLength)
    return fmt::format("song length {} (a module has 1 to {} positions)", h.song_length, kMaxSongLength);
  for (std::size_t i = 0; i < h.orders.size(); ++i) {
    if (h.orders[i] >= kMaxPatterns)
      return fmt::format("order position {} names pattern {} (patterns are numbered 0 to {})", i + 1,
                         h.orders[i], kMaxPatterns - 1);
  }
  return std::nullopt;
}

// Mod's Grave wrote eight-channel modules with the signature "M.K.": their patterns are twice as
// long, so the file is exactly as long as eight channels make it (and played as four channels,
// the samples would start in the middle of the patterns).
bool ModsGraveLayout(const ModuleHeader& h) {
  return h.signature == "M.K." && h.file_bytes == h.module_bytes + std::uint64_t{kPatternBytes} * h.pattern_count;
}

CheckResult Check31(std::span<const std::uint8_t> head, std::uint64_t file_bytes) {
  ModuleHeader h = ParseHeader(head, ModuleVariant::k31Instruments, file_bytes);
  if (auto fault = StructureFault(h)) return Refuse(Verdict::kNotPlayable, "not a valid module: " + *fault);
  if (ModsGraveLayout(h)) {
    return Refuse(Verdict::kNotPlayable,
                  "an 8-channel module (signature \"M.K.\", with a size that fits eight channels: the Mod's Grave "
                  "layout); modplay plays four-channel modules only");
  }
  if (file_bytes < h.sample_offset) {
    return Refuse(Verdict::kNotPlayable,
                  fmt::format("truncated: its {} patterns end at byte {} but the file has only {}",
                              h.pattern_count, h.sample_offset, Bytes(file_bytes)));
  }
  if (file_bytes < h.module_bytes && !ShortLastSample(h)) {
    return Refuse(Verdict::kNotPlayable,
                  fmt::format("truncated: {} of sample data are missing (the samples end at byte {}, "
                              "the file at byte {})",
                              Bytes(h.module_bytes - file_bytes), h.module_bytes, file_bytes));
  }
  return Playable(std::move(h));
}

CheckResult Check15(std::span<const std::uint8_t> head, std::uint64_t file_bytes) {
  if (LooksLikeText(head)) return Refuse(Verdict::kNotPlayable, "not a module: it is a text file");
  if (file_bytes < kHeader15Bytes) {
    return Refuse(Verdict::kNotPlayable,
                  fmt::format("not a module: {} is too short for a module header ({} bytes with 15 "
                              "instruments, {} with 31)",
                              Bytes(file_bytes), kHeader15Bytes, kHeader31Bytes));
  }
  ModuleHeader h = ParseHeader(head, ModuleVariant::k15Instruments, file_bytes);
  const std::string nonsense = "not a module (read as a 15-instrument module, ";
  if (auto fault = StructureFault(h)) return Refuse(Verdict::kNotPlayable, nonsense + *fault + ")");
  for (std::size_t i = 0; i < h.instruments.size(); ++i) {
    if (h.instruments[i].volume > kMaxVolume) {
      return Refuse(Verdict::kNotPlayable, fmt::format("{}instrument {} has volume {}, above {})", nonsense, i + 1,
                                                       h.instruments[i].volume, kMaxVolume));
    }
  }
  // A file that ends inside its last sample plays, as a 31-instrument one does, however much of
  // that sample is gone.
  if (file_bytes < h.module_bytes && ShortLastSample(h)) return Playable(std::move(h));
  // Otherwise a genuine 15-instrument module that lost its tail still holds most of what its
  // header describes; a file whose header asks for more than twice its size is something else.
  if (h.module_bytes > 2 * file_bytes) {
    return Refuse(Verdict::kNotPlayable,
                  fmt::format("{}its patterns and samples would end at byte {}, far past the end of the "
                              "file at byte {})",
                              nonsense, h.module_bytes, file_bytes));
  }
  if (file_bytes < h.module_bytes) {
    return Refuse(Verdict::kNotPlayable,
                  fmt::format("truncated: {} of the 15-instrument module are missing (it should end at "
                              "byte {}, the file ends at byte {})",
                              Bytes(h.module_bytes - file_bytes), h.module_bytes, file_bytes));
  }
  return Playable(std::move(h));
}

}  // namespace

CheckResult CheckModuleBytes(std::span<const std::uint8_t> head, std::uint64_t file_bytes) {
  if (file_bytes == 0) return Refuse(Verdict::kNotPlayable, "the file is empty");
  head = head.subspan(0, std::min<std::size_t>(head.size(), kHeader31Bytes));

  if (head.size() >= kHeader31Bytes) {
    const auto sig = head.subspan(kSignatureOffset, player::kSignatureBytes);
    const std::string_view text(reinterpret_cast<const char*>(sig.data()), 4);
    const int channels = SignatureChannels(sig);
    if (channels != 0 && channels != 4) {
      const bool vowel = channels == 8 || channels == 11 || channels == 18 || (channels >= 80 && channels < 90);
      return Refuse(Verdict::kNotPlayable,
                    fmt::format("{} {}-channel module (signature \"{}\"); modplay plays four-channel "
                                "modules only",
                                vowel ? "an" : "a", channels, text));
    }
    // The loader takes 31 instruments only for signatures beginning "M." or "FL". The other
    // four-channel signatures get "M.K." in the player's copy.
    if (HasAt(head, kSignatureOffset, "M.") || HasAt(head, kSignatureOffset, "FL")) return Check31(head, file_bytes);
    if (text == "M!K!" || text == "4CHN" || text == "N.T." || text == "M&K!" || channels == 4) {
      CheckResult r = Check31(head, file_bytes);
      r.header.loader_signature = kLoaderSignature;
      return r;
    }
  }
  if (auto other = OtherFormat(head)) {
    return Refuse(Verdict::kNotPlayable, fmt::format("not a module: it is {}", *other));
  }
  if (!LooksLikeText(head) && CutInside31Header(head, file_bytes)) {
    return Refuse(Verdict::kNotPlayable,
                  fmt::format("truncated: the file ends at byte {}, inside the module's header ({} bytes with "
                              "31 instruments)",
                              file_bytes, kHeader31Bytes));
  }
  return Check15(head, file_bytes);
}

CheckResult CheckModuleFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec.value() == ELOOP) return Refuse(Verdict::kUnreadable, "a link that leads round in a loop (too many levels of links)");
  if (ec.value() == EACCES) return Refuse(Verdict::kUnreadable, "cannot be opened: " + ec.message());
  if (ec || !fs::exists(status)) {
    std::error_code link_ec;
    if (fs::is_symlink(fs::symlink_status(path, link_ec))) return Refuse(Verdict::kUnreadable, "a link to a file that does not exist");
    return Refuse(Verdict::kUnreadable, "no such file");
  }
  if (fs::is_directory(status)) return Refuse(Verdict::kUnreadable, "is a directory, not a module file");
  if (!fs::is_regular_file(status)) return Refuse(Verdict::kUnreadable, "not a regular file");
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return Refuse(Verdict::kUnreadable, "cannot read its size: " + ec.message());

  std::ifstream in(path, std::ios::binary);
  if (!in) return Refuse(Verdict::kUnreadable, fmt::format("cannot be opened: {}", std::strerror(errno)));
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, kHeader31Bytes));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (static_cast<std::size_t>(in.gcount()) != head.size())
    return Refuse(Verdict::kUnreadable, "cannot be read (it changed while being read)");
  return CheckModuleBytes(head, size);
}

}  // namespace moonpost::modplay
