// Playing on a terminal: the status line is drawn, the keys work, and whichever way the run
// ends the terminal is given back as it was (line editing, echo, signals, the cursor).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

using namespace std::chrono_literals;

struct Ending {
  std::string name;
  std::string keys;  // typed once the status line shows (empty: send SIGTERM instead)
  int code;
};

class TerminalEnding : public ::testing::TestWithParam<Ending> {};

bool Cooked(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG);
}

// Reads what the program wrote until `done` holds for it or `limit` passes.
template <typename Done>
void ReadUntil(int fd, std::string& seen, Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done(seen) && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[1024];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// True once `seen` shows the status line starting with `prefix` at a row past the first: the
// song is playing. (Under load a redraw may skip rows, so no one row is waited for.)
bool PastFirstRow(const std::string& seen, const std::string& prefix) {
  for (std::size_t at = seen.find(prefix); at != std::string::npos; at = seen.find(prefix, at + 1)) {
    const std::size_t row = seen.find("  row ", at);
    if (row != std::string::npos && row + 8 <= seen.size() && seen.compare(row + 6, 2, "00") != 0) return true;
  }
  return false;
}

// modplay on a new terminal with `modules` (the dummy sound driver); its pid, `fd` the terminal.
pid_t SpawnOnTerminal(int& fd, int modules) {
  const std::string module = std::string(MOONPOST_SOURCE_DIR) + "/assets/music/moonpost.mod";
  const pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (modules == 1) execl(MODPLAY_BINARY, "modplay", module.c_str(), static_cast<char*>(nullptr));
    execl(MODPLAY_BINARY, "modplay", module.c_str(), module.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits (at most about a minute, a bound that only turns a hang into a failure) for the program
// to end, reading what it writes; its wait status.
std::optional<int> WaitForEnd(pid_t pid, int fd, std::string& seen) {
  int status = 0;
  pid_t waited = 0;
  for (int i = 0; i < 6000 && (waited = waitpid(pid, &status, WNOHANG)) == 0; ++i) {
    ReadUntil(fd, seen, [](const std::string&) { return false; }, 10ms);
    std::this_thread::sleep_for(1ms);  // the read returns at once when the program has closed the terminal
  }
  if (waited != pid) return std::nullopt;
  ReadUntil(fd, seen, [](const std::string&) { return false; }, 50ms);
  return status;
}

TEST_P(TerminalEnding, StatusLineKeysAndTheTerminalGivenBack) {
  int fd = -1;
  const pid_t pid = SpawnOnTerminal(fd, 1);
  ASSERT_GE(pid, 0);
  std::string seen;
  ReadUntil(fd, seen, [](const std::string& s) { return s.find("row 02") != std::string::npos; }, 10s);
  EXPECT_NE(seen.find("carrier detect  pos 01/16  pat 00  row"), std::string::npos) << seen;
  EXPECT_FALSE(Cooked(fd));  // keys one at a time, no echo

  if (GetParam().keys.empty()) {
    kill(pid, SIGTERM);
  } else {
    ASSERT_EQ(write(fd, GetParam().keys.data(), GetParam().keys.size()), static_cast<ssize_t>(GetParam().keys.size()));
  }
  const std::optional<int> ended = WaitForEnd(pid, fd, seen);
  ASSERT_TRUE(ended) << "still running: " << seen;
  const int status = *ended;
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), GetParam().code);
  EXPECT_TRUE(Cooked(fd));
  // The status line gives way to a final line (title, time played), and the cursor is shown again.
  const std::size_t last = seen.rfind("\r\x1b[K");
  ASSERT_NE(last, std::string::npos) << seen;
  EXPECT_EQ(seen.substr(last + 4, 23), "carrier detect  played ") << seen.substr(last);
  EXPECT_EQ(seen.substr(seen.size() - 8), "\r\n\x1b[?25h") << seen.substr(last);
  close(fd);
}

// Two files: the right arrow moves the status line to the next song position, n to the next
// file; each file leaves its final line, and the terminal is given back.
TEST(TerminalKeys, SeekForwardAndNextFile) {
  int fd = -1;
  const pid_t pid = SpawnOnTerminal(fd, 2);
  ASSERT_GE(pid, 0);
  const auto shows = [](std::string text) { return [text](const std::string& s) { return s.find(text) != std::string::npos; }; };
  std::string seen;
  const auto playing = [](const std::string& s) { return PastFirstRow(s, "[1/2] carrier detect  pos 01/16  pat 00"); };
  ReadUntil(fd, seen, playing, 60s);
  ASSERT_TRUE(playing(seen)) << seen;
  ASSERT_EQ(write(fd, "\x1b[C", 3), 3);
  ReadUntil(fd, seen, shows("pos 02/16"), 60s);
  EXPECT_TRUE(shows("[1/2] carrier detect  pos 02/16")(seen)) << seen;
  ASSERT_EQ(write(fd, "n", 1), 1);
  ReadUntil(fd, seen, shows("[2/2] carrier detect  pos 01/16"), 60s);
  EXPECT_TRUE(shows("[1/2] carrier detect  played 0:")(seen)) << seen;
  ASSERT_EQ(write(fd, "q", 1), 1);
  const std::optional<int> ended = WaitForEnd(pid, fd, seen);
  ASSERT_TRUE(ended) << "still running: " << seen;
  const int status = *ended;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(shows("[2/2] carrier detect  played 0:")(seen)) << seen;
  EXPECT_TRUE(Cooked(fd));
  close(fd);
}

// The live view on its own screen: drawn within a terminal resized under it, a channel muted by
// its key, and Ctrl-C in the middle of it gives back the screen and the terminal as they were.
TEST(TerminalKeys, LiveViewResizedMutedAndLeftByControlC) {
  int fd = -1;
  const pid_t pid = SpawnOnTerminal(fd, 1);
  ASSERT_GE(pid, 0);
  const auto shows = [](std::string text) { return [text](const std::string& s) { return s.find(text) != std::string::npos; }; };
  std::string seen;
  ReadUntil(fd, seen, [](const std::string& s) { return PastFirstRow(s, "carrier detect  pos 01/16"); }, 60s);
  ASSERT_EQ(write(fd, "v", 1), 1);
  ReadUntil(fd, seen, shows("\x1b[?1049h"), 60s);
  ReadUntil(fd, seen, shows("|C-3 "), 60s);  // the pattern's notes
  ASSERT_TRUE(shows("|C-3 ")(seen)) << seen;
  EXPECT_TRUE(shows("pos   1/16  pattern   0")(seen)) << seen;

  winsize narrow{};
  narrow.ws_row = 12;
  narrow.ws_col = 30;
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &narrow), 0);
  ASSERT_EQ(write(fd, "2", 1), 1);  // also forces a redraw at the new size
  seen.clear();
  ReadUntil(fd, seen, shows("ch 1-34"), 60s);
  ASSERT_TRUE(shows("ch 1-34")(seen)) << seen;
  // A frame drawn since: from the top, no line wider than the terminal.
  const std::size_t top = seen.rfind("\x1b[H");
  ASSERT_NE(top, std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = top + 3, end; (end = seen.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines) {
    std::string line = seen.substr(at, end - at);
    if (const std::size_t esc = line.find('\x1b'); esc != std::string::npos) line.resize(esc);
    EXPECT_LT(line.size(), 30u) << line;
  }
  EXPECT_EQ(lines, 11u);  // the view takes all rows but the status line's

  ASSERT_EQ(write(fd, "\x03", 1), 1);
  const std::optional<int> ended = WaitForEnd(pid, fd, seen);
  ASSERT_TRUE(ended) << "still running: " << seen;
  ASSERT_TRUE(WIFEXITED(*ended));
  EXPECT_EQ(WEXITSTATUS(*ended), 130);
  const std::size_t back = seen.rfind("\x1b[?1049l");  // the screen as it was, after the last view drawn
  ASSERT_NE(back, std::string::npos) << seen;
  EXPECT_GT(back, seen.rfind("\x1b[H"));
  EXPECT_TRUE(Cooked(fd));
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalEnding,
                         ::testing::Values(Ending{"q", "q", 0}, Ending{"escape", "\x1b", 0},
                                           Ending{"pause_then_q", " q", 0}, Ending{"control_c", "\x03", 130},
                                           Ending{"sigterm", "", 128 + SIGTERM}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace moonpost::modplay::testing
