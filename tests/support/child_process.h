// The programs as users run them, for tests of what they leave behind: started as child
// processes with their own environment and streams, waited for by what they write (never by
// sleeping), signalled, and their WAV files checked.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace moonpost::testing {

inline std::string SlurpFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Child {
 public:
  // Starts `argv` in `dir` with `env` added, stdin from /dev/null, stdout and stderr to files in
  // `dir` (out.txt, err.txt).
  Child(const std::vector<std::string>& argv, const std::filesystem::path& dir,
        const std::vector<std::string>& env = {}) : dir_(dir) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // The child starts with no signal blocked, whatever the test runner does.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits until `ready` holds or the child ends; false when it ended first. The bound only
  // turns a hang into a failure.
  bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds bound = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      if (ready()) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        status_ = status;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // True when the child ends within `bound` (which only turns a hang into a failure).
  bool EndsWithin(std::chrono::seconds bound) {
    WaitFor([] { return false; }, bound);
    return waited_;
  }
  void Signal(int sig) {
    if (!waited_) ::kill(pid_, sig);
  }
  // The raw wait status.
  int Wait() {
    if (!waited_) {
      ::waitpid(pid_, &status_, 0);
      waited_ = true;
    }
    return status_;
  }
  std::string err() const { return SlurpFile(dir_ / "err.txt"); }
  pid_t pid() const { return pid_; }
  std::string out() const { return SlurpFile(dir_ / "out.txt"); }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

// True once process `pid` blocks `sig` (its /proc status), e.g. a program that takes its ending
// signals as events has got that far and a signal no longer kills it outright.
inline bool Blocks(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (sig - 1) & 1) != 0;
  }
  return false;
}

// True while process `pid` sleeps (waits for something: its state in /proc is S).
inline bool Sleeping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// A FIFO held open for reading by the test and never read: a writer fills it, then waits.
class StalledFifo {
 public:
  explicit StalledFifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~StalledFifo() { ::close(fd_); }
  StalledFifo(const StalledFifo&) = delete;
  StalledFifo& operator=(const StalledFifo&) = delete;
  bool HoldsBytes() const {
    int queued = 0;
    return ::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0;
  }

 private:
  int fd_ = -1;
};

// A folder of one test alone in the temporary folder (test processes and builds share it),
// removed with everything in it afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& stem = "moonpost-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The exit code a case script uses when it cannot set itself up (mknod without CAP_MKNOD).
inline constexpr int kCannotSetUp = 99;

// Runs `script` with /bin/sh in `dir` (with `env`), waits for it, and returns its stderr after
// checking that it exited (not killed) with `exit_code` and said `err_part`.
inline std::string RunCaseScript(const std::string& script, const std::filesystem::path& dir,
                                 const std::vector<std::string>& env, int exit_code, const std::string& err_part) {
  Child child({"/bin/sh", "-c", script}, dir, env);
  const int status = child.Wait();
  const std::string err = child.err();
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "ended by signal " << WTERMSIG(status) << ": " << err;
    return err;
  }
  if (WEXITSTATUS(status) == kCannotSetUp) {
    ADD_FAILURE() << "cannot make a device node for this case (mknod needs root / CAP_MKNOD)";
    return err;
  }
  EXPECT_EQ(WEXITSTATUS(status), exit_code) << err;
  EXPECT_NE(err.find(err_part), std::string::npos) << err;
  return err;
}

// Names in `dir` that start with `prefix`.
inline std::vector<std::string> NamesStartingWith(const std::filesystem::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// True when some file in `dir` starting with `prefix` holds more than `bytes` bytes.
inline bool SomeFileGrewPast(const std::filesystem::path& dir, const std::string& prefix, std::uintmax_t bytes) {
  for (const std::string& name : NamesStartingWith(dir, prefix)) {
    std::error_code ec;
    if (std::filesystem::file_size(dir / name, ec) > bytes && !ec) return true;
  }
  return false;
}

// Why the bytes are not a whole 8-bit PCM WAV file whose header matches its length, or empty.
inline std::string WavProblem(const std::string& b) {
  const auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  if (b.size() < 44) return "shorter than a WAV header";
  if (b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 || b.compare(36, 4, "data") != 0)
    return "no RIFF/WAVE/fmt/data header";
  const std::uint32_t data = le32(40);
  if (data == 0) return "the header says there is no data";
  if (data != b.size() - 44 && data + 1 != b.size() - 44) return "the data length does not match the file";
  if (le32(4) != b.size() - 8) return "the RIFF length does not match the file";
  return {};
}

}  // namespace moonpost::testing
