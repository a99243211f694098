// Ending signals as events (host/system/signals.h): nested holders leave a pending signal to the
// outer one, the program's own write failures (PIPE, XFSZ) are no interruption, and a wait for a
// descriptor ends on a signal without taking it.
#include "host/system/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace moonpost::host {
namespace {

// A pipe whose buffer is full: a writer would wait.
struct FullPipe {
  int fds[2] = {-1, -1};
  FullPipe() {
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const std::string block(4096, 'x');
    while (::write(fds[1], block.data(), block.size()) > 0) {
    }
  }
  ~FullPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

TEST(EndingSignals, AnInnerHolderLeavesAPendingSignalToTheOuterOne) {
  EndingSignals outer;
  {
    EndingSignals inner;  // e.g. a render's terminal inside the program's run
    ::raise(SIGTERM);
  }
  EXPECT_EQ(outer.Poll(), SIGTERM);
  EXPECT_EQ(outer.Poll(), std::nullopt);
}

TEST(EndingSignals, TheProgramsOwnWriteFailuresAreNoInterruption) {
  EndingSignals signals;
  ::raise(SIGPIPE);
  ::raise(SIGXFSZ);
  EXPECT_EQ(signals.Poll(), std::nullopt);
  EXPECT_EQ(WaitReady(-1, 0, 0), Ready::kTimeout);
}

struct WaitCase {
  const char* name;
  bool full;     // the pipe cannot take more
  bool signal;   // TERM is pending
  Ready expected;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitReadyCases : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitReadyCases, ReadyWinsThenTheSignalThenTime) {
  const WaitCase& c = GetParam();
  EndingSignals signals;
  FullPipe pipe;
  int fd = pipe.fds[1];
  int spare[2] = {-1, -1};
  if (!c.full) {
    ASSERT_EQ(::pipe2(spare, O_CLOEXEC), 0);
    fd = spare[1];
  }
  if (c.signal) ::raise(SIGTERM);
  EXPECT_EQ(WaitReady(fd, POLLOUT, c.signal ? -1 : 0), c.expected);
  // The wait never takes the signal: it is still there to be read.
  EXPECT_EQ(signals.Poll(), c.signal ? std::optional<int>(SIGTERM) : std::nullopt);
  if (!c.full) {
    ::close(spare[0]);
    ::close(spare[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitReadyCases,
                         ::testing::Values(WaitCase{"RoomAndASignal", false, true, Ready::kReady},
                                           WaitCase{"FullAndASignal", true, true, Ready::kSignal},
                                           WaitCase{"FullAndNothing", true, false, Ready::kTimeout}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteAll, AFullPipeGivesUpOnASignalAndSaysHowMuchWent) {
  EndingSignals signals;
  FullPipe pipe;
  ::raise(SIGTERM);
  std::size_t written = 99;
  EXPECT_EQ(WriteAll(pipe.fds[1], "more", &written), EINTR);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(signals.Poll(), SIGTERM);
}

}  // namespace
}  // namespace moonpost::host
