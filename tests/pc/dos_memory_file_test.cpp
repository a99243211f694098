// A file held in host memory: DOS opens, sizes, seeks and reads it like a file of the mount.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine_rig.h"
#include "pc/dos_reads.h"

namespace moonpost::pc_test {

using namespace machine_test;
namespace {

using pc::Dos;

TEST(DosMemoryFile, ReadsLikeAFileOfTheMountAndComesFirst) {
  Rig rig;
  rig.dir.Write("drive/song.mod", "on the disk");
  const std::string text = "0123456789";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The file is registered under an upper-case name but opened as "song.mod", so the memory file
  // is matched without regard to case. It is also found ahead of the disk file of the same name,
  // and it takes the first handle, as a disk file would.
  rig.pc.dos().SetMemoryFile("SONG.MOD", bytes);
  const auto h = rig.pc.dos().Open("song.mod", Dos::OpenMode::kReadWrite);
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, Dos::kFirstFileHandle);
  EXPECT_EQ(rig.pc.dos().FileSize(*h), 10u);
  EXPECT_EQ(ReadAll(rig.pc, *h, 4), "0123");
  EXPECT_TRUE(rig.pc.dos().Seek(*h, 7));
  EXPECT_EQ(ReadAll(rig.pc, *h, 16), "789") << "a short read at the end";
  rig.pc.dos().Close(*h);

  const auto other = rig.pc.dos().Open("other.mod", Dos::OpenMode::kRead);
  EXPECT_FALSE(other) << "other names still go to the mount";
  // An empty name with no bytes clears the memory file, so the same name reaches the copy on the
  // disk again.
  rig.pc.dos().SetMemoryFile("", {});
  const auto disk = rig.pc.dos().Open("song.mod", Dos::OpenMode::kRead);
  ASSERT_TRUE(disk);
  EXPECT_EQ(ReadAll(rig.pc, *disk, 32), "on the disk");
}

TEST(DosMemoryFile, AnEmptyFileHasSizeZero) {
  Rig rig;
  // An empty byte vector still makes a file: it opens, sizes to zero, and a read gives 0 bytes
  // rather than failing.
  rig.pc.dos().SetMemoryFile("EMPTY.MOD", {});
  const auto h = rig.pc.dos().Open("EMPTY.MOD", Dos::OpenMode::kRead);
  ASSERT_TRUE(h);
  EXPECT_EQ(rig.pc.dos().FileSize(*h), 0u);
  EXPECT_EQ(rig.pc.dos().Read(*h, kBuffer, 16), 0);
}

}  // namespace
}  // namespace moonpost::pc_test
