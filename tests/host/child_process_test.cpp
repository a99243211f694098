// Programs we start (ffmpeg) get their arguments as they are, no shell in between, and start
// free of our blocked signals, in a process group of their own.
#include "host/system/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/system/signals.h"

namespace moonpost::host {
namespace {

TEST(ChildProcess, ArgumentsArriveAsTheyAreWithNoShellInBetween) {
  // Names a shell would read as a command, a quote's end, a split or a glob.
  for (const std::string name : {"it's.mp4", "$(touch pwned).mp4", "a b;c.mp4", "`x`*.mkv", "-x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunToEnd("/usr/bin/test", {"x" + name, "=", "x" + name}, nullptr), 0);
    EXPECT_EQ(RunToEnd("/usr/bin/test", {"x" + name, "=", "y" + name}, nullptr), 1);
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ChildProcess, ItsInputIsThePipeWeWrite) {
  ChildProcess child("/bin/sh", {"-c", "read line && [ \"$line\" = 'frames 1 2' ]"}, ChildProcess::Input::kPipe);
  ASSERT_TRUE(child.running()) << child.error();
  ASSERT_NE(child.input(), nullptr);
  std::fputs("frames 1 2\n", child.input());
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(child.Wait(), 0);  // asked again, the same answer
}

TEST(ChildProcess, StartsWithNoSignalBlockedAndItsOwnProcessGroup) {
  EndingSignals ours;  // TERM and INT blocked here, as in a run
  // A TERM the child sends itself ends it (128 + 15) instead of waiting blocked.
  EXPECT_EQ(RunToEnd("/bin/sh", {"-c", "kill -TERM $$; exit 0"}, nullptr), 128 + 15);
  // Its process group is its own: a Ctrl-C at our terminal is ours to handle.
  EXPECT_EQ(RunToEnd("/bin/sh", {"-c", "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ]"}, nullptr), 0);
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy) {
  std::string error;
  EXPECT_EQ(RunToEnd("/nonexistent/ffmpeg", {"-version"}, &error), -1);
  EXPECT_EQ(error, std::strerror(ENOENT));
  ChildProcess child("/nonexistent/ffmpeg", {}, ChildProcess::Input::kPipe);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(child.input(), nullptr);
  EXPECT_EQ(child.Wait(), -1);
}

}  // namespace
}  // namespace moonpost::host
