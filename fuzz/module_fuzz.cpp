// Fuzz target: arbitrary bytes as a module file, loaded by the player's loader, played and mixed
// for a bounded number of ticks on a virtual PC. A fault of the machine (a memory access outside
// the address space, a jump to nowhere) or of the sanitizers is a finding; the program's own
// ends (out of memory, heap overflow) are not.
//
// Speed: the PC is built once and put back between inputs (heap, upper memory, the memory the
// program used), and the input is a file in host memory that DOS opens like any other, so an
// input costs its load and its bounded play, not a machine's boot and host file traffic. A PC that cannot be put back
// exactly (an upper memory block the program kept) is replaced by a fresh one, and so is every PC
// after a fixed number of inputs, so nothing it accumulates (console text, time) grows unbounded.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>

#include "pc/pc.h"
#include "player/player.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kRate = 17000;
constexpr char kFileName[] = "FUZZ.MOD";
constexpr std::uint16_t kFirstFrames = 350;  // the mixer runs two ticks itself
constexpr int kFastTicks = 240;              // then tick after tick, one frame apart: 40 rows at speed 6
constexpr int kInputsPerPc = 2000;
constexpr std::uint16_t kHandlesToClose = 15;

// One reusable PC, with or without an XMS driver.
class ReusablePc {
 public:
  explicit ReusablePc(bool xms) : xms_(xms) { Build(); }

  moonpost::pc::Pc& pc() { return *pc_; }

  // Puts the PC back as it was after its boot, or builds a fresh one where that is not certain.
  void PutBack() {
    using namespace moonpost::pc;
    Pc& m = *pc_;
    // A program that ended inside the loader left its file open; DOS closes a program's files
    // when it ends.
    for (std::uint16_t h = Dos::kFirstFileHandle; h < Dos::kFirstFileHandle + kHandlesToClose; ++h) m.dos().Close(h);
    if (++inputs_ >= kInputsPerPc || (xms_ && m.xms().blocks_in_use() != 0)) {
      Build();
      return;
    }
    Heap& heap = m.heap();
    heap = Heap(heap.start(), heap.end());
    Clear(m.machine().memory().At(heap.start(), heap.end() - heap.start()), heap.end() - heap.start());
    if (xms_) {
      const std::uint32_t umb = std::uint32_t{m.xms().first_segment()} << 4;
      const std::uint32_t bytes = std::uint32_t{m.xms().total_paragraphs()} << 4;
      Clear(m.machine().memory().At(umb, bytes), bytes);
    }
  }

 private:
  // Zeroes `bytes` at `p`: the part up to the last byte that is not zero already (the program
  // used the low end of the heap; most of it is still as the boot left it).
  static void Clear(std::uint8_t* p, std::size_t bytes) {
    static const std::uint8_t kZeros[4096] = {};
    std::size_t used = bytes;
    while (used > 0) {
      const std::size_t chunk = std::min(used, sizeof kZeros);
      if (std::memcmp(p + used - chunk, kZeros, chunk) != 0) break;
      used -= chunk;
    }
    std::memset(p, 0, used);
  }

  void Build() {
    moonpost::pc::PcSettings settings;
    settings.drive_root = fs::temp_directory_path();  // nothing is read from it
    settings.boot_time = moonpost::pc::BootTime{};
    settings.xms.present = xms_;
    pc_.reset();
    pc_ = std::make_unique<moonpost::pc::Pc>(settings);
    inputs_ = 0;
  }

  bool xms_;
  int inputs_ = 0;
  std::unique_ptr<moonpost::pc::Pc> pc_;
};

// Mixing is what an input costs most, so only as much is mixed as reaches every path: frames
// across a tick, (for half the inputs) the rest of the buffer and its swap, then one frame per
// tick, the replay's own pace being irrelevant to what it does with a row.
void Play(moonpost::player::Player& p, bool intro_song_loop, bool fill_buffer) {
  using namespace moonpost::player;
  OutputState& out = p.output;
  auto mix = [&](std::uint16_t frames) {
    out.MixProc(p, frames);
    if (out.FillComplete) {  // what the output engine does at a swap, without the card
      out.FillComplete = false;
      out.FillPos = out.BufferA.PageOffset;
    }
    if (intro_song_loop && p.replay.SongPosition > p.module.SongLength) p.replay.SongPosition = 0;
  };
  mix(kFirstFrames);
  if (fill_buffer) mix(0);  // the rest of the buffer
  for (int i = 0; i < kFastTicks; ++i) {
    ReplayTick(p);
    mix(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moonpost;
  // The last byte also picks the variant of the run, so every path is reached from any module.
  const std::uint8_t knobs = size ? data[size - 1] : 0;
  static ReusablePc with_xms(true);
  static ReusablePc without_xms(false);
  ReusablePc& reusable = (knobs & 0x04) == 0 ? with_xms : without_xms;
  pc::Pc& m = reusable.pc();
  m.dos().SetMemoryFile(kFileName, std::span<const std::uint8_t>(data, size));
  player::Player p(m.program());
  p.state.DspPort = 0x22C;
  p.state.StereoMode = (knobs & 0x01) != 0;
  const int code = m.RunProgram([&] {
    if (player::LoadModule(p, kFileName, kRate) != player::LoadResult::kLoaded) return;
    Play(p, (knobs & 0x02) != 0, (knobs & 0x08) != 0);
    player::FreeModuleMemory(p);
  });
  if (code == pc::Pc::kMachineFaultExitCode) std::abort();
  reusable.PutBack();
  return 0;
}
