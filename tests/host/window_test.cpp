// The window host on SDL's dummy video driver: no display needed, so these run in CI and under
// the sanitizers. (A real window is tried by hand under Xvfb; see docs/hosts.md.)
#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "host/host_error.h"
#include "demo_program.h"
#include "pc/pc.h"

namespace moonpost::host {
namespace {

using namespace std::chrono_literals;
using testing::DemoProgram;
using testing::DemoSettings;

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
  std::FILE* out_ = std::tmpfile();
  std::FILE* messages_ = std::tmpfile();
  void TearDown() override {
    std::fclose(out_);
    std::fclose(messages_);
  }
};

void PushKey(SDL_Scancode sc, bool down, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushClose() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST_F(WindowHostTest, ShowsTheGraphicsScreenPacedToTheWallClock) {
  pc::Pc pc(DemoSettings());
  machine::Machine& m = pc.machine();
  SessionOptions options;
  options.esc_at = 1s;
  Session session(pc, options, out_, messages_);
  WindowHost window(session);
  bool open_in_graphics = false;
  const auto start = std::chrono::steady_clock::now();
  const int code = window.Run([&] {
    DemoProgram(pc.program(), testing::Demo(9, nullptr, false, [&] { open_in_graphics |= window.window_open(); }));
  });
  const double wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(code, 9);
  EXPECT_TRUE(open_in_graphics);
  EXPECT_FALSE(window.window_open());  // the demo went back to text mode
  // The demo draws the same picture on every pass: it is presented when it first appears (and
  // again only if the window asks to be redrawn), not at every scan-out.
  EXPECT_GE(window.frames_presented(), 1u);
  EXPECT_LE(window.frames_presented(), 3u);
  // The machine never runs ahead of the wall clock (it may fall behind on a slow host).
  EXPECT_GE(wall_seconds, m.Seconds() - 0.05);
}

// What the window's surface shows at (x, y), as red, green, blue.
std::array<int, 3> SurfaceColour(SDL_Window* window, int x, int y) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || x >= surface->w || y >= surface->h) return {-1, -1, -1};
  Uint32 pixel = 0;
  std::memcpy(&pixel, static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4, 4);
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  return {r, g, b};
}

std::array<int, 3> DemoColour(int x, int y) {
  const auto& dac = machine::Vga::DefaultGraphicsPalette();
  std::array<int, 3> rgb{};
  for (int c = 0; c < 3; ++c) {
    const int v6 = dac[testing::DemoPixel(x, y) * 3 + c];
    rgb[c] = (v6 << 2) | (v6 >> 4);
  }
  return rgb;
}

// By default the picture is scaled into the window's surface; SDL_RENDER_DRIVER picks a renderer.
TEST_F(WindowHostTest, ThePictureFillsTheWindowAtFourThreeAndKeepsItsShapeOnResize) {
  for (const char* renderer : {"", "software"}) {
    SCOPED_TRACE(std::string("SDL_RENDER_DRIVER=") + renderer);
    if (*renderer != '\0') setenv("SDL_RENDER_DRIVER", renderer, 1);
    else unsetenv("SDL_RENDER_DRIVER");
    pc::Pc pc(DemoSettings());
    machine::Machine& m = pc.machine();
    Session session(pc, SessionOptions{}, out_, messages_);
    WindowHost window(session);
    int step = 0;
    const int code = window.Run([&] {
      DemoProgram(pc.program(), testing::Demo(0, nullptr, false, [&] {
        SDL_Window* w = window.sdl_window();
        if (step == 0 && m.Seconds() > 0.2) {
          // 960x720: source pixel (100, 50) covers columns 300..302 and rows 180..183.
          EXPECT_EQ(SurfaceColour(w, 300, 180), DemoColour(100, 50));
          EXPECT_EQ(SurfaceColour(w, 959, 719), DemoColour(319, 199));
          SDL_SetWindowSize(w, 1280, 720);
          ++step;
        } else if (step == 1 && m.Seconds() > 0.4) {
          EXPECT_EQ(SurfaceColour(w, 159, 0), (std::array<int, 3>{0, 0, 0})) << "a bar at the left";
          EXPECT_EQ(SurfaceColour(w, 160, 0), DemoColour(0, 0));
          EXPECT_EQ(SurfaceColour(w, 460, 180), DemoColour(100, 50));
          EXPECT_EQ(SurfaceColour(w, 1120, 719), (std::array<int, 3>{0, 0, 0})) << "a bar at the right";
          PushKey(SDL_SCANCODE_ESCAPE, true);
          PushKey(SDL_SCANCODE_ESCAPE, false);
          ++step;
        }
      }));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(step, 2);
  }
  unsetenv("SDL_RENDER_DRIVER");
}

TEST_F(WindowHostTest, HostKeysBecomeScanCodesButFullscreenKeysStayTheHosts) {
  pc::Pc pc(DemoSettings());
  Session session(pc, SessionOptions{}, out_, messages_);
  WindowHost window(session);
  PushKey(SDL_SCANCODE_A, true);
  PushKey(SDL_SCANCODE_A, true, KMOD_NONE, 1);  // the host's key repeat
  PushKey(SDL_SCANCODE_A, false);
  PushKey(SDL_SCANCODE_F11, true);
  PushKey(SDL_SCANCODE_F11, false);
  PushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT);
  PushKey(SDL_SCANCODE_RETURN, false, KMOD_LALT);
  PushKey(SDL_SCANCODE_RETURN, true);  // a plain Enter goes through
  PushKey(SDL_SCANCODE_RETURN, false);
  PushKey(SDL_SCANCODE_ESCAPE, true);
  PushKey(SDL_SCANCODE_ESCAPE, false);
  std::vector<std::uint16_t> keys;
  EXPECT_EQ(window.Run([&] { DemoProgram(pc.program(), testing::Demo(0, &keys)); }), 0);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x1E61, 0x1E61, 0x1C0D, 0x011B}));
}

TEST_F(WindowHostTest, CtrlF5SavesThePictureAndItsF5NeverReachesTheProgram) {
  pc::Pc pc(DemoSettings());
  machine::Machine& m = pc.machine();
  Session session(pc, SessionOptions{}, out_, messages_);
  WindowOptions options;
  options.captures = testing::ScratchPath("window_captures");
  std::filesystem::remove_all(options.captures);
  WindowHost window(session, options);
  std::vector<std::uint16_t> keys;
  bool pushed = false;
  const int code = window.Run([&] {
    DemoProgram(pc.program(), testing::Demo(0, &keys, false, [&] {
      if (pushed || m.Seconds() < 0.2) return;  // a picture has been scanned out
      pushed = true;
      PushKey(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
      PushKey(SDL_SCANCODE_F5, true, KMOD_LCTRL);
      PushKey(SDL_SCANCODE_LCTRL, false);
      PushKey(SDL_SCANCODE_F5, false);  // released after Ctrl: still the host's
      PushKey(SDL_SCANCODE_F5, true);   // a plain F5 is the program's
      PushKey(SDL_SCANCODE_F5, false);
      PushKey(SDL_SCANCODE_ESCAPE, true);
      PushKey(SDL_SCANCODE_ESCAPE, false);
    }));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x3F00, 0x011B}));
  testing::ExpectDemoPicture(options.captures / "moonpost-0001.png");
  EXPECT_FALSE(std::filesystem::exists(options.captures / "moonpost-0002.png"));
  std::filesystem::remove_all(options.captures);
}

TEST_F(WindowHostTest, PauseHoldsTheMachineAndTheKeysTypedMeanwhile) {
  pc::Pc pc(DemoSettings());
  Session session(pc, SessionOptions{}, out_, messages_);
  WindowHost window(session);
  std::vector<std::uint16_t> keys;
  // Another thread plays the user: it waits until the host has paused (bounded, never timed).
  std::thread user([&] {
    for (int i = 0; i < 10'000 && !window.paused(); ++i) std::this_thread::sleep_for(1ms);
    PushKey(SDL_SCANCODE_B, true);
    PushKey(SDL_SCANCODE_B, false);
    PushKey(SDL_SCANCODE_PAUSE, true);
    PushKey(SDL_SCANCODE_PAUSE, false);
    PushKey(SDL_SCANCODE_ESCAPE, true);
    PushKey(SDL_SCANCODE_ESCAPE, false);
  });
  PushKey(SDL_SCANCODE_A, true);
  PushKey(SDL_SCANCODE_A, false);
  PushKey(SDL_SCANCODE_PAUSE, true);
  PushKey(SDL_SCANCODE_PAUSE, false);
  const int code = window.Run([&] { DemoProgram(pc.program(), testing::Demo(5, &keys)); });
  user.join();
  EXPECT_EQ(code, 5);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x1E61, 0x011B}));  // 'a', then Esc: no 'b'
}

TEST_F(WindowHostTest, ClosingTheWindowPressesEsc) {
  pc::Pc pc(DemoSettings());
  machine::Machine& m = pc.machine();
  Session session(pc, SessionOptions{}, out_, messages_);
  WindowHost window(session);
  std::vector<std::uint16_t> keys;
  bool pushed = false;
  const int code = window.Run([&] {
    DemoProgram(pc.program(), testing::Demo(4, &keys, false, [&] {
      if (!pushed && m.Seconds() > 0.3) PushClose(), pushed = true;
    }));
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x011B}));
}

TEST_F(WindowHostTest, ClosingAgainStopsAProgramThatDoesNotEnd) {
  pc::Pc pc(DemoSettings());
  machine::Machine& m = pc.machine();
  Session session(pc, SessionOptions{}, out_, messages_);
  WindowHost window(session);
  int pushed = 0;
  const int code = window.Run([&] {
    DemoProgram(pc.program(), testing::Demo(7, nullptr, true, [&] {
      // Paced: 1.5 s of machine time is at least 1.2 s on the wall.
      if (pushed == 0 && m.Seconds() > 0.1) PushClose(), ++pushed;
      if (pushed == 1 && m.Seconds() > 1.5) PushClose(), ++pushed;
    }));
  });
  EXPECT_EQ(code, kHardStopExitCode);
  EXPECT_LT(m.Seconds(), 1.6);
}

}  // namespace
}  // namespace moonpost::host
