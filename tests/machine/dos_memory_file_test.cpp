// A file held in host memory: DOS opens, sizes, seeks and reads it like a file of the mount.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine_rig.h"

namespace moonpost::machine_test {
namespace {

using machine::Dos;

constexpr FarPtr kBuffer{0x3000, 0x0000};

std::string ReadAll(Machine& m, std::uint16_t handle, std::uint16_t count) {
  const std::uint16_t got = m.dos().Read(handle, kBuffer, count);
  const std::uint8_t* p = m.memory().At(kBuffer.Linear(), got);
  return std::string(reinterpret_cast<const char*>(p), got);
}

TEST(DosMemoryFile, ReadsLikeAFileOfTheMountAndComesFirst) {
  Rig rig;
  rig.dir.Write("drive/song.mod", "on the disk");
  const std::string text = "0123456789";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  rig.m.dos().SetMemoryFile("SONG.MOD", bytes);
  const auto h = rig.m.dos().Open("song.mod", Dos::OpenMode::kReadWrite);
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, Dos::kFirstFileHandle);
  EXPECT_EQ(rig.m.dos().FileSize(*h), 10u);
  EXPECT_EQ(ReadAll(rig.m, *h, 4), "0123");
  EXPECT_TRUE(rig.m.dos().Seek(*h, 7));
  EXPECT_EQ(ReadAll(rig.m, *h, 16), "789") << "a short read at the end";
  rig.m.dos().Close(*h);

  const auto other = rig.m.dos().Open("other.mod", Dos::OpenMode::kRead);
  EXPECT_FALSE(other) << "other names still go to the mount";
  rig.m.dos().SetMemoryFile("", {});
  const auto disk = rig.m.dos().Open("song.mod", Dos::OpenMode::kRead);
  ASSERT_TRUE(disk);
  EXPECT_EQ(ReadAll(rig.m, *disk, 32), "on the disk");
}

TEST(DosMemoryFile, AnEmptyFileHasSizeZero) {
  Rig rig;
  rig.m.dos().SetMemoryFile("EMPTY.MOD", {});
  const auto h = rig.m.dos().Open("EMPTY.MOD", Dos::OpenMode::kRead);
  ASSERT_TRUE(h);
  EXPECT_EQ(rig.m.dos().FileSize(*h), 0u);
  EXPECT_EQ(rig.m.dos().Read(*h, kBuffer, 16), 0);
}

}  // namespace
}  // namespace moonpost::machine_test
