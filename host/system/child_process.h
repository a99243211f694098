// Another program started by ours (ffmpeg for a video), without a shell: the program's path and
// its arguments are handed over as they are, so no name in them (a file called `$(rm x)`, a
// quote, a leading space) can change what runs. The child starts in a process group of its
// own, with no signal blocked and every signal's action at its default: a Ctrl-C at the
// terminal reaches only our program, which ends the child its own way (it closes the child's
// input and waits), while a signal sent to the child itself still ends it. Descriptors of ours
// do not leak into it (every descriptor we open is close-on-exec).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace moonpost::host {

class ChildProcess {
 public:
  enum class Input { kNone, kPipe };

  // Starts `program` with `arguments` (argv[1...]); with kPipe its standard input is a pipe
  // that input() writes. running() says whether it started (and is not yet waited for);
  // error() says why it did not start.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               Input input = Input::kNone);
  // A child still running has its input closed and is waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  // The write end of the child's standard input (kPipe), or null.
  std::FILE* input() const { return input_; }

  // Closes the input, waits for the child to end and gives its exit status: its exit code, or
  // 128 + the signal that ended it (as a shell reports it). -1 when it never started.
  int Wait();

 private:
  pid_t pid_ = -1;
  std::FILE* input_ = nullptr;
  std::string error_;
  int status_ = -1;
};

// Runs `program` with `arguments` to its end: its exit status as ChildProcess::Wait gives it,
// or -1 (with `error` set) when it could not be started.
int RunToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string* error);

}  // namespace moonpost::host
