#include "intro/run_sequence.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "assets/advert.h"
#include "assets/pictures.h"
#include "intro/intro.h"

namespace moonpost::intro {

namespace {

constexpr std::uint16_t kSampleRate = 17000;

}  // namespace

void BuildTrigTables(RunState& run) {
  const double pi = std::acos(-1.0);
  for (int i = 0; i <= 1000; ++i) {
    const double radians = i / 180.0 * pi;
    run.SineTable[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(std::sin(radians) * 256.0));
    run.CosineTable[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(std::cos(radians) * 256.0));
  }
}

void FadeToBlack(Intro& intro) {
  for (int level = 50; level >= 0; --level) {
    WaitVerticalRetrace(intro);
    const auto v = static_cast<std::uint8_t>(level);
    for (int index = 1; index <= 255; ++index) SetDacEntry(intro, static_cast<std::uint8_t>(index), v, v, v);
  }
}

// The advert printed after the show: code page 437 text from the advert folder (Moonpost's:
// a frame of C9h CDh BBh BAh C8h BCh around the board's numbers, and how to start it silent).
std::vector<std::string> AdvertLines(const assets::Advert& advert) {
  return std::vector<std::string>(advert.screen.begin(), advert.screen.end());
}

void PrintAdvertScreen(Intro& intro) {
  for (const std::string& line : AdvertLines(intro.advert)) intro.pc.dos().WriteLine(line);
}

namespace {

bool AnyParameter(std::string_view tail) {
  for (char c : tail) {
    if (static_cast<unsigned char>(c) > 0x20) return true;
  }
  return false;
}

}  // namespace

void RunIntro(Intro& intro) {
  pc::ProgramPc& m = intro.pc;
  RunState& run = intro.run;

  // 1. The player's start-of-program initialisation: the XMS driver first, then its state.
  player::InitialisePlayer(intro.player);

  // Should the program end on a fatal error before the show is over, its message must be
  // readable: the opening fade leaves the text palette black. Text mode restores it.
  m.AddExitProc([&intro] {
    if (!intro.run.Finished) EnterTextMode(intro);
  });

  // 2. The CRT controller's port from the BIOS data area.
  intro.services.CrtcBasePort = m.Read16(machine::FarPtr{0x0040, 0x0063});

  // 3. Any parameter at all switches the sound off.
  run.SoundEnabled = !AnyParameter(m.dos().CommandTail());

  // 4.
  FadeToBlack(intro);

  // 5. Find the card and report it; the second DetectIrq's answer is what the show uses.
  if (run.SoundEnabled) {
    run.SoundPort = player::DetectPort(intro.player);
    run.SoundIrq = player::DetectIrq(intro.player);
    m.dos().WriteLine(fmt::format("playing at {}z Irq:{} Port:{}", kSampleRate, run.SoundIrq, run.SoundPort));
    run.SoundIrq = player::DetectIrq(intro.player);
  }

  // 6. From here on only Esc reaches the BIOS keyboard buffer.
  HookKeyboard(intro);

  // 7. The pictures' pixel data.
  run.BackgroundPixels = intro.advert.background->data() + assets::kPaletteBytes;
  run.FontPixels = intro.advert.font->data() + assets::kPaletteBytes;
  run.LogoPixels = intro.advert.logo->data() + assets::kPaletteBytes;
  run.MirroredLogoPixels = intro.advert.mirrored_logo->data() + assets::kPaletteBytes;

  // 8. The back buffer. A heap that cannot hold it ends the program with the runtime's heap
  // overflow error; the exit procedures restore text mode and the keyboard first.
  intro.back.BackBuffer = m.GetMem(64000);

  // 9.
  EnterGraphicsMode(intro, intro.advert.background->data());

  // 10.
  BuildTrigTables(run);

  // 11. Returns after Esc with the timer at its normal rate again.
  IntroLoop(intro);

  // 12. StopPlayer's wait relies on the tick count running at 18.2 Hz again.
  if (run.SoundEnabled) player::StopPlayer(intro.player);

  // 13..18.
  FadeToBlack(intro);
  EnterTextMode(intro);
  UnhookKeyboard(intro);
  PrintAdvertScreen(intro);
  m.dos().WriteLine("");
  m.dos().WriteLine("");
  run.Finished = true;
  m.Exit(0);
}

void SoundFailure(Intro& intro) {
  EnterTextMode(intro);
  UnhookKeyboard(intro);
  // All following text in one mid grey, which stays after the program has ended.
  for (int index = 1; index <= 255; ++index) SetDacEntry(intro, static_cast<std::uint8_t>(index), 30, 30, 30);
  PrintAdvertScreen(intro);
  intro.pc.dos().WriteLine("");
  intro.pc.dos().WriteLine("Error occured (sound..)");
  intro.run.Finished = true;
  intro.pc.Exit(0);
}

}  // namespace moonpost::intro
