/*
 * Turns command-line text for the sound card, its faults, XMS, upper memory and heap size into
 * settings, built on a few small helpers: Lower and Trim normalise the text, Split breaks it on
 * commas, and ParseNumber reads decimal or hex digits capped at 32 bits. Each option parser works
 * on a copy and writes the caller's settings only after every field has passed, so a bad field
 * leaves them as they were and returns one line naming the problem. ParseByteSize serves both the
 * upper-memory and heap checks.
 */
#include "host/settings_parse.h"

#include <cctype>
#include <vector>

#include <fmt/format.h>

namespace moonpost::host {

using pc::kMaxHeapBytes;
using machine::SoundBlasterFaults;
using machine::SoundBlasterSettings;
using pc::XmsSettings;
using machine::DspVersion;
using pc::XmsDriver;

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast through unsigned char keeps bytes above 127 from reaching std::tolower as negative
  // values, which it does not accept.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // Split always returns at least one part, each trimmed: empty text gives one empty part, and "a,
  // ,b" gives "a", "", "b".
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(Trim(text.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Digits in `base` (10 or 16) only; empty when there are none, others, or too many.
std::optional<std::uint32_t> ParseNumber(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // The check runs after every digit, so the 64-bit value stays small and cannot overflow: in
    // hex, "100000000" fails at its ninth digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint16_t> ParseBasePort(std::string_view text) {
  std::string t = Lower(text);
  std::string_view v = t;
  // The text is lowercased first, so "0X220" and "220H" also work; a bare "220" is read as hex
  // too, giving 0x220.
  if (v.starts_with("0x")) v.remove_prefix(2);
  else if (v.ends_with('h')) v.remove_suffix(1);
  const auto value = ParseNumber(v, 16);
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<DspVersion> ParseVersion(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view minor_text = text.substr(dot + 1);
  if (minor_text.size() != 2) return std::nullopt;  // "3.2" could mean 3.02 or 3.20
  const auto major = ParseNumber(text.substr(0, dot), 10);
  const auto minor = ParseNumber(minor_text, 10);
  // The minor part needs no range check, because two decimal digits are at most 99.
  if (!major || !minor || *major > 255) return std::nullopt;
  return DspVersion{static_cast<std::uint8_t>(*major), static_cast<std::uint8_t>(*minor)};
}

}  // namespace

std::optional<std::uint32_t> ParseByteSize(std::string_view text) {
  std::string t = Lower(Trim(text));
  std::string_view v = t;
  std::uint64_t unit = 1;
  for (std::string_view suffix : {"kib", "kb", "k"}) {
    if (v.ends_with(suffix)) {
      v.remove_suffix(suffix.size());
      unit = 1024;
      break;
    }
  }
  // M suffixes are tried only when no K suffix matched, so at most one suffix is removed; "200K"
  // becomes 200 with unit 1024, giving 204800.
  if (unit == 1) {
    for (std::string_view suffix : {"mib", "mb", "m"}) {
      if (v.ends_with(suffix)) {
        v.remove_suffix(suffix.size());
        unit = 1024 * 1024;
        break;
      }
    }
  }
  // Trimming again lets "64 K" work, because the space before the suffix is dropped.
  const auto number = ParseNumber(Trim(v), 10);
  if (!number) return std::nullopt;
  // The multiplication is done in 64 bits: "4M" is 4194304, while "4096M" is 2^32 and is refused.
  const std::uint64_t bytes = std::uint64_t{*number} * unit;
  if (bytes > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(bytes);
}

std::string ParseSoundBlasterOption(std::string_view text, SoundBlasterSettings& settings) {
  const std::string whole = Lower(Trim(text));
  // "none" or "off" only clears present; the base, line, DMA channel and version keep their
  // values.
  if (whole == "none" || whole == "off") {
    settings.present = false;
    return {};
  }
  const std::vector<std::string_view> fields = Split(whole, ',');
  // Split always yields at least one field, so fields[0] below exists even for empty text, which
  // then fails as a base.
  if (fields.size() > 4) {
    return fmt::format("--sb \"{}\": expected BASE,LINE,DMA,VERSION (e.g. 220,7,1,3.02) or none", text);
  }
  // Because the work is done on a copy, any later return with an error leaves the caller's
  // settings untouched.
  SoundBlasterSettings parsed = settings;
  parsed.present = true;
  const auto base = ParseBasePort(fields[0]);
  // The base must be a multiple of 16 from 210h to 260h: 220 passes, 225 fails on its low nibble,
  // and 200 or 270 fall outside the range.
  if (!base || *base < 0x210 || *base > 0x260 || (*base & 0x0F) != 0) {
    return fmt::format("--sb: \"{}\" is not a card base; use one of 210, 220, 230, 240, 250, 260", fields[0]);
  }
  parsed.base_port = *base;
  if (fields.size() > 1) {
    // The interrupt line is read in decimal, unlike the base.
    const auto line = ParseNumber(fields[1], 10);
    if (!line || (*line != 2 && *line != 3 && *line != 5 && *line != 7)) {
      return fmt::format("--sb: \"{}\" is not an interrupt line of the card; use 2, 3, 5 or 7", fields[1]);
    }
    parsed.irq_line = static_cast<std::uint8_t>(*line);
  }
  if (fields.size() > 2) {
    const auto dma = ParseNumber(fields[2], 10);
    if (!dma || *dma != 1) return fmt::format("--sb: DMA channel \"{}\": only channel 1 is modelled", fields[2]);
    parsed.dma_channel = 1;
  }
  if (fields.size() > 3) {
    const auto version = ParseVersion(fields[3]);
    if (!version) {
      return fmt::format("--sb: \"{}\" is not a DSP version; write major.minor with two digits, e.g. 3.02 or 2.01",
                         fields[3]);
    }
    parsed.version = *version;
  }
  settings = parsed;
  return {};
}

std::string ParseSoundBlasterFaults(std::string_view text, SoundBlasterFaults& faults) {
  SoundBlasterFaults parsed = faults;
  const std::string list = Lower(Trim(text));
  // Items apply from left to right, so "busy,none" clears everything while "none,busy" leaves only
  // busy; an empty item, such as empty text or a trailing comma, is refused.
  for (std::string_view item : Split(list, ',')) {
    if (item == "busy") parsed.dsp_stuck_busy = true;
    else if (item == "noirq") parsed.line_not_wired = true;
    else if (item == "late-reset") parsed.late_reset = true;
    else if (item == "none") parsed = SoundBlasterFaults{};
    else return fmt::format("--sb-fault: \"{}\" is not a fault; use busy, noirq, late-reset or none", item);
  }
  faults = parsed;
  return {};
}

std::string ParseXmsOption(std::string_view text, pc::XmsSettings& settings) {
  const std::string value = Lower(Trim(text));
  if (value == "on") settings.present = true;
  else if (value == "off") settings.present = false;
  else return fmt::format("--xms: \"{}\": use on or off", text);
  return {};
}

std::string ParseUmbSize(std::string_view text, pc::XmsSettings& settings) {
  const auto bytes = ParseByteSize(text);
  if (!bytes) return fmt::format("--umb: \"{}\" is not a size (e.g. 64K, 0 or 131072)", text);
  if (*bytes > pc::XmsDriver::kMaxUmbBytes) {
    return fmt::format("--umb: {} bytes do not fit between C000h and EFFFh (at most 192K)", *bytes);
  }
  // 0 passes both checks; "64K" is 65536, a whole number of paragraphs.
  if (*bytes % 16 != 0) return fmt::format("--umb: {} bytes is not a whole number of 16-byte paragraphs", *bytes);
  settings.umb_bytes = *bytes;
  return {};
}

std::string ParseHeapSize(std::string_view text, std::uint32_t& heap_bytes) {
  const auto bytes = ParseByteSize(text);
  if (!bytes) return fmt::format("--heap: \"{}\" is not a size (e.g. 200K, 550K or 563200)", text);
  // kMaxHeapBytes is the upper bound, and zero is refused separately.
  if (*bytes == 0 || *bytes > kMaxHeapBytes) {
    return fmt::format("--heap: {} bytes: the heap takes 1 byte to 576K of conventional memory", *bytes);
  }
  heap_bytes = *bytes;
  return {};
}

}  // namespace moonpost::host
