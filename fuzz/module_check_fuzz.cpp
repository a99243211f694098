// Fuzz target: arbitrary bytes as a file given to modplay, through the checks it runs before the
// player ever sees a file. Beyond the sanitizers' findings it holds the checks to their word:
// the file check and the byte check agree, a refusal always says why, and a file called
// playable has the shape the player's loader will read (a song of 1..128 positions, orders below
// 128, every pattern and sample inside the file but for a warned-of short last sample).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

#include "modplay/module_check.h"

namespace {

namespace fs = std::filesystem;
using moonpost::modplay::CheckResult;
using moonpost::modplay::Verdict;

const fs::path& File() {
  static const fs::path file = [] {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "moonpost-check-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern) / "input.mod";
  }();
  return file;
}

// A broken rule is a finding: it names its line before the fuzzer records the input.
void Require(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "module_check_fuzz.cpp:%d: a rule of the checks does not hold\n", line);
  std::abort();
}

void CheckPlayable(const CheckResult& r, std::size_t size) {
  const auto& h = r.header;
  Require(r.reason.empty());
  Require(h.song_length >= 1 && h.song_length <= 128);
  Require(h.instruments.size() == 15 || h.instruments.size() == 31);
  for (std::uint8_t order : h.orders) Require(order < 128);
  Require(h.pattern_count >= 1 && h.pattern_count <= 128);
  Require(h.pattern_offset + std::uint64_t{h.pattern_count} * moonpost::player::kPatternBytes == h.sample_offset);
  std::uint64_t samples = 0;
  for (const auto& i : h.instruments) samples += i.length_bytes;
  Require(h.sample_offset + samples == h.module_bytes);
  // Only the last sample may be cut short (the last instrument that has one), and then a
  // warning says so.
  std::uint64_t last_sample = 0;
  for (const auto& i : h.instruments) {
    if (i.length_bytes > 0) last_sample = i.length_bytes;
  }
  Require(h.missing_bytes < last_sample || h.missing_bytes == 0);
  Require((h.missing_bytes == 0) == r.warning.empty());
  Require(r.warning.find('\n') == std::string::npos);
  Require(h.present_bytes() <= size);
  Require(h.file_bytes == size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moonpost::modplay;
  const std::span<const std::uint8_t> bytes(data, size);
  const CheckResult from_bytes = CheckModuleBytes(bytes.first(std::min<std::size_t>(size, kHeader31Bytes)), size);
  {
    std::ofstream f(File(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const CheckResult from_file = CheckModuleFile(File());
  Require(from_file.verdict == from_bytes.verdict && from_file.reason == from_bytes.reason &&
          from_file.warning == from_bytes.warning);
  if (from_bytes.verdict == Verdict::kPlayable) {
    CheckPlayable(from_bytes, size);
  } else {
    Require(!from_bytes.reason.empty() && from_bytes.reason.find('\n') == std::string::npos);
  }
  return 0;
}
