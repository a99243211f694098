// What modplay's tests share: a temporary folder, running modplay in-process with its output
// captured, and reading back the WAV files it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mod_builder.h"
#include "modplay/app.h"

namespace moonpost::modplay::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "modplay-test.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct AppRun {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string Slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  std::fclose(f);
  return s;
}

// Runs modplay with these arguments (without the program name).
inline AppRun RunApp(std::vector<std::string> args) {
  args.insert(args.begin(), "modplay");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  AppRun r;
  r.code = RunModplay(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

struct Wav {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<std::uint8_t> data;
};

inline Wav ReadWav(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> b = ReadFile(path);
  Wav w;
  if (b.size() < 44) return w;
  auto u16 = [&b](std::size_t i) { return static_cast<std::uint16_t>(b[i] | b[i + 1] << 8); };
  auto u32 = [&u16](std::size_t i) { return static_cast<std::uint32_t>(u16(i) | u16(i + 2) << 16); };
  w.channels = u16(22);
  w.rate = u32(24);
  w.bits = u16(34);
  const std::uint32_t size = u32(40);
  w.data.assign(b.begin() + 44, b.begin() + 44 + std::min<std::size_t>(size, b.size() - 44));
  return w;
}

}  // namespace moonpost::modplay::testing

#include <functional>
#include <optional>

#include "modplay/mod_run.h"

namespace moonpost::modplay::testing {

// A front end that keeps every byte of the song, as its chunks came.
class Capture final : public machine::AudioSink {
 public:
  void OnAudio(const machine::AudioChunk& chunk) override {
    bytes.insert(bytes.end(), chunk.bytes, chunk.bytes + chunk.count);
    format = chunk.format;
  }
  void OnSilence(machine::Cycles) override {}
  std::vector<std::uint8_t> bytes;
  std::optional<machine::AudioFormat> format;
};

struct Captured {
  RunResult result;
  std::vector<std::uint8_t> bytes;
  std::optional<machine::AudioFormat> format;
};

// Runs modplay's run with a front end that keeps every byte and never waits; `turn` (if any)
// is called at a host turn every 1/35 s of virtual time.
inline Captured RunCaptured(const RunSettings& settings, const std::function<void(ModRun&)>& turn = {}) {
  ModRun run(settings);
  Capture capture;
  run.SetListener(&capture);
  machine::Machine& m = run.machine();
  if (turn) m.SetHostTurn(m.profile().hz / kFramesPerSecond, [&run, &turn] { turn(run); });
  Captured c;
  c.result = run.Run();
  m.SetHostTurn(0, nullptr);
  c.bytes = std::move(capture.bytes);
  c.format = capture.format;
  return c;
}

// Settings for a module written as SONG.MOD into `dir`.
inline RunSettings ModuleIn(const std::filesystem::path& dir, Channels channels = Channels::kMono) {
  RunSettings s;
  s.mount = dir;
  s.dos_name = "SONG.MOD";
  s.channels = channels;
  return s;
}

}  // namespace moonpost::modplay::testing
