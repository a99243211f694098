#include "host/headless.h"

#include <gtest/gtest.h>
#include <png.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "host/host_error.h"
#include "host/png_recorder.h"
#include "demo_program.h"
#include "pc/pc.h"

namespace moonpost::host {
namespace {

using namespace std::chrono_literals;
using testing::DemoProgram;
using testing::DemoSettings;

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

struct Captured {
  std::FILE* out = std::tmpfile();
  std::FILE* messages = std::tmpfile();
  ~Captured() {
    std::fclose(out);
    std::fclose(messages);
  }
};

TEST(HeadlessHost, EscAtEndsTheProgramWithItsExitCode) {
  pc::Pc pc(DemoSettings());
  machine::Machine& m = pc.machine();
  Captured io;
  SessionOptions options;
  options.esc_at = 2s;
  HeadlessHost host(pc, options, io.out, io.messages);
  std::vector<std::uint16_t> keys;
  const int code = host.Run([&] { DemoProgram(pc.program(), testing::Demo(7, &keys)); });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x011B}));
  // Esc went down at 2 s; the demo takes it within a pass of its loop.
  EXPECT_GE(m.Seconds(), 2.0);
  EXPECT_LT(m.Seconds(), 2.2);
  EXPECT_EQ(ReadAll(io.out), "╔═╗ demo over\r\n");
  EXPECT_EQ(ReadAll(io.messages), "");
  EXPECT_FALSE(host.session().Report().hard_stopped);
}

TEST(HeadlessHost, KeyScriptReachesTheProgramInOrder) {
  pc::Pc pc(DemoSettings());
  Captured io;
  SessionOptions options;
  options.keys = ParseKeyScript("1s:a, 1.5s:hold-lshift, 2s:b, 2.5s:release-lshift, 3s:up, 3.5s:c, 4s:esc");
  HeadlessHost host(pc, options, io.out, io.messages);
  std::vector<std::uint16_t> keys;
  EXPECT_EQ(host.Run([&] { DemoProgram(pc.program(), testing::Demo(0, &keys)); }), 0);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0], 0x1E61);     // a
  EXPECT_EQ(keys[1], 0x3042);     // B: shift was held
  EXPECT_EQ(keys[2] >> 8, 0x48);  // the grey up arrow (after E0h)
  EXPECT_EQ(keys[3], 0x2E63);     // c: shift released again
  EXPECT_EQ(keys[4], 0x011B);
}

TEST(HeadlessHost, HardStopEndsAProgramThatIgnoresEsc) {
  pc::Pc pc(DemoSettings());
  machine::Machine& m = pc.machine();
  Captured io;
  SessionOptions options;
  options.stop_at = 1s;
  options.stop_grace = 2s;
  HeadlessHost host(pc, options, io.out, io.messages);
  std::vector<std::uint16_t> keys;
  const int code = host.Run([&] { DemoProgram(pc.program(), testing::Demo(7, &keys, true)); });
  EXPECT_EQ(code, kHardStopExitCode);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x011B}));  // Esc was pressed at the stop time
  EXPECT_TRUE(host.session().Report().hard_stopped);
  EXPECT_NEAR(m.Seconds(), 3.0, 0.01);
  EXPECT_EQ(ReadAll(io.messages),
            "moonpost-pc: stop time 1s reached: pressing Esc\n"
            "moonpost-pc: the program did not end within 2s of the stop time 1s: run stopped at 3.00 s\n");
}

TEST(HeadlessHost, StopTimeEndsTheRunTheProgramsWayWhenItListens) {
  pc::Pc pc(DemoSettings());
  Captured io;
  SessionOptions options;
  options.stop_at = 1500ms;
  HeadlessHost host(pc, options, io.out, io.messages);
  EXPECT_EQ(host.Run([&] { DemoProgram(pc.program(), testing::Demo(5)); }), 5);
  EXPECT_FALSE(host.session().Report().hard_stopped);
}

TEST(HeadlessHost, AnInterruptPressesEscASecondStopsTheRun) {
  {
    pc::Pc pc(DemoSettings());
    machine::Machine& m = pc.machine();
    Captured io;
    HeadlessHost host(pc, SessionOptions{}, io.out, io.messages);
    bool raised = false;
    const int code = host.Run([&] {
      DemoProgram(pc.program(), testing::Demo(6, nullptr, false, [&] {
        if (!raised && m.Seconds() > 0.5) raised = true, std::raise(SIGINT);
      }));
    });
    EXPECT_EQ(code, 6);  // the program ended its own way, on Esc
    EXPECT_EQ(ReadAll(io.messages), "moonpost-pc: interrupted: pressing Esc (interrupt again to stop at once)\n");
  }
  {
    pc::Pc pc(DemoSettings());
    machine::Machine& m = pc.machine();
    Captured io;
    HeadlessHost host(pc, SessionOptions{}, io.out, io.messages);
    int raised = 0;
    const int code = host.Run([&] {
      DemoProgram(pc.program(), testing::Demo(6, nullptr, true, [&] {
        if (raised == 0 && m.Seconds() > 0.5) ++raised, std::raise(SIGTERM);
        if (raised == 1 && m.Seconds() > 1.0) ++raised, std::raise(SIGINT);
      }));
    });
    EXPECT_EQ(code, kInterruptedExitCode);
    EXPECT_LT(m.Seconds(), 1.1);
    EXPECT_NE(ReadAll(io.messages).find("moonpost-pc: interrupted again: run stopped\n"), std::string::npos);
  }
  // The host gave the signals back as it found them.
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGINT));
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
}

TEST(HeadlessStopAt, ADefaultStopAfterTheLastScriptedKey) {
  SessionOptions none;
  EXPECT_EQ(HeadlessStopAt(none), 60s);
  SessionOptions esc;
  esc.esc_at = 30s;
  EXPECT_EQ(HeadlessStopAt(esc), 90s + kTapLength);
  SessionOptions keys;
  keys.keys = ParseKeyScript("5s:hold-a,2m:b");
  EXPECT_EQ(HeadlessStopAt(keys), 3min + kTapLength);
  SessionOptions given = keys;
  given.stop_at = 10s;
  EXPECT_EQ(HeadlessStopAt(given), 10s);
}

TEST(HeadlessHost, RecordsFramesOfTheGraphicsScreen) {
  namespace fs = std::filesystem;
  const fs::path dir = testing::ScratchPath("headless_frames");
  fs::remove_all(dir);
  pc::Pc pc(DemoSettings());
  Captured io;
  SessionOptions options;
  options.esc_at = 1s;
  options.frames_dir = dir;
  options.every = 10;
  HeadlessHost host(pc, options, io.out, io.messages);
  EXPECT_EQ(host.Run([&] { DemoProgram(pc.program(), testing::Demo(7)); }), 7);
  // About 70 scan-outs a second in graphics mode: 1 s of show gives 7 or 8 files.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_GE(files, 7u);
  EXPECT_LE(files, 8u);
  const std::string messages = ReadAll(io.messages);
  EXPECT_NE(messages.find(fmt::format("moonpost-pc: frames: {} PNG files in {}", files, dir.string())),
            std::string::npos)
      << messages;

  // The second file (scan-out 10) shows the demo's picture through the default palette.
  testing::ExpectDemoPicture(dir / PngRecorder::FileName(1));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace moonpost::host
