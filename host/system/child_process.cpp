/*
 * Starts another program through posix_spawn, optionally with a pipe as its standard input, and
 * reaps it with waitpid. The constructor records either a process id or an error text. Wait closes
 * the input stream first, so a child that reads to end of input can finish, then turns the wait
 * status into a shell-style code. The destructor calls Wait, so a ChildProcess going out of scope
 * blocks until its child ends.
 */
#include "host/system/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace moonpost::host {

namespace {

// Frees the spawn attributes and file actions however the start ends.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           Input input) {
  int pipe_ends[2] = {-1, -1};
  // Both pipe ends are close-on-exec, so the child keeps only the standard-input copy that dup2
  // makes.
  if (input == Input::kPipe && pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  SpawnSetup setup;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // Process group 0 gives the child a new group whose id is its own pid.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // The pipe's read end becomes the child's input (dup2 clears close-on-exec on the copy).
  if (input == Input::kPipe) posix_spawn_file_actions_adddup2(&setup.actions, pipe_ends[0], STDIN_FILENO);

  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  // posix_spawn takes char* arrays, so the arguments are copied into writable buffers that live
  // until the call returns.
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failed = posix_spawn(&pid, name.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  // Our read end is closed in every case; afterwards, closing the write end lets the child see end
  // of input.
  if (input == Input::kPipe) close(pipe_ends[0]);
  if (failed != 0) {
    error_ = std::strerror(failed);
    if (input == Input::kPipe) close(pipe_ends[1]);
    return;
  }
  pid_ = pid;
  if (input == Input::kPipe) {
    input_ = fdopen(pipe_ends[1], "w");
    if (input_ == nullptr) close(pipe_ends[1]);  // the child then sees its input end at once
  }
}

ChildProcess::~ChildProcess() { Wait(); }

int ChildProcess::Wait() {
  if (input_ != nullptr) {
    std::fclose(input_);
    input_ = nullptr;
  }
  // This is reached after an earlier Wait, which returns the stored status, or when the child
  // never started, where status_ is still -1.
  if (pid_ <= 0) return status_;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  // Exit code 3 gives 3 and death by signal 15 gives 143; a failed wait or any other state gives
  // 128.
  if (waited < 0) status_ = 128;
  else if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) status_ = 128 + WTERMSIG(status);
  else status_ = 128;
  return status_;
}

int RunToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string* error) {
  ChildProcess child(program, arguments);
  if (!child.running()) {
    if (error != nullptr) *error = child.error();
    return -1;
  }
  return child.Wait();
}

}  // namespace moonpost::host
