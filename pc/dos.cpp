/*
 * Serves DOS-style file, console and clock calls for the emulated program, using a host folder as
 * its drive. Open resolves a DOS path through the mount's directory descriptor, or through an
 * in-memory file for one configured name. Each opened stream gets a handle in files_, which
 * FileSize, Seek, Read and Close look up. Every call charges the machine for a service call, and
 * failing ones record the reason in last_error_. Console output is kept and also passed to an
 * optional sink, and the time of day is derived from the BIOS tick count.
 */
#include "pc/dos.h"

#include <algorithm>

#include <unistd.h>

#include "machine/machine.h"
#include "pc/bios.h"
#include "pc/dos_path.h"

namespace moonpost::pc {

using machine::Work;

namespace fs = std::filesystem;

Dos::Dos(Machine& machine, fs::path drive_root, std::string command_tail)
    : machine_(machine),
      drive_root_(std::move(drive_root)),
      // Held for the run: the mount is this folder, whatever later happens to its name.
      root_fd_(drive_root_.empty() ? -1 : OpenMountRoot(drive_root_)),
      command_tail_(std::move(command_tail)) {}

// Streams still open when the Dos goes away are closed here, along with the mount's descriptor.
Dos::~Dos() {
  for (auto& [handle, file] : files_) std::fclose(file);
  if (root_fd_ >= 0) ::close(root_fd_);
}

std::optional<fs::path> Dos::Resolve(std::string_view dos_path) const {
  return ResolveInMount(root_fd_, drive_root_, dos_path);
}

std::optional<std::uint16_t> Dos::Open(std::string_view dos_path, OpenMode mode) {
  machine_.Charge(Work::kServiceCall);
  // Matched ignoring case and before the mount is searched, so the in-memory file shadows a host
  // file of the same name.
  if (!memory_file_name_.empty() && EqualsNoCase(dos_path, memory_file_name_)) return OpenMemoryFile();
  const MountOpen opened = OpenInMount(root_fd_, dos_path, mode == OpenMode::kReadWrite);
  switch (opened.result) {
    case MountOpen::Result::kNotFound:
      last_error_ = DosError::kFileNotFound;
      return std::nullopt;
    case MountOpen::Result::kDenied:
      last_error_ = DosError::kAccessDenied;
      return std::nullopt;
    case MountOpen::Result::kOpened:
      break;
  }
  // Nothing is ever written through these handles, so the host file is opened for reading only.
  std::FILE* file = ::fdopen(opened.fd, "rb");
  // If fdopen fails the descriptor is closed here, and AddHandle turns the null stream into an
  // access-denied error.
  if (!file) ::close(opened.fd);
  return AddHandle(file);
}

std::optional<std::uint16_t> Dos::OpenMemoryFile() {
  // Opened for reading only, as host files are; an empty file needs an address all the same.
  static std::uint8_t nothing = 0;
  // The const_cast only satisfies fmemopen's void* parameter; the stream is opened for reading.
  void* bytes = memory_file_.empty() ? &nothing : const_cast<std::uint8_t*>(memory_file_.data());
  return AddHandle(fmemopen(bytes, memory_file_.size(), "rb"));
}

std::optional<std::uint16_t> Dos::AddHandle(std::FILE* file) {
  if (!file) {
    last_error_ = DosError::kAccessDenied;
    return std::nullopt;
  }
  // The lowest free handle above the five that DOS opens for every program.
  std::uint16_t handle = kFirstFileHandle;
  while (files_.count(handle) != 0) ++handle;
  files_[handle] = file;
  last_error_ = DosError::kNone;
  return handle;
}

std::uint32_t Dos::FileSize(std::uint16_t handle) {
  machine_.Charge(Work::kServiceCall);
  auto it = files_.find(handle);
  if (it == files_.end()) {
    last_error_ = DosError::kInvalidHandle;
    return 0;
  }
  // The position is saved and restored around the seek to the end, so asking the size does not
  // move a later Read.
  const long here = std::ftell(it->second);
  std::fseek(it->second, 0, SEEK_END);
  const long size = std::ftell(it->second);
  std::fseek(it->second, here, SEEK_SET);
  // ftell returns -1 on failure, which is reported as size 0.
  return static_cast<std::uint32_t>(std::max(size, 0L));
}

bool Dos::Seek(std::uint16_t handle, std::uint32_t position) {
  machine_.Charge(Work::kServiceCall);
  auto it = files_.find(handle);
  if (it == files_.end()) {
    last_error_ = DosError::kInvalidHandle;
    return false;
  }
  // last_error_ is left as it was; only the return value reports a failed seek.
  return std::fseek(it->second, static_cast<long>(position), SEEK_SET) == 0;
}

std::uint16_t Dos::Read(std::uint16_t handle, FarPtr dst, std::uint16_t count) {
  machine_.Charge(Work::kServiceCall);
  auto it = files_.find(handle);
  if (it == files_.end()) {
    last_error_ = DosError::kInvalidHandle;
    return 0;
  }
  std::uint8_t* target = machine_.Span(dst, count, Work::kCopyByte);
  last_error_ = DosError::kNone;
  // The count may fall short of the request at the end of the file; a short count is not an error.
  return static_cast<std::uint16_t>(std::fread(target, 1, count, it->second));
}

void Dos::Close(std::uint16_t handle) {
  machine_.Charge(Work::kServiceCall);
  auto it = files_.find(handle);
  // An unknown handle is ignored, and last_error_ is not set.
  if (it == files_.end()) return;
  std::fclose(it->second);
  files_.erase(it);
}

void Dos::Write(std::string_view bytes) {
  machine_.Charge(Work::kServiceCall);
  // Everything written is kept in console_ and also handed to the sink when one is set.
  console_.append(bytes);
  if (sink_) sink_(bytes);
}

DosTime Dos::Time() {
  machine_.Charge(Work::kServiceCall);
  const std::uint64_t ticks = machine_.memory().Read32(Bios::kTickCountAddress);
  // 1,573,040 ticks a day; hundredths of a second since midnight.
  const std::uint64_t hundredths = ticks * 8640000ULL / Bios::kTicksPerDay;
  DosTime t;
  t.hours = static_cast<std::uint8_t>(hundredths / 360000);
  t.minutes = static_cast<std::uint8_t>(hundredths / 6000 % 60);
  t.seconds = static_cast<std::uint8_t>(hundredths / 100 % 60);
  t.hundredths = static_cast<std::uint8_t>(hundredths % 100);
  return t;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  // Code points for bytes 80h..FFh in order; bytes below 80h are copied unchanged.
  static const char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
      0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
      0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
      0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
      0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
      0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
      0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
      0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
      0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const char16_t u = kHigh[c - 0x80];
    if (u < 0x800) {
      // Two-byte form: 110 followed by the top five bits, then 10 followed by the low six bits.
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

}  // namespace moonpost::pc
