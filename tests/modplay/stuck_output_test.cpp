// An output that makes modplay wait (a FIFO nobody opens, a pipe nobody reads) does not make it
// deaf: an ending signal ends the run at once, as the signal's exit code, with nothing left.
// Each case waits only until the program is seen to be waiting (signals blocked, or the pipe
// full), never for a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>

#include "modplay/exit_codes.h"
#include "modplay_fixture.h"
#include "support/child_process.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;
using moonpost::testing::Child;
using moonpost::testing::NamesStartingWith;

const std::string kSong = std::string(MOONPOST_SOURCE_DIR) + "/assets/music/moonpost.mod";

struct StuckCase {
  const char* name;
  // The shell command ($M is modplay, $SONG a module); `ready` says when it waits.
  const char* script;
  bool stalled_pipe;  // the command writes into "stall", a FIFO the test holds and never reads
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

const StuckCase kStuckCases[] = {
    {"FifoWithoutAReader", "mkfifo pipe && exec \"$M\" \"$SONG\" -o pipe", false},
    {"StandardOutputNobodyReads", "exec \"$M\" \"$SONG\" -o - > stall", true},
    {"FifoNobodyReads", "exec \"$M\" \"$SONG\" -o stall", true},
    {"InfoOnManyFilesIntoAStalledPipe",
     // About 1.5 kB of text a file: 60 of them fill the pipe.
     "set --; for i in $(seq 60); do set -- \"$@\" \"$SONG\"; done; exec \"$M\" --info \"$@\" > stall", true},
};

class StuckOutput : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckOutput, EndsOnTerm) {
  const StuckCase& c = GetParam();
  TempDir dir;
  std::unique_ptr<moonpost::testing::StalledFifo> stall;
  if (c.stalled_pipe) stall = std::make_unique<moonpost::testing::StalledFifo>(dir / "stall");
  Child child({"/bin/sh", "-c", c.script}, dir.path(),
              {"M=" + std::string(MODPLAY_BINARY), "SONG=" + kSong, "TMPDIR=" + dir.path().string()});
  // Waiting: its signals taken as events (after the exec), asleep (modplay sleeps only on its
  // output here), and past its start: the module staged, or bytes in the pipe.
  const fs::path staging = dir / ("moonpost-" + std::to_string(::getuid()));
  const auto waiting = [&] {
    return moonpost::testing::Blocks(child.pid(), SIGTERM) && moonpost::testing::Sleeping(child.pid()) &&
           (stall ? stall->HoldsBytes() : !NamesStartingWith(staging, "modplay-").empty());
  };
  ASSERT_TRUE(child.WaitFor(waiting)) << child.err();
  child.Signal(SIGTERM);
  // Bounded only against a hang: a deaf program would wait for ever.
  ASSERT_TRUE(child.EndsWithin(std::chrono::seconds(60))) << "still running after TERM";
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kExitSignalBase + SIGTERM) << child.err();
  EXPECT_EQ(NamesStartingWith(dir.path(), "."), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(staging));
}

INSTANTIATE_TEST_SUITE_P(Cases, StuckOutput, ::testing::ValuesIn(kStuckCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace moonpost::modplay::testing
