// A fresh virtual PC for one device or firmware test: fixed boot time, a temporary folder as its
// drive, and the few program-side moves (timer rate, keys, INT 16h) that the tests keep
// repeating. The chips are tested on a booted PC, as on a real board: the BIOS handlers answer
// their interrupts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "pc/pc.h"

namespace moonpost::machine_test {

using machine::Cycles;
using machine::FarPtr;
using machine::Machine;
using machine::Registers;
using pc::PcSettings;

// A program's piece of compute work for tests that need time to pass inside one charge.
inline constexpr machine::WorkPrice kTestWorkPrices[] = {{"386dx40", 60}, {"486dx2-66", 28}, {"pentium-100", 12}};
inline const machine::WorkKind kTestWork{"test work", kTestWorkPrices};

// A folder under the system's temporary folder, removed with everything in it when it goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "moonpost-machine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Read-only files left by a test must not stop the clean-up.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file (creating its folders) below the folder; returns its host path.
  std::filesystem::path Write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::filesystem::path path_;
};

inline constexpr std::uint32_t kNoon = 12 * 3600;

inline PcSettings RigSettings(const std::filesystem::path& drive_root, std::uint32_t boot_seconds = kNoon) {
  PcSettings s;
  s.boot_time = pc::BootTime{boot_seconds};
  s.drive_root = drive_root;
  return s;
}

// One PC on its own drive folder: `pc` the whole of it, `m` its hardware. The drive is the
// folder's "drive" subfolder, so tests can put a file beside the mount and check that no path
// reaches it.
struct Rig {
  explicit Rig(std::uint32_t boot_seconds = kNoon) : Rig(Settings(boot_seconds)) {}
  explicit Rig(PcSettings settings) : pc(Mounted(std::move(settings), dir)), m(pc.machine()) {}

  TempDir dir;
  pc::Pc pc;
  Machine& m;

  std::filesystem::path drive() const { return dir.path() / "drive"; }

 private:
  static PcSettings Settings(std::uint32_t boot_seconds) { return RigSettings({}, boot_seconds); }
  static PcSettings Mounted(PcSettings s, const TempDir& dir) {
    std::filesystem::create_directories(dir.path() / "drive");
    s.drive_root = dir.path() / "drive";
    return s;
  }
};

// Runs the machine until its clock reads `t`. Interrupt handlers take time of their own on top
// of what the interrupted code is charged, so the clock is moved from event to event rather
// than by one Advance over the whole span.
inline void RunTo(Machine& m, Cycles t) {
  while (m.Now() < t) {
    const Cycles next = std::min(t, m.scheduler().NextDue());
    m.Advance(next > m.Now() ? next - m.Now() : 1);
  }
}

inline void AdvanceSeconds(Machine& m, double seconds) { RunTo(m, m.Now() + m.CyclesFromSeconds(seconds)); }

// OUT 43h,36h then the divisor's low and high byte to 40h (0 stands for 65,536).
inline void SetTimerDivisor(Machine& m, std::uint16_t divisor, std::uint8_t control = 0x36) {
  m.Out(0x43, control);
  m.Out(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  m.Out(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

inline void SetTickCount(Machine& m, std::uint32_t ticks) { m.memory().Write32(pc::Bios::kTickCountAddress, ticks); }

// The keyboard sends `bytes`; returns once the last one has been taken from port 60h (the
// keyboard line needs about a millisecond per byte).
inline void Type(Machine& m, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) m.keyboard().Send(b);
  for (int i = 0; i < 1000 && !m.keyboard().Idle(); ++i) AdvanceSeconds(m, 0.0005);
  AdvanceSeconds(m, 0.0005);
}

// INT 16h AH=01h: the key word waiting, if any (zero flag clear).
inline std::optional<std::uint16_t> PeekKey(Machine& m) {
  Registers r;
  r.ax = 0x0100;
  m.Int(0x16, r);
  if (r.zero) return std::nullopt;
  return r.ax;
}

// INT 16h AH=00h: takes the next key word (waits for one).
inline std::uint16_t TakeKey(Machine& m) {
  Registers r;
  r.ax = 0x0000;
  m.Int(0x16, r);
  return r.ax;
}

// Every key word in the buffer, oldest first; the buffer is empty afterwards.
inline std::vector<std::uint16_t> DrainKeys(Machine& m) {
  std::vector<std::uint16_t> keys;
  while (PeekKey(m)) keys.push_back(TakeKey(m));
  return keys;
}

inline std::uint8_t ShiftFlags(Machine& m) {
  Registers r;
  r.ax = 0x0200;
  m.Int(0x16, r);
  return r.al();
}

// A keyboard handler as a program installs it: Esc (01h) goes on to the handler found in the
// vector table, every other byte is acknowledged and dropped.
struct EscOnlyKeyboardHook {
  explicit EscOnlyKeyboardHook(Machine& machine) : m(machine) {
    handler = m.RegisterRoutine("test Esc-only INT 09h", [this](Registers& r) {
      const std::uint8_t code = m.In(0x60);
      if (code == 0x01) {
        m.CallFar(saved, r);
        return;
      }
      const std::uint8_t b = m.In(0x61);
      m.Out(0x61, static_cast<std::uint8_t>(b | 0x80));
      m.Out(0x61, b);
      m.Out(0x20, 0x20);
    });
  }
  void Hook() {
    m.Cli();
    saved = m.GetVector(0x09);
    m.SetVector(0x09, handler);
    m.Sti();
  }
  void Unhook() {
    m.Cli();
    m.SetVector(0x09, saved);
    m.Sti();
  }

  Machine& m;
  FarPtr handler{};
  FarPtr saved{};
};

}  // namespace moonpost::machine_test
