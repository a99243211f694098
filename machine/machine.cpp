#include "machine/machine.h"

#include <algorithm>

#include <fmt/format.h>

namespace moonpost::machine {

Machine::Machine(MachineSettings settings) : settings_(std::move(settings)) {
  const std::uint64_t hz = settings_.cpu.hz;
  if (hz == 0) throw MachineError("CPU profile without a clock rate");
  pit_ = std::make_unique<Pit8254>(scheduler_, hz, [this] { pic_.RaiseLine(0); });
  keyboard_ = std::make_unique<Keyboard>(scheduler_, hz, [this] { pic_.RaiseLine(1); });
  vga_ = std::make_unique<Vga>(scheduler_, memory_, hz);
  WireSoundHardware();

  ports_.Map(0x20, 0x21, [this](std::uint16_t p) { return pic_.Read(p); },
             [this](std::uint16_t p, std::uint8_t v) { pic_.Write(p, v); });
  ports_.Map(0x40, 0x43, [this](std::uint16_t p) { return pit_->Read(p); },
             [this](std::uint16_t p, std::uint8_t v) { pit_->Write(p, v); });
  for (std::uint16_t port : {Keyboard::kDataPort, Keyboard::kControlPort, Keyboard::kStatusPort}) {
    ports_.Map(port, port, [this](std::uint16_t p) { return keyboard_->Read(p); },
               [this](std::uint16_t p, std::uint8_t v) { keyboard_->Write(p, v); });
  }
  ports_.Map(0x3C7, 0x3C9, [this](std::uint16_t p) { return vga_->Read(p); },
             [this](std::uint16_t p, std::uint8_t v) { vga_->Write(p, v); });
  ports_.Map(0x3DA, 0x3DA, [this](std::uint16_t p) { return vga_->Read(p); },
             [this](std::uint16_t p, std::uint8_t v) { vga_->Write(p, v); });

  scheduler_.SetHandler(Event::kHostTurn, [this](Cycles late) { OnHostTurn(late); });

  pic_.Reset();
  pit_->Reset();
  keyboard_->Reset();
  vga_->Reset();
  dma_->Reset();
  sound_blaster_->Reset();
  interrupt_flag_ = false;
}

void Machine::WireSoundHardware() {
  const SoundBlasterSettings& sb = settings_.sound_blaster;
  if (sb.present) {
    if (sb.dma_channel != Dma8237::kSoundChannel) {
      throw MachineError(fmt::format("a Sound Blaster on DMA channel {}: only channel 1 is modelled", sb.dma_channel));
    }
    if (sb.irq_line > 7) throw MachineError(fmt::format("a Sound Blaster on line {}: only lines 0-7 exist", sb.irq_line));
    if ((sb.base_port & 0x0F) != 0 || sb.base_port > 0xFFF0) {
      throw MachineError(fmt::format("a Sound Blaster at {:X}h: the base must be a multiple of 10h", sb.base_port));
    }
  }
  dma_ = std::make_unique<Dma8237>(memory_);
  const int line = sb.irq_line & 7;
  sound_blaster_ = std::make_unique<SoundBlaster>(
      scheduler_, settings_.cpu.hz, *dma_, sb, [this, line] { pic_.RaiseLine(line); },
      [this, line] { pic_.LowerLine(line); });
  dma_->SetChannel1Observers([this] { sound_blaster_->CatchUp(); }, [this] { sound_blaster_->OnDmaWrite(); });

  ports_.Map(0x00, 0x0F, [this](std::uint16_t p) { return dma_->Read(p); },
             [this](std::uint16_t p, std::uint8_t v) { dma_->Write(p, v); });
  ports_.Map(Dma8237::kChannel1PagePort, Dma8237::kChannel1PagePort, [this](std::uint16_t p) { return dma_->Read(p); },
             [this](std::uint16_t p, std::uint8_t v) { dma_->Write(p, v); });
  if (sb.present) {
    ports_.Map(sb.base_port, static_cast<std::uint16_t>(sb.base_port + SoundBlaster::kPortCount - 1),
               [this](std::uint16_t p) { return sound_blaster_->Read(p); },
               [this](std::uint16_t p, std::uint8_t v) { sound_blaster_->Write(p, v); });
  }
}

Machine::~Machine() = default;

// --- Time -------------------------------------------------------------------------------------

// The program's time passes in steps from one event to the next. At each step every event that
// is due runs, in time order, then at most one interrupt is taken. Its handler's own charges
// move the clock on (running the events that fall inside it) without using up the program's
// time; the program then gets at least one cycle before the next interrupt, so a handler slower
// than its own interrupt rate makes the program crawl, as on a real PC, instead of hanging it.
void Machine::Advance(Cycles cycles) {
  // Most steps end before the next event, with no interrupt to take: then the clock only moves,
  // as the loop below would move it.
  const Cycles start = scheduler_.Now();
  if (start + cycles < scheduler_.NextDue() && !(interrupt_flag_ && pic_.HasPending())) {
    scheduler_.SetNow(start + cycles);
    return;
  }
  Cycles remaining = cycles;
  for (;;) {
    while (scheduler_.NextDue() <= scheduler_.Now()) scheduler_.RunOneDue();
    const bool took = TakeInterrupt();
    if (remaining == 0) break;
    const Cycles now = scheduler_.Now();
    Cycles step = took ? 1 : scheduler_.NextDue() - now;
    if (step > remaining) step = remaining;
    scheduler_.SetNow(now + step);
    remaining -= step;
  }
}

void Machine::Charge(Work work, std::uint64_t count) {
  work_done_[static_cast<std::size_t>(work)] += count;
  ChargeQ8(count * profile().Cost(work));
}

void Machine::Charge(const WorkKind& kind, std::uint64_t count) {
  auto it = std::find_if(program_work_.begin(), program_work_.end(),
                         [&](const ProgramWork& w) { return w.kind == &kind; });
  if (it == program_work_.end()) {
    program_work_.push_back({&kind, profile().Cost(kind), 0});
    it = program_work_.end() - 1;
  }
  it->done += count;
  ChargeQ8(count * it->cost_q8);
}

std::uint64_t Machine::WorkDone(const WorkKind& kind) const {
  for (const ProgramWork& w : program_work_) {
    if (w.kind == &kind) return w.done;
  }
  return 0;
}

void Machine::ChargeQ8(std::uint64_t q8) {
  q8 += charge_remainder_q8_;
  charge_remainder_q8_ = static_cast<std::uint32_t>(q8 & 0xFF);
  Advance(q8 >> 8);
}

void Machine::SetHostTurn(Cycles period, std::function<void()> turn) {
  host_period_ = period;
  host_turn_ = std::move(turn);
  if (host_turn_ && period > 0) scheduler_.Schedule(Event::kHostTurn, Now() + period);
  else scheduler_.Cancel(Event::kHostTurn);
}

void Machine::OnHostTurn(Cycles late) {
  if (!host_turn_ || host_period_ == 0) return;
  scheduler_.Schedule(Event::kHostTurn, Now() - late + host_period_);
  // A copy: the turn may replace or clear itself.
  const std::function<void()> turn = host_turn_;
  turn();
}

// --- Ports ------------------------------------------------------------------------------------

std::uint8_t Machine::In(std::uint16_t port) {
  Charge(Work::kPortAccess);
  const std::uint8_t value = ports_.Read(port);
  ports_.Record(Now(), port, value, false);
  return value;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  ports_.Record(Now(), port, value, true);
  ports_.Write(port, value);
  Charge(Work::kPortAccess);
}

// --- Memory -----------------------------------------------------------------------------------

std::uint8_t Machine::Read8(FarPtr p) {
  Charge(Work::kMemoryAccess);
  return memory_.Read8(p.Linear());
}
std::uint16_t Machine::Read16(FarPtr p) {
  Charge(Work::kMemoryAccess);
  return memory_.Read16(p.Linear());
}
std::uint32_t Machine::Read32(FarPtr p) {
  Charge(Work::kMemoryAccess, 2);
  return memory_.Read32(p.Linear());
}
void Machine::Write8(FarPtr p, std::uint8_t v) {
  memory_.Write8(p.Linear(), v);
  Charge(Work::kMemoryAccess);
}
void Machine::Write16(FarPtr p, std::uint16_t v) {
  memory_.Write16(p.Linear(), v);
  Charge(Work::kMemoryAccess);
}
void Machine::Write32(FarPtr p, std::uint32_t v) {
  memory_.Write32(p.Linear(), v);
  Charge(Work::kMemoryAccess, 2);
}

std::uint8_t* Machine::Span(FarPtr p, std::size_t bytes, Work per_byte) {
  const std::uint32_t linear = p.Linear();
  std::uint8_t* data = memory_.At(linear, bytes);
  const bool video = linear < 0xC0000 && linear + bytes > 0xA0000;
  Charge(video ? Work::kVideoByte : per_byte, bytes);
  return data;
}

// --- CPU --------------------------------------------------------------------------------------

void Machine::Sti() {
  interrupt_flag_ = true;
  TakeInterrupt();
}

FarPtr Machine::RegisterRoutine(std::string name, Routine routine, std::uint16_t segment) {
  // Routines sit 16 bytes apart from offset 100h. An address that is another name for a byte
  // already taken (through another segment) is skipped; a full segment is a fault rather than
  // a silent replacement of an earlier routine.
  std::uint32_t& next = next_routine_offset_[segment];
  if (next == 0) next = 0x0100;
  while (next <= 0xFFF0 && routines_.count((std::uint32_t{segment} << 4) + next) != 0) next += 0x10;
  if (next > 0xFFF0) {
    throw MachineError(fmt::format("no room left in segment {:04X}h for the routine \"{}\"", segment, name));
  }
  const FarPtr at{segment, static_cast<std::uint16_t>(next)};
  next += 0x10;
  routines_[at.Linear()] = RoutineEntry{std::move(name), std::move(routine)};
  return at;
}

void Machine::CallFar(FarPtr target, Registers& regs) {
  auto it = routines_.find(target.Linear());
  if (it == routines_.end()) {
    throw MachineError(fmt::format("jump to {}, where no routine is", ToString(target)));
  }
  Charge(Work::kServiceCall);
  // Copy: the routine may register further routines while it runs.
  const Routine routine = it->second.routine;
  routine(regs);
}

void Machine::Int(std::uint8_t vector, Registers& regs) {
  const bool saved = interrupt_flag_;
  interrupt_flag_ = false;
  try {
    CallFar(GetVector(vector), regs);
  } catch (...) {
    interrupt_flag_ = saved;  // a program end inside the service leaves the caller's flag
    throw;
  }
  interrupt_flag_ = saved;  // IRET restores the flags
  TakeInterrupt();
}

FarPtr Machine::GetVector(std::uint8_t vector) const { return memory_.ReadFar(std::uint32_t{vector} * 4); }

void Machine::SetVector(std::uint8_t vector, FarPtr target) { memory_.WriteFar(std::uint32_t{vector} * 4, target); }

std::string Machine::RoutineName(FarPtr target) const {
  auto it = routines_.find(target.Linear());
  return it == routines_.end() ? ToString(target) : it->second.name;
}

bool Machine::TakeInterrupt() {
  if (!interrupt_flag_ || !pic_.HasPending()) return false;
  RunInterrupt(pic_.Acknowledge());
  return true;
}

void Machine::RunInterrupt(std::uint8_t vector) {
  Registers regs;  // the handler saves and restores what it uses
  const bool saved = interrupt_flag_;
  interrupt_flag_ = false;
  try {
    CallFar(GetVector(vector), regs);
  } catch (...) {
    interrupt_flag_ = saved;
    throw;
  }
  interrupt_flag_ = saved;
}

}  // namespace moonpost::machine
