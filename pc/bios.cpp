/*
 * Emulates the PC BIOS on the machine. Boot points every interrupt vector at host routines, fills
 * the BIOS data area, and programs the interrupt controller and the timer. After that, the timer
 * and keyboard handlers keep the tick count, the shift flags and the key buffer in guest memory,
 * and the INT 10h and 16h services read and change that memory. Apart from the E0h prefix and the
 * Pause countdown, which carry from one keyboard interrupt to the next, all state is what the
 * guest sees at segment 0040h.
 */
#include "pc/bios.h"

#include "machine/machine.h"

namespace moonpost::pc {

using machine::Keyboard;
using machine::Memory;
using machine::Pic8259;
using machine::Vga;
using machine::Work;
using machine::kBiosDataSegment;
using machine::kBiosSegment;

namespace {

constexpr std::uint8_t kLeftShift = 0x2A, kRightShift = 0x36, kCtrl = 0x1D, kAlt = 0x38;
constexpr std::uint8_t kCapsLock = 0x3A, kNumLock = 0x45, kScrollLock = 0x46;
constexpr std::uint8_t kKeypadEnter = 0x1C, kKeypadSlash = 0x35;  // after an E0h prefix

// AH=00h/01h answer as the 84-key keyboard's BIOS did: keypad Enter and / get their plain scan
// codes, the other enhanced keys character 00h instead of E0h.
std::uint16_t StandardKeyWord(std::uint16_t word) {
  const auto scan = static_cast<std::uint8_t>(word >> 8);
  const auto ascii = static_cast<std::uint8_t>(word);
  // Keypad / and Enter were stored with scan code E0h; the old call reports them by their plain
  // scan code and keeps the character.
  if (scan == 0xE0) return static_cast<std::uint16_t>(((ascii == 0x2F ? kKeypadSlash : kKeypadEnter) << 8) | ascii);
  // Other enhanced keys keep their scan code with character 00h; a word whose scan code is 0 keeps
  // its E0h character.
  if (ascii == 0xE0 && scan != 0) return static_cast<std::uint16_t>(scan << 8);
  return word;
}

// ASCII for scan codes 00h..39h, unshifted and shifted (US layout).
constexpr char kPlain[] =
    "\0\x1b" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
// Indexed by make code, like kPlain; 00h entries mark keys with no character, and the implicit
// terminating NUL is why lookups compare against sizeof minus one.
constexpr char kShifted[] =
    "\0\x1b" "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";

}  // namespace

void Bios::Boot(std::uint32_t seconds_since_midnight) {
  Memory& mem = machine_.memory();
  // Every vector first points at a routine that returns at once.
  const FarPtr iret = machine_.RegisterRoutine("BIOS IRET", [](Registers&) {}, kBiosSegment);
  // Filled first; the calls below then replace only the vectors that have a service.
  for (int v = 0; v < 256; ++v) machine_.SetVector(static_cast<std::uint8_t>(v), iret);
  // Hardware lines nobody serves: acknowledge them so lower priorities are not blocked.
  const FarPtr spurious = machine_.RegisterRoutine(
      "BIOS unexpected IRQ", [this](Registers&) { machine_.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi); },
      kBiosSegment);
  for (int v = 0x0A; v <= 0x0F; ++v) machine_.SetVector(static_cast<std::uint8_t>(v), spurious);

  timer_handler_ = machine_.RegisterRoutine("BIOS INT 08h timer", [this](Registers& r) { Timer(r); }, kBiosSegment);
  keyboard_handler_ =
      machine_.RegisterRoutine("BIOS INT 09h keyboard", [this](Registers& r) { KeyboardInterrupt(r); }, kBiosSegment);
  machine_.SetVector(0x08, timer_handler_);
  machine_.SetVector(0x09, keyboard_handler_);
  machine_.SetVector(0x10, machine_.RegisterRoutine("BIOS INT 10h video", [this](Registers& r) { Video(r); }, kBiosSegment));
  machine_.SetVector(0x16, machine_.RegisterRoutine("BIOS INT 16h keyboard", [this](Registers& r) { KeyboardService(r); }, kBiosSegment));
  machine_.SetVector(0x2F, machine_.RegisterRoutine("DOS INT 2Fh multiplex", [](Registers&) {}, kBiosSegment));

  mem.Write16(0x410, 0x0021);                 // equipment: colour 80x25, 1 floppy
  mem.Write16(0x413, 640);                    // KiB of conventional memory
  mem.Write16(kCrtcPortAddress, 0x3D4);
  mem.Write8(0x449, 0x03);
  mem.Write16(0x44A, 80);
  mem.Write16(kKeyHeadAddress, kKeyBufferStart);
  mem.Write16(kKeyTailAddress, kKeyBufferStart);
  mem.Write16(0x480, kKeyBufferStart);
  mem.Write16(0x482, kKeyBufferEnd);
  mem.Write8(kShiftFlagsAddress, 0);
  // Rounded to the nearest tick, so the time of day reads back as the boot time.
  const auto ticks = static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(seconds_since_midnight % 86400) * kTicksPerDay + 43200) / 86400 % kTicksPerDay);
  // Adding 43,200, half of 86,400, rounds to the nearest tick: 3 s is 4,719,120 / 86,400 = 54.6
  // ticks, stored as 55; the final modulo keeps the result below kTicksPerDay.
  mem.Write32(kTickCountAddress, ticks);
  mem.Write8(kMidnightFlagAddress, 0);

  // Interrupt controller: vectors 08h..0Fh, timer, keyboard and cascade unmasked.
  machine_.Out(0x20, 0x11);
  machine_.Out(0x21, 0x08);
  machine_.Out(0x21, 0x04);
  machine_.Out(0x21, 0x01);
  machine_.Out(0x21, 0xB8);
  // Timer channel 0 at its full period of 65,536 counts: 18.2 Hz.
  machine_.Out(0x43, 0x36);
  // Mode byte 36h selects channel 0, low byte then high byte, square wave; a count of 0 sent as
  // two bytes means 65,536.
  machine_.Out(0x40, 0x00);
  machine_.Out(0x40, 0x00);
  machine_.vga().SetMode(0x03);
}

void Bios::Timer(Registers&) {
  Memory& mem = machine_.memory();
  std::uint32_t ticks = mem.Read32(kTickCountAddress) + 1;
  // The stored count never equals kTicksPerDay: reaching it wraps to 0 with the midnight flag set.
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    mem.Write8(kMidnightFlagAddress, 1);
  }
  mem.Write32(kTickCountAddress, ticks);
  machine_.Charge(Work::kMemoryAccess, 4);
  // Without this end of interrupt the controller would deliver no further timer interrupts.
  machine_.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
}

bool Bios::PushKey(std::uint16_t word) {
  Memory& mem = machine_.memory();
  const std::uint16_t tail = mem.Read16(kKeyTailAddress);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  // Advances one word and wraps from 3Eh to 1Eh; one slot always stays empty so that head equal to
  // tail means empty, which leaves room for 15 keys.
  if (next >= kKeyBufferEnd) next = kKeyBufferStart;
  if (next == mem.Read16(kKeyHeadAddress)) return false;  // full: the key is lost (a beep)
  mem.Write16((std::uint32_t{kBiosDataSegment} << 4) + tail, word);
  mem.Write16(kKeyTailAddress, next);
  return true;
}

std::optional<std::uint16_t> Bios::PeekKey() const {
  const Memory& mem = machine_.memory();
  const std::uint16_t head = mem.Read16(kKeyHeadAddress);
  if (head == mem.Read16(kKeyTailAddress)) return std::nullopt;
  return mem.Read16((std::uint32_t{kBiosDataSegment} << 4) + head);
}

std::uint16_t Bios::PopKey() {
  Memory& mem = machine_.memory();
  const std::uint16_t head = mem.Read16(kKeyHeadAddress);
  const std::uint16_t word = mem.Read16((std::uint32_t{kBiosDataSegment} << 4) + head);
  std::uint16_t next = static_cast<std::uint16_t>(head + 2);
  if (next >= kKeyBufferEnd) next = kKeyBufferStart;
  mem.Write16(kKeyHeadAddress, next);
  return word;
}

std::uint32_t Bios::TickCount() const { return machine_.memory().Read32(kTickCountAddress); }

std::size_t Bios::KeysWaiting() const {
  const Memory& mem = machine_.memory();
  const int head = mem.Read16(kKeyHeadAddress), tail = mem.Read16(kKeyTailAddress);
  const int span = kKeyBufferEnd - kKeyBufferStart;
  // Taken modulo the 32-byte span and kept non-negative: head 3Ah and tail 20h give (-26 % 32 +
  // 32) % 32 = 6 bytes, which is 3 keys.
  return static_cast<std::size_t>(((tail - head) % span + span) % span / 2);
}

void Bios::KeyboardInterrupt(Registers&) {
  const std::uint8_t code = machine_.In(Keyboard::kDataPort);
  Memory& mem = machine_.memory();
  std::uint8_t flags = mem.Read8(kShiftFlagsAddress);
  // Latched and cleared first, so an E0h prefix applies only to the very next byte.
  const bool extended = e0_prefix_;
  e0_prefix_ = false;
  if (pause_bytes_left_ > 0) {
    --pause_bytes_left_;  // 1D 45 (or 9D C5) of the Pause key: no Ctrl, no Num Lock
  } else if (code == 0xE1) {
    pause_bytes_left_ = 2;
  } else if (code == 0xE0) {
    e0_prefix_ = true;
  } else if (code == 0x00 || code == 0xFF) {
    // keyboard buffer overrun or error: nothing pressed
  } else {
    // Bit 7 marks a release; the low seven bits are the key's make code.
    const bool released = code & 0x80;
    const std::uint8_t make = code & 0x7F;
    auto set = [&](std::uint8_t bit, bool on) {
      flags = static_cast<std::uint8_t>(on ? (flags | bit) : (flags & ~bit));
    };
    switch (make) {
      // Shift flags change only without a prefix, so the fake shifts E0 2A / E0 AA leave them
      // alone; Ctrl and Alt count on either side.
      case kRightShift: if (!extended) set(0x01, !released); break;
      case kLeftShift: if (!extended) set(0x02, !released); break;
      case kCtrl: set(0x04, !released); break;
      case kAlt: set(0x08, !released); break;
      // Lock keys toggle on each make code, so repeated makes from a held key toggle again.
      case kScrollLock: if (!released) flags ^= 0x10; break;
      case kNumLock: if (!released) flags ^= 0x20; break;
      case kCapsLock: if (!released) flags ^= 0x40; break;
      default:
        if (!released) {
          std::uint8_t ascii = 0;
          // The tables cover make codes 00h..39h; unprefixed keys beyond that, such as the
          // function keys, get character 00h.
          if (make < sizeof(kPlain) - 1 && !extended) {
            const bool shift = flags & 0x03;
            ascii = static_cast<std::uint8_t>(shift ? kShifted[make] : kPlain[make]);
            // Caps Lock uppercases letters, and with Shift also held it turns the shifted capitals
            // back to lower case.
            if ((flags & 0x40) && ascii >= 'a' && ascii <= 'z') ascii = static_cast<std::uint8_t>(ascii - 32);
            else if ((flags & 0x40) && ascii >= 'A' && ascii <= 'Z' && shift) ascii = static_cast<std::uint8_t>(ascii + 32);
            // Ctrl keeps the low five bits, so c (63h) gives 03h; characters below 40h are left as
            // they are.
            if ((flags & 0x04) && ascii >= 0x40) ascii &= 0x1F;
            if (flags & 0x08) ascii = 0;
          } else if (extended) {
            ascii = 0xE0;
          }
          std::uint16_t word = static_cast<std::uint16_t>((make << 8) | ascii);
          // Keypad Enter and / are stored with scan code E0h; Ctrl with keypad Enter gives line
          // feed 0Ah instead of carriage return 0Dh.
          if (extended && make == kKeypadEnter) word = (flags & 0x04) ? 0xE00A : 0xE00D;
          if (extended && make == kKeypadSlash) word = 0xE02F;
          PushKey(word);
        }
    }
    mem.Write8(kShiftFlagsAddress, flags);
  }
  // Acknowledge the keyboard (bit 7 of port 61h pulsed) and the interrupt controller.
  const std::uint8_t b = machine_.In(Keyboard::kControlPort);
  machine_.Out(Keyboard::kControlPort, static_cast<std::uint8_t>(b | 0x80));
  machine_.Out(Keyboard::kControlPort, b);
  machine_.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
}

void Bios::KeyboardService(Registers& r) {
  const std::uint8_t function = r.ah();
  switch (function) {
    case 0x00:
    case 0x10:
      // Interrupts are enabled and the machine paused on each pass, so the keyboard interrupt can
      // run and fill the buffer while this call waits.
      while (!PeekKey()) {
        machine_.Sti();
        machine_.Pause();
      }
      r.ax = PopKey();
      if (function == 0x00) r.ax = StandardKeyWord(r.ax);
      return;
    case 0x01:
    case 0x11:
      // The key stays in the buffer: a clear zero flag means one is there and AX holds it, a set
      // flag means none.
      machine_.Charge(Work::kMemoryAccess, 2);
      if (auto key = PeekKey()) {
        r.ax = function == 0x01 ? StandardKeyWord(*key) : *key;
        r.zero = false;
      } else {
        r.zero = true;
      }
      return;
    case 0x02:
      r.set_al(machine_.memory().Read8(kShiftFlagsAddress));
      return;
    default:
      return;
  }
}

void Bios::Video(Registers& r) {
  Vga& vga = machine_.vga();
  Memory& mem = machine_.memory();
  switch (r.ah()) {
    case 0x00: {
      const std::uint8_t mode = r.al() & 0x7F;
      // Bit 7 of AL asks to keep video memory, hence the negation passed to SetMode; any other
      // mode returns with nothing changed.
      if (mode != 0x03 && mode != 0x13) return;  // other modes are not supported
      vga.SetMode(mode, !(r.al() & 0x80));
      mem.Write8(0x449, mode);
      mem.Write16(0x44A, mode == 0x13 ? 40 : 80);
      // Clearing video memory takes the BIOS a while.
      machine_.Charge(Work::kVideoByte, mode == 0x13 ? 64000 : 4000);
      return;
    }
    case 0x0F:
      r.set_al(vga.mode());
      r.set_ah(static_cast<std::uint8_t>(mem.Read16(0x44A)));
      r.set_bh(0);
      return;
    case 0x10:
      switch (r.al()) {
        case 0x10:  // set one DAC register BX to DH, CH, CL
          vga.SetDac(r.bl(), r.dh(), r.ch(), r.cl());
          return;
        case 0x12: {  // set CX DAC registers from BX, table at ES:DX
          const FarPtr table{r.es, r.dx};
          for (std::uint32_t i = 0; i < r.cx; ++i) {
            // Three bytes, red, green and blue, per register; the 8-bit cast wraps the register
            // number past 255.
            const std::uint32_t a = table.Linear() + i * 3;
            vga.SetDac(static_cast<std::uint8_t>(r.bx + i), mem.Read8(a), mem.Read8(a + 1), mem.Read8(a + 2));
          }
          machine_.Charge(Work::kPortAccess, std::uint64_t{r.cx} * 4);
          return;
        }
        case 0x15: {  // read one DAC register
          const auto& dac = vga.dac();
          // DL is kept; DH gets red, CH green and CL blue, as 1010h takes them.
          r.dx = static_cast<std::uint16_t>((r.dx & 0x00FF) | (dac[r.bl() * 3] << 8));
          r.cx = static_cast<std::uint16_t>((dac[r.bl() * 3 + 1] << 8) | dac[r.bl() * 3 + 2]);
          return;
        }
        case 0x17: {  // read CX DAC registers from BX into ES:DX
          const FarPtr table{r.es, r.dx};
          for (std::uint32_t i = 0; i < r.cx; ++i) {
            const std::uint8_t index = static_cast<std::uint8_t>(r.bx + i);
            for (int c = 0; c < 3; ++c) mem.Write8(table.Linear() + i * 3 + c, vga.dac()[index * 3 + c]);
          }
          return;
        }
        default:
          return;
      }
    default:
      return;
  }
}

}  // namespace moonpost::pc
