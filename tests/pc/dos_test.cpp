// The DOS runtime: files in the mounted folder, the console, the command tail and the time of day.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "machine/machine_rig.h"
#include "pc/dos_reads.h"

namespace moonpost::pc_test {

using namespace machine_test;
namespace {

using pc::Dos;
using pc::DosError;

// Each parameter is a DOS path that must fail to open and report kFileNotFound.
class RefusedPath : public ::testing::TestWithParam<const char*> {};

// No DOS path leaves the mounted folder or names a device; a file beside the mount and one
// inside it are both there to be reached if the guard failed.
TEST_P(RefusedPath, CannotBeOpened) {
  Rig rig;
  rig.dir.Write("secret.txt", "outside the drive");
  rig.dir.Write("drive/file.txt", "inside");
  rig.dir.Write("drive/sub/inner.txt", "inside");
  // Every case fails the same way: escapes and in-mount ".." alike ("sub\\..\\file.txt" would stay
  // inside), drive letters, a leading separator, device names with or without an extension,
  // wildcards, a trailing or doubled separator, an empty name, and a plain missing file.
  const auto handle = rig.pc.dos().Open(GetParam(), Dos::OpenMode::kRead);
  EXPECT_FALSE(handle.has_value());
  EXPECT_EQ(rig.pc.dos().last_error(), DosError::kFileNotFound);
}

INSTANTIATE_TEST_SUITE_P(Dos, RefusedPath,
                         ::testing::Values("..\\secret.txt", "../secret.txt", "sub\\..\\..\\secret.txt",
                                           "sub\\..\\file.txt", "\\file.txt", "/file.txt",
                                           "C:file.txt", "c:\\file.txt", "CON", "nul.txt", "", "fi*e.txt",
                                           "sub\\", "sub\\\\inner.txt", "missing.txt"));

TEST(Dos, AnAbsoluteHostPathIsRefused) {
  Rig rig;
  const auto file = rig.dir.Write("drive/file.txt", "inside");
  // The full host path points at a real file inside the mount, yet it is refused, so only paths
  // relative to the mount are accepted.
  EXPECT_FALSE(rig.pc.dos().Open(file.string(), Dos::OpenMode::kRead));
}

TEST(Dos, ALinkThatCouldLeaveTheMountIsRefused) {
  Rig rig;
  const auto outside = rig.dir.Write("secret.txt", "outside");
  // The link sits inside the mount but points outside it; the open must fail even though the name
  // itself looks harmless.
  std::filesystem::create_symlink(outside, rig.drive() / "link.txt");
  EXPECT_FALSE(rig.pc.dos().Open("link.txt", Dos::OpenMode::kRead));
}

TEST(Dos, NamesAreLookedUpWithoutRegardToCase) {
  Rig rig;
  rig.dir.Write("drive/Moonpost.EXE", "program");
  rig.dir.Write("drive/Data/Level/f.bin", "deep");
  for (const char* name : {"MOONPOST.EXE", "moonpost.exe", "MoonPost.Exe"}) {
    const auto h = rig.pc.dos().Open(name, Dos::OpenMode::kRead);
    ASSERT_TRUE(h) << name;
    EXPECT_EQ(ReadAll(rig.pc, *h, 100), "program");
    rig.pc.dos().Close(*h);
  }
  // Backslash and slash both separate folders, and "." segments are passed over, so all three
  // spellings reach the same file.
  for (const char* name : {"DATA\\LEVEL\\F.BIN", "data/level/f.bin", ".\\Data\\.\\level\\F.bin"}) {
    const auto h = rig.pc.dos().Open(name, Dos::OpenMode::kRead);
    ASSERT_TRUE(h) << name;
    EXPECT_EQ(ReadAll(rig.pc, *h, 100), "deep");
  }
}

// Both spellings exist on a case-sensitive host, and each must open its own file rather than the
// first one found by the case-blind match.
TEST(Dos, WhereNamesDifferOnlyInCaseTheExactSpellingWins) {
  Rig rig;
  rig.dir.Write("drive/NOTE.TXT", "upper");
  rig.dir.Write("drive/note.txt", "lower");
  const auto upper = rig.pc.dos().Open("NOTE.TXT", Dos::OpenMode::kRead);
  const auto lower = rig.pc.dos().Open("note.txt", Dos::OpenMode::kRead);
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(ReadAll(rig.pc, *upper, 10), "upper");
  EXPECT_EQ(ReadAll(rig.pc, *lower, 10), "lower");
}

// The machine runs as root in CI, where the host would let anyone write; the runtime looks at
// the file's permission bits, as DOS looks at its read-only attribute.
TEST(Dos, AReadOnlyFileRefusesReadWriteOpenButOpensForReading) {
  Rig rig;
  const auto file = rig.dir.Write("drive/moonpost.exe", "bytes");
  // Only the mode bits are changed. A root process could still write the file, so the refusal
  // below must come from the runtime checking those bits.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_FALSE(rig.pc.dos().Open("moonpost.exe", Dos::OpenMode::kReadWrite));
  EXPECT_EQ(rig.pc.dos().last_error(), DosError::kAccessDenied);
  const auto h = rig.pc.dos().Open("moonpost.exe", Dos::OpenMode::kRead);
  ASSERT_TRUE(h);
  EXPECT_EQ(ReadAll(rig.pc, *h, 5), "bytes");
}

TEST(Dos, AWritableFileOpensForReadingAndWriting) {
  Rig rig;
  rig.dir.Write("drive/data.bin", "x");
  EXPECT_TRUE(rig.pc.dos().Open("data.bin", Dos::OpenMode::kReadWrite));
}

TEST(Dos, AFolderIsNotAFile) {
  Rig rig;
  rig.dir.Write("drive/sub/inner.txt", "inside");
  EXPECT_FALSE(rig.pc.dos().Open("sub", Dos::OpenMode::kRead));
  // A folder gives kAccessDenied, not the kFileNotFound of the refused paths.
  EXPECT_EQ(rig.pc.dos().last_error(), DosError::kAccessDenied);
}

TEST(Dos, ReadsSizeSeekAndAShortReadAtTheEnd) {
  Rig rig;
  rig.dir.Write("drive/digits.txt", "0123456789");
  const auto h = rig.pc.dos().Open("digits.txt", Dos::OpenMode::kRead);
  ASSERT_TRUE(h);
  EXPECT_EQ(rig.pc.dos().FileSize(*h), 10u);
  EXPECT_EQ(ReadAll(rig.pc, *h, 4), "0123");
  EXPECT_EQ(rig.pc.dos().FileSize(*h), 10u) << "sizing does not move the file position";
  // Filling the buffer with 0xAA first makes any byte the short read did not touch visible. From
  // position 4, the read of 16 brings only bytes 4 to 9, so six bytes land at buffer offsets 0 to
  // 5, and offset 6 keeps its 0xAA.
  rig.m.memory().Fill(kBuffer.Linear(), 16, 0xAA);
  EXPECT_EQ(rig.pc.dos().Read(*h, kBuffer, 16), 6) << "fewer bytes than asked at the end";
  EXPECT_EQ(rig.m.memory().Read8(kBuffer.Linear() + 5), '9');
  EXPECT_EQ(rig.m.memory().Read8(kBuffer.Linear() + 6), 0xAA) << "nothing past what was read";
  // At the end of the file, a further read returns 0 bytes and is not an error.
  EXPECT_EQ(rig.pc.dos().Read(*h, kBuffer, 16), 0);
  EXPECT_TRUE(rig.pc.dos().Seek(*h, 7));
  EXPECT_EQ(ReadAll(rig.pc, *h, 16), "789");
  rig.pc.dos().Close(*h);
  // Once closed, the handle is invalid: a read returns 0 and sets kInvalidHandle.
  EXPECT_EQ(rig.pc.dos().Read(*h, kBuffer, 16), 0);
  EXPECT_EQ(rig.pc.dos().last_error(), DosError::kInvalidHandle);
}

// Handles begin at 5, as DOS keeps 0 to 4 for its standard devices. The lowest free number is
// given out first, so closing 5 lets the next open take it back. Opening b.txt twice gives two
// handles with their own positions, so each still reads "b".
TEST(Dos, HandlesStartAt5AndAClosedOneIsGivenOutAgain) {
  Rig rig;
  rig.dir.Write("drive/a.txt", "a");
  rig.dir.Write("drive/b.txt", "b");
  const auto a = rig.pc.dos().Open("a.txt", Dos::OpenMode::kRead);
  const auto b = rig.pc.dos().Open("b.txt", Dos::OpenMode::kRead);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, 5);
  EXPECT_EQ(*b, 6);
  rig.pc.dos().Close(*a);
  const auto again = rig.pc.dos().Open("b.txt", Dos::OpenMode::kRead);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 5);
  EXPECT_EQ(ReadAll(rig.pc, *again, 1), "b");
  EXPECT_EQ(ReadAll(rig.pc, *b, 1), "b");
}

TEST(Dos, ConsoleBytesGoToTheSinkAndAreKept) {
  Rig rig;
  std::string sunk;
  rig.pc.dos().SetConsoleSink([&](std::string_view bytes) { sunk.append(bytes); });
  // Bytes go to the sink unchanged, still in CP437. WriteLine adds "\r\n", and console() keeps
  // everything written so far.
  rig.pc.dos().Write("\xC9\xCD\xBB");
  rig.pc.dos().WriteLine(" ok");
  EXPECT_EQ(sunk, "\xC9\xCD\xBB ok\r\n");
  EXPECT_EQ(rig.pc.dos().console(), sunk);
  // The conversion maps bytes above 0x7F to their Unicode characters and leaves the ASCII space
  // and letter as they are.
  EXPECT_EQ(pc::Cp437ToUtf8("\xC9\xCD\xBB a\x81"), "\u2554\u2550\u2557 a\u00FC");
}

TEST(Dos, TheCommandTailIsWhatFollowsTheProgramName) {
  PcSettings s = RigSettings({}, kNoon);
  // The tail is returned exactly as set, including its leading space.
  s.command_tail = " /no";
  Rig rig(s);
  EXPECT_EQ(rig.pc.dos().CommandTail(), " /no");
}

TEST(DosTime, StartsAtTheBootTime) {
  // The rig takes its boot time as seconds since midnight, here 45296 for 12:34:56.
  Rig rig(12 * 3600 + 34 * 60 + 56);
  const pc::DosTime t = rig.pc.dos().Time();
  EXPECT_EQ(t.hours, 12);
  EXPECT_EQ(t.minutes, 34);
  EXPECT_EQ(t.seconds, 56);
  // The time comes from ticks at about 18.2 a second, so it need not fall on a whole second; only
  // a small remainder is allowed.
  EXPECT_LT(t.hundredths, 10);
}

TEST(DosTime, DerivesFromTheTicksSoAFastTimerMakesItRunFast) {
  Rig rig(12 * 3600 + 34 * 60 + 56);
  // A divisor of 1491 on the 1193182 Hz timer gives about 800 ticks a second. Read as 18.2 Hz
  // ticks, those 800 ticks make 43.94 seconds, which brings 12:34:56 to 12:35:39.94.
  SetTimerDivisor(rig.m, 1491);
  AdvanceSeconds(rig.m, 1.0);  // 800 ticks: 43.94 seconds of a normal 18.2 Hz clock
  const pc::DosTime t = rig.pc.dos().Time();
  EXPECT_EQ(t.hours, 12);
  EXPECT_EQ(t.minutes, 35);
  EXPECT_EQ(t.seconds, 39);
  EXPECT_GT(t.hundredths, 90);
}

TEST(DosTime, MidnightComesRoundToZero) {
  Rig rig(23 * 3600 + 59 * 60 + 59);
  // A divisor of 0 counts as 65536 on this timer, which is the normal 18.2 Hz rate. Starting 1.5 s
  // before midnight, the tick count passes kTicksPerDay and wraps round to 0:00:00.
  SetTimerDivisor(rig.m, 0);
  AdvanceSeconds(rig.m, 1.5);
  const pc::DosTime t = rig.pc.dos().Time();
  EXPECT_EQ(t.hours, 0);
  EXPECT_EQ(t.minutes, 0);
  EXPECT_EQ(t.seconds, 0);
  // The rollover also sets the BIOS midnight flag to 1.
  EXPECT_EQ(rig.m.memory().Read8(pc::Bios::kMidnightFlagAddress), 1);
}

}  // namespace
}  // namespace moonpost::pc_test
