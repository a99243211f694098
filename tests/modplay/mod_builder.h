// A small writer of four-channel modules for modplay's tests: a few readable lines per case.
//
//   ModBuilder b;                                  // 31 instruments, "M.K."
//   b.Sample(1, Square(512, 16, 100).Loop(0, 512));
//   b.Order({0, 1});
//   b.Note(0, 0, 1, "C-2", 1).Note(1, 63, 4, 0, 0, 0xB, 0x00);
//   WriteFile(dir / "song.mod", b.Bytes());
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace moonpost::modplay::testing {

struct ModSample {
  std::vector<std::int8_t> data;
  std::uint8_t volume = 64;
  std::uint16_t loop_start_words = 0;
  std::uint16_t loop_words = 0;
  std::string name;

  // Loop over [start, start + length) bytes (both even).
  ModSample& Loop(std::uint32_t start_bytes, std::uint32_t length_bytes) {
    loop_start_words = static_cast<std::uint16_t>(start_bytes / 2);
    loop_words = static_cast<std::uint16_t>(length_bytes / 2);
    return *this;
  }
};

// A square wave: `length` bytes, `half_period` bytes high then low.
inline ModSample Square(std::uint32_t length, std::uint32_t half_period, std::int8_t amplitude) {
  ModSample s;
  for (std::uint32_t i = 0; i < length; ++i)
    s.data.push_back((i / half_period) % 2 ? static_cast<std::int8_t>(-amplitude) : amplitude);
  return s;
}

// ProTracker periods of C-1..B-3 (finetune 0).
inline int Period(std::string_view note) {
  static constexpr std::array<int, 36> kPeriods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  static constexpr std::array<std::string_view, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                             "F#", "G-", "G#", "A-", "A#", "B-"};
  for (std::size_t n = 0; n < kNames.size(); ++n) {
    if (note.substr(0, 2) == kNames[n]) return kPeriods[(note[2] - '1') * 12 + n];
  }
  throw std::invalid_argument("bad note");
}

class ModBuilder {
 public:
  explicit ModBuilder(int instruments = 31) : instruments_(instruments) { samples_.resize(32); }

  ModBuilder& Title(std::string title) { title_ = std::move(title); return *this; }
  ModBuilder& Signature(std::string sig) { signature_ = std::move(sig); return *this; }
  // The song: these patterns at positions 1, 2, ...; the song length becomes their count.
  ModBuilder& Order(std::initializer_list<int> patterns) {
    std::size_t i = 0;
    for (int p : patterns) orders_[i++] = static_cast<std::uint8_t>(p);
    song_length_ = static_cast<std::uint8_t>(patterns.size());
    return *this;
  }
  // An order entry by 0-based index, also past the song length.
  ModBuilder& OrderEntry(std::size_t index, int pattern) { orders_[index] = static_cast<std::uint8_t>(pattern); return *this; }
  ModBuilder& SongLength(int n) { song_length_ = static_cast<std::uint8_t>(n); return *this; }
  ModBuilder& Sample(int number, ModSample s) { samples_[static_cast<std::size_t>(number)] = std::move(s); return *this; }
  // A note; channel 1..4; period 0 = none; `note` like "C-2".
  ModBuilder& Note(int pattern, int row, int channel, int period, int instrument, int effect = 0, int param = 0) {
    Grow(pattern);
    std::uint8_t* n = &patterns_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(row * 16 + (channel - 1) * 4)];
    n[0] = static_cast<std::uint8_t>((instrument & 0x10) | ((period >> 8) & 0x0F));
    n[1] = static_cast<std::uint8_t>(period & 0xFF);
    n[2] = static_cast<std::uint8_t>(((instrument & 0x0F) << 4) | (effect & 0x0F));
    n[3] = static_cast<std::uint8_t>(param);
    return *this;
  }
  ModBuilder& Note(int pattern, int row, int channel, std::string_view note, int instrument, int effect = 0,
                   int param = 0) {
    return Note(pattern, row, channel, Period(note), instrument, effect, param);
  }
  ModBuilder& Effect(int pattern, int row, int channel, int effect, int param) {
    return Note(pattern, row, channel, 0, 0, effect, param);
  }

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out;
    auto put = [&out](std::string_view s, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
    };
    auto put16 = [&out](std::uint32_t v) {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    };
    put(title_, 20);
    for (int i = 1; i <= instruments_; ++i) {
      const ModSample& s = samples_[static_cast<std::size_t>(i)];
      put(s.name, 22);
      put16(static_cast<std::uint32_t>(s.data.size() / 2));
      out.push_back(0);
      out.push_back(s.volume);
      put16(s.loop_start_words);
      put16(s.loop_words);
    }
    out.push_back(song_length_);
    out.push_back(127);
    out.insert(out.end(), orders_.begin(), orders_.end());
    if (instruments_ == 31) put(signature_, 4);
    int highest = 0;
    for (std::uint8_t o : orders_) highest = std::max<int>(highest, o);
    for (int p = 0; p <= highest; ++p) {
      if (static_cast<std::size_t>(p) < patterns_.size()) out.insert(out.end(), patterns_[static_cast<std::size_t>(p)].begin(), patterns_[static_cast<std::size_t>(p)].end());
      else out.insert(out.end(), 1024, 0);
    }
    for (int i = 1; i <= instruments_; ++i) {
      const ModSample& s = samples_[static_cast<std::size_t>(i)];
      for (std::int8_t b : s.data) out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
  }

 private:
  void Grow(int pattern) {
    if (patterns_.size() <= static_cast<std::size_t>(pattern)) patterns_.resize(static_cast<std::size_t>(pattern) + 1);
  }

  int instruments_;
  std::string title_ = "test module";
  std::string signature_ = "M.K.";
  std::array<std::uint8_t, 128> orders_{};
  std::uint8_t song_length_ = 1;
  std::vector<ModSample> samples_;
  std::vector<std::array<std::uint8_t, 1024>> patterns_;
};

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace moonpost::modplay::testing
