// The mounted folder holds: no link on the way, no special file, and no race between a check and
// an open lets a DOS path reach anything outside it or wait on it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "pc/dos_path.h"
#include "machine/machine_rig.h"
#include "pc/dos_reads.h"

namespace moonpost::pc_test {

using namespace machine_test;
namespace {

namespace fs = std::filesystem;
using pc::Dos;
using pc::DosError;

// What `dos_path` reads when it opens (nothing when it does not).
std::optional<std::string> OpenAndRead(pc::Pc& m, const char* dos_path) {
  const auto h = m.dos().Open(dos_path, Dos::OpenMode::kRead);
  if (!h) return std::nullopt;
  std::string text = ReadAll(m, *h, 64);
  m.dos().Close(*h);
  return text;
}

struct SpecialCase {
  const char* name;
  std::function<void(Rig& rig)> make;  // puts the entry in the drive
  const char* dos_path;
  DosError error;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

void Must(int result, const char* what) {
  if (result != 0) FAIL() << what << ": " << std::strerror(errno);
}

const SpecialCase kSpecial[] = {
    {"AFolderLinkOnTheWay",
     [](Rig& rig) {
       rig.dir.Write("outside/secret.txt", "outside");
       fs::create_directory_symlink(rig.dir.path() / "outside", rig.drive() / "sub");
     },
     "SUB\\SECRET.TXT", DosError::kFileNotFound},
    {"AFolderLinkInsideTheMountToo",
     [](Rig& rig) {
       rig.dir.Write("drive/real/inner.txt", "inside");
       fs::create_directory_symlink("real", rig.drive() / "alias");
     },
     "ALIAS\\INNER.TXT", DosError::kFileNotFound},
    {"AFileLink",
     [](Rig& rig) { fs::create_symlink(rig.dir.Write("secret.txt", "outside"), rig.drive() / "link.txt"); },
     "LINK.TXT", DosError::kFileNotFound},
    // Opening a FIFO for reading waits for a writer: the open must not hang the machine.
    {"AFifo", [](Rig& rig) { Must(::mkfifo((rig.drive() / "pipe").c_str(), 0600), "mkfifo"); }, "PIPE",
     DosError::kAccessDenied},
    // A device like /dev/zero: reading it would never end. Making one needs CAP_MKNOD (root).
    {"ADevice",
     [](Rig& rig) {
       if (::mknod((rig.drive() / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
         FAIL() << "cannot make a device node for this case (mknod needs root / CAP_MKNOD): " << std::strerror(errno);
       }
     },
     "ZERO", DosError::kAccessDenied},
};

class MountSpecialFile : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(MountSpecialFile, IsNotOpened) {
  const SpecialCase& c = GetParam();
  Rig rig;
  c.make(rig);
  if (HasFatalFailure()) return;
  EXPECT_EQ(OpenAndRead(rig.pc, c.dos_path), std::nullopt);
  EXPECT_EQ(rig.pc.dos().last_error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Dos, MountSpecialFile, ::testing::ValuesIn(kSpecial),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread swaps an entry of the drive between the real thing and a link to the outside, as
// fast as it can, while the machine opens it again and again: whatever the timing, the outside
// is never read. Both outcomes (the inside read, the link refused) must be seen, or the race was
// not run.
struct RaceCase {
  const char* name;
  const char* entry;     // the drive's entry that is swapped
  bool folder;           // a folder (the link is a component on the way) or the file itself
  const char* dos_path;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

const RaceCase kRaces[] = {
    {"FileSwappedForALink", "file.bin", false, "FILE.BIN"},
    {"FolderSwappedForALink", "sub", true, "SUB\\FILE.BIN"},
};

class MountRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(MountRace, NeverReadsTheOutside) {
  const RaceCase& c = GetParam();
  constexpr int kOpens = 10'000;
  Rig rig;
  const fs::path outside = rig.dir.path() / "outside";
  rig.dir.Write("outside/file.bin", "outside");
  const fs::path entry = rig.drive() / c.entry;
  if (c.folder) {
    rig.dir.Write(std::string("drive/") + c.entry + "/file.bin", "inside");
  } else {
    rig.dir.Write(std::string("drive/") + c.entry, "inside");
  }
  const fs::path link = rig.dir.path() / "link";  // beside the drive, on the same file system
  fs::create_symlink(c.folder ? outside : outside / "file.bin", link);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Each exchange is atomic: the entry is always there, now the real one, now the link.
    while (!stop.load()) ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, entry.c_str(), RENAME_EXCHANGE);
  });
  int inside = 0, refused = 0, outside_read = 0;
  for (int i = 0; i < kOpens; ++i) {
    const std::optional<std::string> got = OpenAndRead(rig.pc, c.dos_path);
    if (!got) ++refused;
    else if (*got == "inside") ++inside;
    else if (*got == "outside") ++outside_read;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside_read, 0) << "the outside file was read through a link swapped in";
  EXPECT_GT(inside, 0) << "the race never showed the real entry";
  EXPECT_GT(refused, 0) << "the race never showed the link";
}

INSTANTIATE_TEST_SUITE_P(Dos, MountRace, ::testing::ValuesIn(kRaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The race made certain: the entry is swapped for a link to the outside at the worst moment,
// after it was looked up and checked, just before it is opened.
TEST_P(MountRace, ALinkSwappedInJustBeforeTheOpenIsNotFollowed) {
  const RaceCase& c = GetParam();
  Rig rig;
  const fs::path outside = rig.dir.path() / "outside";
  rig.dir.Write("outside/file.bin", "outside");
  rig.dir.Write(c.folder ? std::string("drive/") + c.entry + "/file.bin" : std::string("drive/") + c.entry, "inside");
  const fs::path link = rig.dir.path() / "link";
  fs::create_symlink(c.folder ? outside : outside / "file.bin", link);
  bool swapped = false;
  const pc::MountOpen opened =
      pc::OpenInMount(rig.drive(), c.dos_path, false, [&](const std::string& name) {
        if (name != c.entry || swapped) return;
        swapped = ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, (rig.drive() / c.entry).c_str(), RENAME_EXCHANGE) == 0;
      });
  ASSERT_TRUE(swapped) << std::strerror(errno);
  EXPECT_EQ(opened.result, pc::MountOpen::Result::kNotFound);
  if (opened.fd >= 0) {
    char buffer[16] = {};
    EXPECT_GT(::read(opened.fd, buffer, sizeof buffer - 1), 0);
    EXPECT_STRNE(buffer, "outside");
    ::close(opened.fd);
  }
}

// The mounted folder is held by one descriptor for the whole run: the folder itself renamed and
// another put in its place, or a link to the outside put there, mid-run, changes nothing; the
// program goes on reading the folder it was given.
struct SwapCase {
  const char* name;
  std::function<void(Rig& rig)> replace;  // puts something else where the drive was
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

const SwapCase kSwaps[] = {
    {"AnotherFolder",
     [](Rig& rig) {
       fs::rename(rig.drive(), rig.dir.path() / "held");
       rig.dir.Write("drive/file.bin", "another");
     }},
    {"ALinkToTheOutside",
     [](Rig& rig) {
       fs::rename(rig.drive(), rig.dir.path() / "held");
       rig.dir.Write("outside/file.bin", "outside");
       fs::create_directory_symlink(rig.dir.path() / "outside", rig.drive());
     }},
};

class MountSwapped : public ::testing::TestWithParam<SwapCase> {};

TEST_P(MountSwapped, TheHeldFolderIsStillTheOneRead) {
  Rig rig;
  rig.dir.Write("drive/file.bin", "inside");
  ASSERT_EQ(OpenAndRead(rig.pc, "FILE.BIN"), "inside");
  GetParam().replace(rig);
  EXPECT_EQ(OpenAndRead(rig.pc, "FILE.BIN"), "inside");
  EXPECT_EQ(rig.pc.dos().Resolve("FILE.BIN"), rig.drive() / "file.bin");  // named as mounted
}

INSTANTIATE_TEST_SUITE_P(Dos, MountSwapped, ::testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace moonpost::pc_test
