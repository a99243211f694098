// The window host on SDL's dummy video driver: no display needed, so these run in CI and under
// the sanitizers. (A real window is tried by hand under Xvfb; see docs/hosts.md.)
#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/host_error.h"
#include "demo_program.h"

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

TEST(FitFourThree, LargestCentredFourThreeRectangle) {
  EXPECT_EQ(FitFourThree(960, 720), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(FitFourThree(1920, 1080), (Rect{240, 0, 1440, 1080}));  // bars left and right
  EXPECT_EQ(FitFourThree(800, 800), (Rect{0, 100, 800, 600}));      // bars above and below
  EXPECT_EQ(FitFourThree(321, 240), (Rect{0, 0, 320, 240}));
  EXPECT_EQ(FitFourThree(0, 720), (Rect{}));
}

TEST_F(WindowHostTest, ShowsTheGraphicsScreenPacedToTheWallClock) {
  machine::Machine m(DemoSettings());
  SessionOptions options;
  options.esc_at = 1s;
  Session session(m, options, out_, messages_);
  WindowHost window(session);
  bool open_in_graphics = false;
  const auto start = std::chrono::steady_clock::now();
  const int code = window.Run([&] {
    DemoProgram(m, testing::Demo(9, nullptr, false, [&] { open_in_graphics |= window.window_open(); }));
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

TEST_F(WindowHostTest, HostKeysBecomeScanCodesButFullscreenKeysStayTheHosts) {
  machine::Machine m(DemoSettings());
  Session session(m, SessionOptions{}, out_, messages_);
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
  EXPECT_EQ(window.Run([&] { DemoProgram(m, testing::Demo(0, &keys)); }), 0);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x1E61, 0x1E61, 0x1C0D, 0x011B}));
}

TEST_F(WindowHostTest, CtrlF5SavesThePictureAndItsF5NeverReachesTheProgram) {
  machine::Machine m(DemoSettings());
  Session session(m, SessionOptions{}, out_, messages_);
  WindowOptions options;
  options.captures = testing::ScratchPath("window_captures");
  std::filesystem::remove_all(options.captures);
  WindowHost window(session, options);
  std::vector<std::uint16_t> keys;
  bool pushed = false;
  const int code = window.Run([&] {
    DemoProgram(m, testing::Demo(0, &keys, false, [&] {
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
  machine::Machine m(DemoSettings());
  Session session(m, SessionOptions{}, out_, messages_);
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
  const int code = window.Run([&] { DemoProgram(m, testing::Demo(5, &keys)); });
  user.join();
  EXPECT_EQ(code, 5);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x1E61, 0x011B}));  // 'a', then Esc: no 'b'
}

TEST_F(WindowHostTest, ClosingTheWindowPressesEsc) {
  machine::Machine m(DemoSettings());
  Session session(m, SessionOptions{}, out_, messages_);
  WindowHost window(session);
  std::vector<std::uint16_t> keys;
  bool pushed = false;
  const int code = window.Run([&] {
    DemoProgram(m, testing::Demo(4, &keys, false, [&] {
      if (!pushed && m.Seconds() > 0.3) PushClose(), pushed = true;
    }));
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x011B}));
}

TEST_F(WindowHostTest, ClosingAgainStopsAProgramThatDoesNotEnd) {
  machine::Machine m(DemoSettings());
  Session session(m, SessionOptions{}, out_, messages_);
  WindowHost window(session);
  int pushed = 0;
  const int code = window.Run([&] {
    DemoProgram(m, testing::Demo(7, nullptr, true, [&] {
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
