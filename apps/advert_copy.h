// Where the advert goes when nobody can read standard output. Started from a desktop menu,
// moonpost.exe's standard output is the session's journal (a socket), /dev/null or closed: the
// advert the intro prints at its end would be lost. Then the program writes through a tee that
// passes everything on to standard output and keeps a copy, which Save() writes as a text file
// (by the output rules: a temporary beside it, renamed into place) in the user's state folder:
// $XDG_STATE_HOME/moonpost/advert.txt, ~/.local/state/moonpost/advert.txt by default (an
// advert's NAME.exe keeps its own in NAME/advert.txt there, beside Moonpost's, not over it).
// A terminal, a file or a pipe is left alone: the text is where the user put it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moonpost::apps {

// True when text written to `fd` reaches nobody: not a terminal, not a regular file, not a
// pipe (a socket, a character device such as /dev/null, or no open file at all).
bool OutputGoesNowhere(int fd);

// $XDG_STATE_HOME/PROGRAM/advert.txt when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/PROGRAM/advert.txt; nothing without either. PROGRAM is the program's name
// without ".exe" ("moonpost", or an advert's checked NAME).
std::optional<std::filesystem::path> AdvertCopyPath(const char* xdg_state_home, const char* home,
                                                    std::string_view program = "moonpost");

class AdvertCopy {
 public:
  // A stream that writes to `out` and keeps a copy of every byte.
  explicit AdvertCopy(std::FILE* out);
  ~AdvertCopy();
  AdvertCopy(const AdvertCopy&) = delete;
  AdvertCopy& operator=(const AdvertCopy&) = delete;

  std::FILE* stream() const { return tee_; }
  const std::string& text() const { return text_; }
  // Writes the copy to `path`. False with a one-line reason in `error` when it cannot.
  bool Save(const std::filesystem::path& path, std::string& error);

 private:
  static ssize_t Write(void* cookie, const char* bytes, size_t size);
  std::FILE* out_;
  std::FILE* tee_ = nullptr;
  std::string text_;
};

}  // namespace moonpost::apps
