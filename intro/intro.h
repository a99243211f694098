// The intro: all of its state for one program instance, and the PC and player it uses.
//
// Plain procedures over this state (no process-wide globals), one file pair per concern:
//   services      WaitVerticalRetrace, SetDacEntry, Enter*Mode, HookKeyboard, KeyboardHandler,
//                 EscapePressed, SetTimerRate, TickClock (the only intro code touching ports,
//                 BIOS interrupts and vectors)
//   run_sequence  the program's entry: command line, fades, report line, advert screen
//   frame_loop    IntroLoop: pacing, angle, frame-rate estimate, distance adaptation
//   quad          MoveQuad, RotatePair, DrawQuad: the logo quad's motion and projection
//   rasteriser    DrawTexturedQuad
//   back_buffer   ClearRect, PresentRect, DirtyBox
//   scroller      ScrollerStep: the credits line
//
// The advert (its text, the four pictures and the music's size) is part of the program image:
// read-only host data, Moonpost's compiled in or another advert's read by the host
// (assets/advert.h);
// the BackBuffer and everything else the program keeps in memory lives in the machine's memory.
#pragma once

#include <array>
#include <cstdint>

#include "assets/advert.h"
#include "intro/back_buffer.h"
#include "intro/frame_loop.h"
#include "intro/quad.h"
#include "intro/rasteriser.h"
#include "intro/run_sequence.h"
#include "intro/scroller.h"
#include "intro/services.h"
#include "pc/program_pc.h"
#include "player/player.h"

namespace moonpost::intro {

struct Intro {
  explicit Intro(pc::ProgramPc& p, const assets::Advert& a = assets::BuiltInAdvert()) : pc(p), advert(a), player(p) {}
  pc::ProgramPc& pc;
  const assets::Advert& advert;  // the text, pictures and music size the program shows
  player::Player player;
  ServicesState services;    // CrtcBasePort, SavedKeyboardVector
  RunState run;              // SoundEnabled, SoundPort, SoundIrq, SineTable, CosineTable, picture pointers
  FrameLoopState loop;       // FrameCounter, ViewDistance, RotationAngle, FpsEstimate, MixBudget, ...
  QuadState quad;            // Corners, QuadBox
  RasterState raster;        // edge lists of the rasteriser
  BackBufferState back;      // BackBuffer, DirtyBox
  ScrollerState scroller;    // ScrollLine, ScrollPos, ScrollVelocity
};

}  // namespace moonpost::intro
