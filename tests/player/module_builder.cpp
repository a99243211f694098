/*
 * Builds module files byte by byte for the tests, loads them into a player from a temporary
 * folder, and steps the replay one tick at a time. ModuleBuilder collects instruments, pattern
 * rows and an order list. Bytes then lays out the header with 15 or 31 instrument slots, the song
 * length and order, the signature, every pattern up to the highest one ordered, and the sample
 * data. PlayerRig writes those bytes as test.mod into a TestDrive, whose folder is removed when
 * the drive is destroyed, and builds a Pc rooted there with a Player on it. TraceTicks and
 * RunTicks advance either by calling ReplayTick directly or through the mono mixer; TraceTicks
 * also records the row, the position and each chosen channel's state after every tick.
 */
#include "module_builder.h"
#include "pc/pc.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace moonpost::test {

std::vector<std::int8_t> Constant(std::size_t bytes, std::int8_t value) { return std::vector<std::int8_t>(bytes, value); }

std::vector<std::int8_t> Ramp(std::size_t bytes) {
  std::vector<std::int8_t> v(bytes);
  // Going through uint8_t makes the ramp wrap: byte 127 is 127, byte 128 is -128, byte 255 is -1,
  // and byte 256 starts again at 0.
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(i));
  return v;
}

std::vector<std::int8_t> Square(std::size_t bytes, std::size_t half_period, std::int8_t amplitude) {
  std::vector<std::int8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    // Runs of half_period bytes alternate sign, starting positive; with half_period 9, bytes 0 to
    // 8 are amplitude and bytes 9 to 17 are -amplitude.
    v[i] = (i / half_period) % 2 == 0 ? amplitude : static_cast<std::int8_t>(-amplitude);
  }
  return v;
}

std::vector<std::int8_t> Sine(std::size_t bytes, std::size_t period, std::int8_t amplitude) {
  std::vector<std::int8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    // lround rounds to the nearest integer, so period 4 with amplitude 10 gives 0, 10, 0, -10 and
    // then repeats.
    v[i] = static_cast<std::int8_t>(std::lround(amplitude * std::sin(2.0 * M_PI * static_cast<double>(i) / period)));
  }
  return v;
}

std::uint16_t NotePeriod(std::string_view name) {
  if (name == "---") return 0;
  static constexpr std::string_view kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  // Only octaves 1 to 3 are accepted; "---" has already returned period 0, meaning no note.
  if (name.size() != 3 || name[2] < '1' || name[2] > '3') throw std::invalid_argument(std::string(name));
  for (int semitone = 0; semitone < 12; ++semitone) {
    if (name.substr(0, 2) == kNames[semitone]) {
      // For example, "E-2" gives index (2 - 1) * 12 + 4 = 16 in the first row of PeriodTable.
      const int index = (name[2] - '1') * 12 + semitone;
      return static_cast<std::uint16_t>(player::PeriodTable[0][static_cast<std::size_t>(index)]);
    }
  }
  throw std::invalid_argument(std::string(name));
}

// --- ModuleBuilder ------------------------------------------------------------------------------

ModuleBuilder::RowRef& ModuleBuilder::RowRef::Note(int channel, std::string_view note, int instrument, int effect,
                                                   int param) {
  return Period(channel, NotePeriod(note), instrument, effect, param);
}

ModuleBuilder::RowRef& ModuleBuilder::RowRef::Period(int channel, int period, int instrument, int effect,
                                                     int param) {
  if (channel < 1 || channel > 4 || row_ < 0 || row_ > 63) throw std::out_of_range("channel or row");
  // A row is 16 bytes, four channels of four bytes each; rows past 63 or channels outside 1 to 4
  // are refused above, so the write stays inside the pattern.
  std::uint8_t* n = b_.PatternData(pattern_).data() + row_ * 16 + (channel - 1) * 4;
  // Instrument bit 4 goes into the top nibble and period bits 8 to 11 into the low nibble.
  // Instrument 17 with period 0x1AC gives 0x11, then 0xAC, then 0x10 joined with the effect.
  n[0] = static_cast<std::uint8_t>((instrument & 0x10) | ((period >> 8) & 0x0F));
  n[1] = static_cast<std::uint8_t>(period & 0xFF);
  n[2] = static_cast<std::uint8_t>(((instrument & 0x0F) << 4) | (effect & 0x0F));
  n[3] = static_cast<std::uint8_t>(param);
  return *this;
}

ModuleBuilder& ModuleBuilder::Instrument(int n, std::vector<std::int8_t> data, int volume, int finetune,
                                         int loop_start_words, int loop_length_words) {
  InstrumentFields& s = instruments_[n];
  // The header counts 2-byte words, so a 512-byte sample is written as length 256.
  s.length_words = static_cast<std::uint16_t>(data.size() / 2);
  s.data = std::move(data);
  s.volume = static_cast<std::uint8_t>(volume);
  s.finetune = static_cast<std::uint8_t>(finetune);
  s.loop_start_words = static_cast<std::uint16_t>(loop_start_words);
  s.loop_length_words = static_cast<std::uint16_t>(loop_length_words);
  return *this;
}

ModuleBuilder& ModuleBuilder::Order(std::initializer_list<int> patterns) {
  int position = 1;
  // Order positions start at 1; OrderEntry's at() throws for a position beyond order_.
  for (int p : patterns) OrderEntry(position++, p);
  song_length_ = static_cast<std::uint8_t>(patterns.size());
  return *this;
}

ModuleBuilder& ModuleBuilder::OrderEntry(int position, int pattern) {
  order_.at(static_cast<std::size_t>(position - 1)) = static_cast<std::uint8_t>(pattern);
  return *this;
}

ModuleBuilder& ModuleBuilder::Signature(std::string_view four_bytes) {
  // A shorter string is padded with spaces, and characters past the fourth are ignored.
  for (std::size_t i = 0; i < 4; ++i) signature_[i] = i < four_bytes.size() ? four_bytes[i] : ' ';
  return *this;
}

std::size_t ModuleBuilder::SampleDataOffset() const {
  int highest = 0;
  for (std::uint8_t e : order_) highest = std::max<int>(highest, e);
  // Patterns follow a 600-byte header (15 instruments) or a 1084-byte one (31), at 1024 bytes
  // each. The highest entry in the whole order table counts, not just the first song_length_
  // entries; order {0} gives 1084 + 1024 = 2108.
  return (fifteen_ ? 600u : 1084u) + 1024u * static_cast<std::size_t>(highest + 1);
}

std::vector<std::uint8_t> ModuleBuilder::Bytes() const {
  const int instruments = fifteen_ ? 15 : 31;
  std::vector<std::uint8_t> out(SampleDataOffset(), 0);
  const char title[] = "moonpost test";
  std::copy(title, title + sizeof(title) - 1, out.begin());
  for (const auto& [n, s] : instruments_) {
    if (n < 1 || n > instruments) throw std::out_of_range("instrument number");
    // Each 30-byte instrument header starts at offset 20: a 22-byte name, then big-endian length,
    // finetune, volume, loop start and loop length.
    std::uint8_t* h = out.data() + 20 + 30 * (n - 1);
    const std::string name = fmt::format("instrument {}", n);
    std::copy(name.begin(), name.end(), h);
    h[22] = static_cast<std::uint8_t>(s.length_words >> 8);
    h[23] = static_cast<std::uint8_t>(s.length_words);
    h[24] = s.finetune;
    h[25] = s.volume;
    h[26] = static_cast<std::uint8_t>(s.loop_start_words >> 8);
    h[27] = static_cast<std::uint8_t>(s.loop_start_words);
    h[28] = static_cast<std::uint8_t>(s.loop_length_words >> 8);
    h[29] = static_cast<std::uint8_t>(s.loop_length_words);
  }
  const std::size_t song_length_at = fifteen_ ? 470 : 950;
  out[song_length_at] = song_length_;
  // The byte after the song length is always written as 127.
  out[song_length_at + 1] = 127;
  std::copy(order_.begin(), order_.end(), out.begin() + static_cast<std::ptrdiff_t>(song_length_at + 2));
  if (!fifteen_) std::copy(signature_.begin(), signature_.end(), out.begin() + 1080);
  const std::size_t patterns_at = fifteen_ ? 600 : 1084;
  const std::size_t pattern_count = (SampleDataOffset() - patterns_at) / 1024;
  for (const auto& [p, bytes] : patterns_) {
    if (static_cast<std::size_t>(p) >= pattern_count) continue;  // not in the order: not in the file
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(patterns_at + 1024 * p));
  }
  // Sample data is appended in ascending instrument number, and instruments that were never set
  // add nothing.
  for (int n = 1; n <= instruments; ++n) {
    auto it = instruments_.find(n);
    if (it == instruments_.end()) continue;
    for (std::int8_t b : it->second.data) out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

// --- TestDrive ----------------------------------------------------------------------------------

TestDrive::TestDrive() {
  std::string pattern = (std::filesystem::temp_directory_path() / "moonpost-player-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder, so path_ is the folder that
  // actually exists.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TestDrive::~TestDrive() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TestDrive::Write(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream f(path_ / std::string(name), std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// --- PlayerRig ----------------------------------------------------------------------------------

PlayerRig::PlayerRig(const std::vector<std::uint8_t>& module_bytes, pc::PcSettings settings) {
  drive.Write("test.mod", module_bytes);
  settings.drive_root = drive.path();
  // When the caller gives no boot time, a default-constructed BootTime is used.
  if (!settings.boot_time) settings.boot_time = pc::BootTime{};
  pc = std::make_unique<pc::Pc>(std::move(settings));
  machine = &pc->machine();
  player = std::make_unique<player::Player>(pc->program());
  player->state.DspPort = 0x22C;  // bit 9 set: the loader takes the card as known
}

player::LoadResult PlayerRig::Load(std::uint16_t rate, std::string_view name) {
  return player::LoadModule(*player, name, rate);
}

std::vector<std::uint8_t> PlayerRig::PatternBytes(int p) {
  const machine::FarPtr at = player->module.Patterns.at(static_cast<std::size_t>(p));
  // A pattern the loader did not allocate gives an empty vector rather than a read at a null
  // address.
  if (at.IsNull()) return {};
  const std::uint8_t* bytes = machine->memory().At(at.Linear(), player::kPatternBytes);
  return std::vector<std::uint8_t>(bytes, bytes + player::kPatternBytes);
}

std::vector<std::uint8_t> PlayerRig::SampleBytes(int instrument) {
  const player::InstrumentInfo& info = player->module.InstrumentInfo.at(static_cast<std::size_t>(instrument));
  if (info.Data.IsNull()) return {};
  const std::uint8_t* bytes = machine->memory().At(info.Data.Linear(), info.Length);
  return std::vector<std::uint8_t>(bytes, bytes + info.Length);
}

// --- Trace --------------------------------------------------------------------------------------

namespace {

void NextTick(player::Player& player, Clock clock) {
  if (clock == Clock::kReplayTick) {
    player::ReplayTick(player);
    return;
  }
  // The mixer brings the tick after its SamplesToTick-th frame; the output bytes do not matter
  // here, so the fill buffer starts over at every call.
  player::OutputState& out = player.output;
  const std::uint16_t frames = player.replay.SamplesToTick;
  out.FillPos = out.BufferA.PageOffset;
  // Resetting FillEnd to one block past the page offset gives each call room for a whole tick, as
  // long as the check below holds.
  out.FillEnd = static_cast<std::uint16_t>(out.FillPos + out.BlockLength);
  out.FillComplete = false;
  // A tick of zero frames or longer than the block would leave the mixer unable to reach it in one
  // call, so it throws instead of mixing.
  if (frames == 0 || frames > out.BlockLength) throw std::logic_error("a tick longer than the fill buffer");
  player::MixMono(player, frames);
}

}  // namespace

std::string TraceTicks(player::Player& player, int ticks, std::initializer_list<int> channels, Clock clock) {
  std::string out;
  player::ReplayState& r = player.replay;
  for (int t = 1; t <= ticks; ++t) {
    // Read before the tick runs, because the tick advances NextRow and SongPosition; a countdown
    // of 1 means this tick reads a new row.
    const bool row_tick = r.TickCountdown == 1;
    const int row = r.NextRow;
    const int position = r.SongPosition;
    NextTick(player, clock);
    std::string line = row_tick ? fmt::format("{:>3} r{:02}/{}", t, row, position) : fmt::format("{:>3} .", t);
    for (int c : channels) {
      const player::ChannelState& ch = r.Channels[static_cast<std::size_t>(c - 1)];
      // A silent channel shows "-" instead of a stale position.
      const std::string pos = ch.SoundingData.IsNull() ? "-" : fmt::format("{}", ch.Pos);
      line += fmt::format("  c{} {} s{:02X}{:02X} v{} @{}", c, ch.Period, ch.StepInt, ch.StepFrac, ch.Volume, pos);
    }
    out += line + "\n";
  }
  return out;
}

void RunTicks(player::Player& player, int ticks, Clock clock) {
  // Advances exactly like TraceTicks, but without building any text.
  for (int t = 0; t < ticks; ++t) NextTick(player, clock);
}

}  // namespace moonpost::test
