// Small modules for the player's tests, written from readable rows:
//
//   ModuleBuilder b;
//   b.Instrument(1, Square(64, 8, 100), /*volume=*/64);
//   b.Order({0, 1});
//   b.Row(0).Note(1, "C-2", 1, 0xC, 0x40);          // pattern 0, row 0, channel 1
//   b.Pattern(1).Row(63).Effect(2, 0xB, 0x02);
//   PlayerRig rig(b.Bytes());                       // a machine whose drive holds test.mod
//   ASSERT_EQ(rig.Load(), player::LoadResult::kLoaded);
//
// Channels count from 1 (as in a tracker), rows and patterns from 0, order positions from 1.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "player/player.h"
#include "pc/pc.h"

namespace moonpost::test {

// --- Generated samples (signed 8-bit) ---------------------------------------------------------
std::vector<std::int8_t> Constant(std::size_t bytes, std::int8_t value);
// 0, 1, 2, ... wrapping at 128 to -128: every byte tells where it came from.
std::vector<std::int8_t> Ramp(std::size_t bytes);
std::vector<std::int8_t> Square(std::size_t bytes, std::size_t half_period, std::int8_t amplitude);
std::vector<std::int8_t> Sine(std::size_t bytes, std::size_t period, std::int8_t amplitude);

// The period of a note name ("C-1".."B-3", "C#2", ...; "---" is 0) at finetune 0.
std::uint16_t NotePeriod(std::string_view name);

struct InstrumentFields {
  std::vector<std::int8_t> data;  // the bytes written to the file
  std::uint16_t length_words = 0; // as written in the header
  std::uint8_t volume = 64;
  std::uint8_t finetune = 0;      // the whole byte as written
  std::uint16_t loop_start_words = 0;
  std::uint16_t loop_length_words = 1;
};

class ModuleBuilder {
 public:
  class RowRef {
   public:
    RowRef(ModuleBuilder& b, int pattern, int row) : b_(b), pattern_(pattern), row_(row) {}
    // A note by name ("C-2") or by raw period; instrument 0 = none.
    RowRef& Note(int channel, std::string_view note, int instrument, int effect = 0, int param = 0);
    RowRef& Period(int channel, int period, int instrument, int effect = 0, int param = 0);
    RowRef& Effect(int channel, int effect, int param) { return Period(channel, 0, 0, effect, param); }
    RowRef& Instrument(int channel, int instrument) { return Period(channel, 0, instrument, 0, 0); }

   private:
    ModuleBuilder& b_;
    int pattern_, row_;
  };
  class PatternRef {
   public:
    PatternRef(ModuleBuilder& b, int pattern) : b_(b), pattern_(pattern) {}
    RowRef Row(int row) { return RowRef(b_, pattern_, row); }

   private:
    ModuleBuilder& b_;
    int pattern_;
  };

  // Sample data with the header fields; length_words defaults to the data's length.
  ModuleBuilder& Instrument(int n, std::vector<std::int8_t> data, int volume = 64, int finetune = 0,
                            int loop_start_words = 0, int loop_length_words = 1);
  // Direct access to an instrument's header fields (for lengths and loops the data do not match).
  InstrumentFields& Fields(int n) { return instruments_[n]; }
  // Order positions 1.. and SongLength = their count.
  ModuleBuilder& Order(std::initializer_list<int> patterns);
  // One order entry, position 1..128; SongLength is left alone.
  ModuleBuilder& OrderEntry(int position, int pattern);
  ModuleBuilder& SongLength(int length) {
    song_length_ = static_cast<std::uint8_t>(length);
    return *this;
  }
  // The four signature bytes at 1080 ("M.K." by default).
  ModuleBuilder& Signature(std::string_view four_bytes);
  // The old layout without a signature: 15 instruments, patterns from offset 600.
  ModuleBuilder& FifteenInstruments() {
    fifteen_ = true;
    return *this;
  }

  PatternRef Pattern(int p) { return PatternRef(*this, p); }
  RowRef Row(int row) { return RowRef(*this, 0, row); }  // a row of pattern 0

  // The module file: header, PatternCount patterns (highest order entry + 1), samples.
  std::vector<std::uint8_t> Bytes() const;
  // Offset of the first sample byte in Bytes().
  std::size_t SampleDataOffset() const;

 private:
  friend class RowRef;
  using PatternBytes = std::array<std::uint8_t, 1024>;
  PatternBytes& PatternData(int p) { return patterns_[p]; }

  std::map<int, InstrumentFields> instruments_;
  std::map<int, PatternBytes> patterns_;
  std::array<std::uint8_t, 128> order_{};
  std::uint8_t song_length_ = 1;
  std::array<char, 4> signature_{'M', '.', 'K', '.'};
  bool fifteen_ = false;
};

// A host folder for the machine's drive, removed again when the test ends.
class TestDrive {
 public:
  TestDrive();
  ~TestDrive();
  TestDrive(const TestDrive&) = delete;
  TestDrive& operator=(const TestDrive&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void Write(std::string_view name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

// A PC (drive, fixed boot time) and a player, with test.mod on the drive. The player
// believes a card is present at 220h, so loading needs no detection.
struct PlayerRig {
  explicit PlayerRig(const std::vector<std::uint8_t>& module_bytes, pc::PcSettings settings = {});
  // LoadModule on the drive's test.mod.
  player::LoadResult Load(std::uint16_t rate = 17000, std::string_view name = "test.mod");

  TestDrive drive;
  std::unique_ptr<pc::Pc> pc;
  machine::Machine* machine = nullptr;  // pc's hardware
  std::unique_ptr<player::Player> player;

  player::ChannelState& Channel(int channel) { return player->replay.Channels[static_cast<std::size_t>(channel - 1)]; }
  // The bytes of loaded pattern p.
  std::vector<std::uint8_t> PatternBytes(int p);
  std::vector<std::uint8_t> SampleBytes(int instrument);
};

// How a trace or a run reaches each tick: by calling ReplayTick, or by letting the mixer (mono)
// mix the frames up to the tick, so that sample positions move as they do when playing.
enum class Clock { kReplayTick, kMixer };

// Readable per-tick trace of the replay. One line per tick:
//   "<tick> <row>  c<n> <period> s<step> v<volume> @<pos>"  for each channel in `channels`,
// where <row> is "r<row>/<song position>" on a tick that reads a row and "." on the others,
// <step> is the 8.8 step in hex and <pos> the sample position ("-" while the channel is silent).
// An empty channel list traces only the rows.
std::string TraceTicks(player::Player& player, int ticks, std::initializer_list<int> channels = {1},
                       Clock clock = Clock::kReplayTick);
// `ticks` ticks without a trace.
void RunTicks(player::Player& player, int ticks, Clock clock = Clock::kReplayTick);

}  // namespace moonpost::test
