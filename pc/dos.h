// The DOS services the programs use, as a small runtime in the style of a classic DOS language
// runtime: files in the mounted folder, the console, the command tail and the time of day.
// (Interrupt vectors are read and written with Machine::GetVector/SetVector; program end is the
// runtime's Exit, runtime.h.)
//
// Files: the DOS current directory is a host folder (the mount). A DOS path is resolved inside
// it, case-insensitively, component by component, each opened relative to the folder before it
// without following links (dos_path.h), starting from the mounted folder as it was opened when
// the runtime started (held by one descriptor: renaming or swapping the folder mid-run changes
// nothing); `..`, absolute paths, drive letters and device names
// are refused, so no path can leave the mount, not even through a link swapped in mid-way. Opening for reading and writing
// fails on a write-protected file (no write permission for its owner), as DOS refuses a
// read-only file. Every service call costs a service call of time.
// Console: bytes are the program's code page 437 bytes; they go to the console sink and are
// kept for tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/types.h"

namespace moonpost::pc {

enum class DosError : std::uint16_t {
  kNone = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kInvalidHandle = 6,
};

struct DosTime {
  std::uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

class Dos {
 public:
  enum class OpenMode { kRead, kReadWrite };
  static constexpr std::uint16_t kFirstFileHandle = 5;  // 0-4: standard input, output, error, aux, printer
  using ConsoleSink = std::function<void(std::string_view cp437_bytes)>;

  // `drive_root`: the host folder mounted as the current directory; `command_tail`: what
  // followed the program's name.
  Dos(Machine& machine, std::filesystem::path drive_root, std::string command_tail);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Resolves a DOS path inside the mount; empty when refused or absent.
  std::optional<std::filesystem::path> Resolve(std::string_view dos_path) const;

  std::optional<std::uint16_t> Open(std::string_view dos_path, OpenMode mode);
  // A file held in host memory instead of the mount (for fuzzing: no host file per input). It
  // is found by its name, case-insensitively, before the mount; the bytes must outlive every
  // handle opened on it. Empty bytes of no name remove it.
  void SetMemoryFile(std::string name, std::span<const std::uint8_t> bytes) {
    memory_file_name_ = std::move(name);
    memory_file_ = bytes;
  }
  std::uint32_t FileSize(std::uint16_t handle);
  bool Seek(std::uint16_t handle, std::uint32_t position);
  // Reads up to `count` bytes into machine memory at `dst`; returns the bytes read (fewer at the
  // end of the file: a short read).
  std::uint16_t Read(std::uint16_t handle, FarPtr dst, std::uint16_t count);
  void Close(std::uint16_t handle);
  DosError last_error() const { return last_error_; }

  void Write(std::string_view cp437_bytes);
  void WriteLine(std::string_view cp437_bytes) {
    Write(cp437_bytes);
    Write("\r\n");
  }
  void SetConsoleSink(ConsoleSink sink) { sink_ = std::move(sink); }
  const std::string& console() const { return console_; }

  std::string_view CommandTail() const { return command_tail_; }
  const std::filesystem::path& drive_root() const { return drive_root_; }
  // Time of day derived from the BIOS tick count, as DOS does.
  DosTime Time();

 private:
  std::optional<std::uint16_t> OpenMemoryFile();
  std::optional<std::uint16_t> AddHandle(std::FILE* file);

  Machine& machine_;
  std::filesystem::path drive_root_;
  int root_fd_ = -1;  // the mounted folder, opened once for the whole run
  std::string command_tail_;
  std::map<std::uint16_t, std::FILE*> files_;
  DosError last_error_ = DosError::kNone;
  ConsoleSink sink_;
  std::string console_;
  std::string memory_file_name_;
  std::span<const std::uint8_t> memory_file_;
};

// Code page 437 bytes as UTF-8 text (for a terminal).
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace moonpost::pc
