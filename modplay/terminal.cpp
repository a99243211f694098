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
constexpr char kOtherScreen[] = "\x1b[?1049h";  // the screen full-screen programs draw on
constexpr char kMainScreen[] = "\x1b[?1049l";   // back to the screen as it was
constexpr char kHome[] = "\x1b[H";
constexpr char kClearBelow[] = "\x1b[J";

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
  HideView();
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
                         (pending_[2] >= 'A' && pending_[2] <= 'D');
      const char which = arrow ? pending_[2] : 0;
      if (arrow) {
        pending_.erase(0, 3);
      } else {
        pending_.clear();
      }
      if (lone) return Key::kQuit;
      if (arrow) {
        switch (which) {
          case 'A': return Key::kForward10Seconds;
          case 'B': return Key::kBack10Seconds;
          case 'C': return Key::kSeekForward;
          default: return Key::kSeekBack;
        }
      }
      continue;
    }
    pending_.erase(0, 1);
    switch (c) {
      case 'q': case 'Q': return Key::kQuit;
      case ' ': return Key::kPause;
      case kControlC: return Key::kInterrupt;
      case 'n': case 'N': return Key::kNextFile;
      case 'p': case 'P': return Key::kPreviousFile;
      case ',': case '<': return Key::kBack10Seconds;
      case '.': case '>': return Key::kForward10Seconds;
      case '1': return Key::kChannel1;
      case '2': return Key::kChannel2;
      case '3': return Key::kChannel3;
      case '4': return Key::kChannel4;
      case 'v': case 'V': return Key::kLiveView;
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

int Terminal::Rows() const {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 24;
}

void Terminal::ShowView(const std::vector<std::string>& lines) {
  if (!status_) return;
  // Drawn from the top each time, so a terminal resized meanwhile is simply drawn again at its
  // new size.
  std::string out;
  if (!view_shown_) out += kOtherScreen;
  view_shown_ = true;
  out += kHome;
  const std::size_t width = static_cast<std::size_t>(Columns() > 1 ? Columns() - 1 : 1);
  for (const std::string& line : lines) {
    out += CutToColumns(line, width);
    out += kClearToEnd;
    out += "\r\n";
  }
  out += kClearBelow;
  WriteErr(out);
  status_shown_ = false;  // cleared with the rest; the next ShowStatus draws it below the view
}

void Terminal::HideView() {
  if (!view_shown_) return;
  WriteErr(kMainScreen);
  view_shown_ = false;
  status_shown_ = true;  // the main screen's status line, with the cursor on it, as it was left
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
