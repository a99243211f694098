#include "modplay/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>


#include "modplay/text.h"

namespace moonpost::modplay {

namespace {

constexpr char kEscape = 0x1B;
constexpr char kControlC = 0x03;
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kClearToEnd[] = "\x1b[K";

void WriteErr(std::string_view s) {
  // A short write to a terminal is not worth more than one retry loop.
  while (!s.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Terminal::Terminal(bool keys, bool status) {
  if (keys && ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
    termios raw = saved_;
    // No line editing, no echo, and Ctrl-C as a byte (it is read as a key and ends the run
    // through the same path as q).
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  status_ = status && ::isatty(STDERR_FILENO);
  if (status_) WriteErr(kHideCursor);
}

Terminal::~Terminal() {
  ClearStatus();
  if (status_) WriteErr(kShowCursor);
  if (raw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  // Signals still pending are dropped by `signals_`, so unblocking does not deliver them after
  // the clean end.
}

std::optional<Key> Terminal::PollKey() {
  if (!raw_) return std::nullopt;
  char buffer[64];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
  while (!pending_.empty()) {
    const char c = pending_.front();
    if (c == kEscape) {
      // A lone Esc quits; Esc followed by more bytes of the same read is a cursor or function
      // key sequence: the arrows (ESC [ C, or ESC O C in the terminal's application mode) seek,
      // anything else is dropped.
      const bool lone = pending_.size() == 1;
      const bool arrow = pending_.size() >= 3 && (pending_[1] == '[' || pending_[1] == 'O') &&
                         (pending_[2] == 'C' || pending_[2] == 'D');
      const char which = arrow ? pending_[2] : 0;
      if (arrow) {
        pending_.erase(0, 3);
      } else {
        pending_.clear();
      }
      if (lone) return Key::kQuit;
      if (arrow) return which == 'C' ? Key::kSeekForward : Key::kSeekBack;
      continue;
    }
    pending_.erase(0, 1);
    switch (c) {
      case 'q': case 'Q': return Key::kQuit;
      case ' ': return Key::kPause;
      case kControlC: return Key::kInterrupt;
      case 'n': case 'N': return Key::kNextFile;
      case 'p': case 'P': return Key::kPreviousFile;
      default: break;
    }
  }
  return std::nullopt;
}

std::optional<int> Terminal::PollSignal() { return signals_.Poll(); }

int Terminal::Columns() const {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void Terminal::ShowStatus(std::string_view line) {
  if (!status_) return;
  // One column short of the width, so the cursor never wraps to a new line.
  const std::size_t width = static_cast<std::size_t>(Columns() > 1 ? Columns() - 1 : 1);
  std::string out = "\r";
  out.append(CutToColumns(line, width));
  out.append(kClearToEnd);
  WriteErr(out);
  status_shown_ = true;
}

void Terminal::LeaveLine(std::string_view line) {
  if (!status_) return;
  ClearStatus();
  std::string out = CutToColumns(line, static_cast<std::size_t>(Columns() > 1 ? Columns() - 1 : 1));
  out.push_back('\n');
  WriteErr(out);
}

void Terminal::ClearStatus() {
  if (!status_ || !status_shown_) return;
  WriteErr(std::string("\r") + kClearToEnd);
  status_shown_ = false;
}

}  // namespace moonpost::modplay
