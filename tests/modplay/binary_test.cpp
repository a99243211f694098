// The built program: exit codes and output as a shell sees them, and playing in real time
// through SDL's disk driver, which writes what the device was given to a file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "modplay/exit_codes.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;

struct ProcessRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the modplay binary with `args` under `env` (VAR=value ...), stdin from /dev/null.
ProcessRun RunBinary(const std::string& args, const std::string& env, const TempDir& dir) {
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  const std::string command = "env " + env + " '" + std::string(MODPLAY_BINARY) + "' " + args + " </dev/null >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ProcessRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto text = [](const fs::path& p) {
    const auto b = ReadFile(p);
    return std::string(b.begin(), b.end());
  };
  r.out = text(out);
  r.err = text(err);
  return r;
}

std::vector<std::uint8_t> ShortSong() {
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Order({0});
  b.Note(0, 0, 1, "C-2", 1).Note(0, 4, 2, "G-2", 1).Effect(0, 7, 4, 0xD, 0);  // 8 rows: about a second
  return b.Bytes();
}

TEST(Binary, RendersAWavAndSaysWhatRateTheCardPlayed) {
  TempDir dir;
  WriteFile(dir / "song.mod", ShortSong());
  const ProcessRun r = RunBinary("'" + (dir / "song.mod").string() + "' -o '" + (dir / "song.wav").string() + "'", "", dir);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  const Wav w = ReadWav(dir / "song.wav");
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.rate, 16667u);
  EXPECT_EQ(w.bits, 8);
  // 1701 + 8 * 2040 frames mixed, less the byte the card skips at the block boundary.
  EXPECT_EQ(w.data.size(), 2u * (1701 + 8 * 2040) - 2);
  EXPECT_NE(r.out.find("8-bit stereo at 16667 Hz (17000 Hz asked; the card plays 16666.7 Hz)"), std::string::npos)
      << r.out;
}

TEST(Binary, BadInputIsOneLineAndExitCodeFour) {
  TempDir dir;
  WriteFile(dir / "notes.mod", std::vector<std::uint8_t>(700, 'x'));
  const ProcessRun r = RunBinary("'" + (dir / "notes.mod").string() + "'", "", dir);
  EXPECT_EQ(r.code, kExitNotPlayable);
  EXPECT_EQ(r.err, "modplay: " + (dir / "notes.mod").string() + ": not a module: it is a text file\n");
  EXPECT_EQ(r.out, "");
}

// Without a terminal, playing prints nothing; the device gets exactly the rendered bytes.
TEST(Binary, PlayingFeedsTheDeviceTheRenderedBytesAndPrintsNothing) {
  TempDir dir;
  WriteFile(dir / "song.mod", ShortSong());
  const fs::path raw = dir / "device.raw";
  const ProcessRun play = RunBinary("'" + (dir / "song.mod").string() + "' --mono",
                                    "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw.string() + "'", dir);
  EXPECT_EQ(play.code, kExitOk);
  EXPECT_EQ(play.out, "");
  EXPECT_EQ(play.err, "");
  const AppRun render = RunApp({(dir / "song.mod").string(), "--mono", "-o", (dir / "song.wav").string()});
  ASSERT_EQ(render.code, kExitOk) << render.err;
  // The device plays silence wherever its queue ran dry (a loaded test machine may keep modplay
  // from its turn for longer than the queue lasts), so silence is left out on both sides.
  const auto sound = [](std::vector<std::uint8_t> bytes) {
    bytes.erase(std::remove(bytes.begin(), bytes.end(), std::uint8_t{128}), bytes.end());
    return bytes;
  };
  const std::vector<std::uint8_t> expected = sound(ReadWav(dir / "song.wav").data);
  ASSERT_GT(expected.size(), 10000u);
  EXPECT_TRUE(sound(ReadFile(raw)) == expected);
}

TEST(Binary, NoSoundDeviceIsOneLine) {
  TempDir dir;
  WriteFile(dir / "song.mod", ShortSong());
  const ProcessRun r = RunBinary("'" + (dir / "song.mod").string() + "'", "SDL_AUDIODRIVER=nosuchdriver", dir);
  EXPECT_EQ(r.code, kExitFailure);
  EXPECT_EQ(r.err.rfind("modplay: no sound device to play on (", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace moonpost::modplay::testing

namespace moonpost::modplay::testing {
namespace {

// A render ended by a signal leaves no half-written file and reports the signal.
TEST(Binary, AnInterruptedRenderLeavesNoFile) {
  TempDir dir;
  const std::string module = std::string(MOONPOST_SOURCE_DIR) + "/assets/music/moonpost.mod";
  const std::string wav = (dir / "long.wav").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(MODPLAY_BINARY, "modplay", module.c_str(), "-o", wav.c_str(), "--loops", "100",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the render has started writing (beside the target), then end it.
  const auto writing = [&] {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".long-", 0) == 0 && e.file_size() > 44) return true;
    return false;
  };
  // Bounded only so that a hang fails: a loaded host may take its time to start.
  for (int i = 0; i < 120'000 && !writing(); ++i) usleep(1000);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(wav));
}

}  // namespace
}  // namespace moonpost::modplay::testing
