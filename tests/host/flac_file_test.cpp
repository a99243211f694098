// FlacFile: 8-bit sound in, a FLAC file out that decodes to the same bytes, with its title.
#include "host/flac_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/flac_decode.h"

namespace moonpost::host {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Sound(std::size_t bytes) {
  std::vector<std::uint8_t> s(bytes);
  for (std::size_t i = 0; i < bytes; ++i) s[i] = static_cast<std::uint8_t>((i * 37 + i / 300) % 256);
  return s;
}

fs::path TempName(const char* name) { return fs::temp_directory_path() / (std::to_string(::getpid()) + name); }

// Stereo bytes arrive in pieces of odd sizes, so frames are split between calls.
TEST(FlacFile, StereoInOddPiecesDecodesToTheSameBytesWithItsTitle) {
  const fs::path path = TempName("-odd.flac");
  const std::vector<std::uint8_t> sound = Sound(20001 * 2);
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  FlacFile flac;
  ASSERT_TRUE(flac.Open(f));
  ASSERT_TRUE(flac.Begin(WavFormat{2, 16667}, sound.size(), "carrier detect"));
  for (std::size_t at = 0; at < sound.size();) {
    const std::size_t n = std::min<std::size_t>(at % 2 ? 999 : 4097, sound.size() - at);
    ASSERT_TRUE(flac.Append(std::span(sound).subspan(at, n)));
    at += n;
  }
  ASSERT_TRUE(flac.Finish()) << flac.error();
  std::fclose(f);
  const testing::DecodedFlac d = testing::DecodeFlac(path);
  fs::remove(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.channels, 2u);
  EXPECT_EQ(d.rate, 16667u);
  EXPECT_EQ(d.bits, 8u);
  EXPECT_EQ(d.title, "carrier detect");
  EXPECT_EQ(d.total_frames, 20001u);
  EXPECT_TRUE(d.bytes == sound);
}

// A pipe cannot seek: the stream information written first must already hold the length.
TEST(FlacFile, APipeGetsTheLengthItWasToldAhead) {
  const fs::path path = TempName("-pipe.flac");
  const std::vector<std::uint8_t> sound = Sound(12345);
  std::FILE* pipe = ::popen(("cat > '" + path.string() + "'").c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  FlacFile flac;
  ASSERT_TRUE(flac.Open(pipe));
  ASSERT_TRUE(flac.Begin(WavFormat{1, 16949}, sound.size(), ""));
  ASSERT_TRUE(flac.Append(sound));
  ASSERT_TRUE(flac.Finish()) << flac.error();
  ASSERT_EQ(::pclose(pipe), 0);
  const testing::DecodedFlac d = testing::DecodeFlac(path);
  fs::remove(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.total_frames, 12345u);
  EXPECT_EQ(d.title, "");
  EXPECT_TRUE(d.bytes == sound);
}

TEST(FlacFile, AFullDiskIsAnErrorNotASuccess) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  FlacFile flac;
  ASSERT_TRUE(flac.Open(full));
  const std::vector<std::uint8_t> sound = Sound(200000);
  bool ok = flac.Begin(WavFormat{1, 16949}, sound.size(), "t") && flac.Append(sound) && flac.Finish();
  std::fclose(full);
  EXPECT_FALSE(ok);
  EXPECT_EQ(flac.error(), "cannot write it: No space left on device");
}

}  // namespace
}  // namespace moonpost::host
