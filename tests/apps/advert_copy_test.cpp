/*
 * Tests the advert copy. A check decides from a file descriptor alone whether output goes nowhere:
 * a socket, /dev/null or a closed descriptor do, while a file or a pipe does not. A path for the
 * saved copy is chosen from an XDG_STATE_HOME value, a home folder and an optional program name.
 * The AdvertCopy object passes each write on to its wrapped stream at once, keeps the same text,
 * and later saves it to a target, making missing folders and leaving no dot-named file behind.
 */
#include "apps/advert_copy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "support/child_process.h"

namespace moonpost::apps {
namespace {

namespace fs = std::filesystem;
using moonpost::testing::ScratchFolder;
using moonpost::testing::SlurpFile;

TEST(AdvertCopy, OnlyAnOutputNobodyReadsGetsACopy) {
  ScratchFolder dir;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int socket_fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socket_fds), 0);
  const int file = ::open((dir.path() / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  const int null = ::open("/dev/null", O_WRONLY);
  // dup then close yields a descriptor number that was just valid but now refers to no open file.
  const int closed = ::dup(null);
  ::close(closed);
  const std::pair<int, bool> cases[] = {
      {file, false}, {pipe_fds[1], false},           // where the user put it
      {socket_fds[0], true}, {null, true}, {closed, true},  // the journal, nowhere, no file at all
  };
  // The descriptor is streamed into the failure message so a failing case can be told apart.
  for (const auto& [fd, nowhere] : cases) EXPECT_EQ(OutputGoesNowhere(fd), nowhere) << "fd " << fd;
  for (int fd : {pipe_fds[0], pipe_fds[1], socket_fds[0], socket_fds[1], file, null}) ::close(fd);
}

TEST(AdvertCopy, TheCopyGoesToTheUsersStateFolder) {
  EXPECT_EQ(AdvertCopyPath("/s", "/home/u"), fs::path("/s/moonpost/advert.txt"));
  EXPECT_EQ(AdvertCopyPath(nullptr, "/home/u"), fs::path("/home/u/.local/state/moonpost/advert.txt"));
  // An empty or relative XDG_STATE_HOME is ignored, as if unset.
  EXPECT_EQ(AdvertCopyPath("", "/home/u"), fs::path("/home/u/.local/state/moonpost/advert.txt"));
  EXPECT_EQ(AdvertCopyPath("state", "/home/u"), fs::path("/home/u/.local/state/moonpost/advert.txt"));
  // Without a state folder and without a home there is nothing to build a path from, so no path is
  // given.
  EXPECT_EQ(AdvertCopyPath(nullptr, nullptr), std::nullopt);
  // A relative home is refused like a missing one rather than being resolved against the working
  // folder.
  EXPECT_EQ(AdvertCopyPath(nullptr, "relative"), std::nullopt);
  // An advert's program keeps its own, beside Moonpost's.
  EXPECT_EQ(AdvertCopyPath("/s", "/home/u", "owlbbs"), fs::path("/s/owlbbs/advert.txt"));
}

TEST(AdvertCopy, PassesEveryByteOnAndSavesTheSameTextMakingTheFolders) {
  ScratchFolder dir;
  std::FILE* out = std::fopen((dir.path() / "stdout.txt").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const fs::path target = dir.path() / "state" / "moonpost" / "advert.txt";
  {
    AdvertCopy copy(out);
    std::fputs("playing at 17000z\n", copy.stream());
    // Passed on at once, not when the program ends: a log shows the show as it runs.
    EXPECT_EQ(SlurpFile(dir.path() / "stdout.txt"), "playing at 17000z\n");
    std::fprintf(copy.stream(), "\xe2\x95\x94 Call %s \xe2\x95\x97\n", "Moonpost");
    std::string error;
    // Save runs before the copy is destroyed; none of the folders under state exist yet, so it
    // must create them.
    ASSERT_TRUE(copy.Save(target, error)) << error;
  }
  std::fclose(out);
  const std::string text = "playing at 17000z\n\xe2\x95\x94 Call Moonpost \xe2\x95\x97\n";
  EXPECT_EQ(SlurpFile(dir.path() / "stdout.txt"), text);
  EXPECT_EQ(SlurpFile(target), text);
  // An empty list means no dot-named temporary was left beside the saved file.
  EXPECT_EQ(moonpost::testing::NamesStartingWith(target.parent_path(), "."), std::vector<std::string>{});
}

TEST(AdvertCopy, AFolderInTheWayIsReportedAndNothingIsLost) {
  ScratchFolder dir;
  const fs::path target = dir.path() / "advert.txt";
  // A directory with content sits where the file should go, so Save has to fail without removing
  // it.
  fs::create_directories(target / "keep");
  AdvertCopy copy(stdout);
  std::string error;
  EXPECT_FALSE(copy.Save(target, error));
  // The error message must name the target so the user can find what is in the way.
  EXPECT_NE(error.find(target.string()), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(target / "keep"));
}

}  // namespace
}  // namespace moonpost::apps
