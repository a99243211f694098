// End-to-end runs of the built intro programs, as a user starts them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

const fs::path kApps = fs::path(MOONPOST_BINARY_DIR) / "apps";

struct Result {
  int exit_code = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of this test alone (test processes and builds share the temporary folder).
fs::path ScratchFolder() {
  return fs::temp_directory_path() /
         fmt::format("moonpost_{}_{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), getpid());
}

// Runs `command` through the shell from the test's scratch folder, capturing both streams.
Result RunShell(const std::string& command) {
  const fs::path dir = ScratchFolder();
  fs::create_directories(dir);
  const std::string full = fmt::format("cd '{}' && {{ {} ; }} > out.txt 2> err.txt < /dev/null", dir.string(), command);
  const int status = std::system(full.c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(dir / "out.txt");
  r.err = Slurp(dir / "err.txt");
  return r;
}

std::string Pc() { return fmt::format("'{}'", (kApps / "moonpost-pc").string()); }

class ProgramsTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(ScratchFolder()); }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kApps / "moonpost-pc"));
    ASSERT_TRUE(fs::exists(kApps / "moonpost.exe"));
  }
};

TEST_F(ProgramsTest, HeadlessRunWithoutSoundEndsByEscAndPrintsTheAdvertInUtf8) {
  const Result r = RunShell(Pc() + " --headless --esc-at 2s -- /no");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("╔"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("╚"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("moonpost /no for no sound!"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\xC9'), std::string::npos) << "raw code page 437 bytes on a UTF-8 console";
  EXPECT_EQ(r.err, "");
}

TEST_F(ProgramsTest, RawConsoleGivesTheDosBytes) {
  const Result r = RunShell(Pc() + " --headless --esc-at 1s --raw-console -- /no");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\xC9\xCD\xCD"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("╔"), std::string::npos);
}

TEST_F(ProgramsTest, StatsLineReportsTheShow) {
  const Result r = RunShell(Pc() + " --headless --esc-at 3s --stats -- /no");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("moonpost-pc: stats: ")) << r.err;
  EXPECT_NE(r.err.find(" frames shown, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" fps average, view distance "), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(ProgramsTest, HeadlessRunWithSoundReportsTheCardAndRecordsIt) {
  const fs::path wav = ScratchFolder() / "show.wav";
  const Result r = RunShell(fmt::format("{} --headless --esc-at 3s --wav '{}'", Pc(), wav.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("playing at 17000z Irq:7 Port:556\r\n")) << r.out;
  EXPECT_NE(r.out.find("moonpost /no for no sound!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("moonpost-pc: wav: "), std::string::npos) << r.err;
  const std::string bytes = Slurp(wav);
  ASSERT_GT(bytes.size(), 44u + 17'000u);
  // The music is not silence.
  EXPECT_GT(std::count_if(bytes.begin() + 44, bytes.end(), [](char c) { return c != '\x80'; }), 10'000);
}

TEST_F(ProgramsTest, VideoOfTheShowWithItsSound) {
  ASSERT_EQ(std::system("command -v ffmpeg > /dev/null && command -v ffprobe > /dev/null"), 0)
      << "ffmpeg and ffprobe are needed for video export (./dev installs them)";
  const fs::path video = ScratchFolder() / "show.mp4";
  const Result r = RunShell(fmt::format("{} --headless --esc-at 4s --video '{}'", Pc(), video.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("moonpost-pc: video: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", with sound)"), std::string::npos) << r.err;
  const Result probe = RunShell(fmt::format(
      "ffprobe -v error -show_entries stream=codec_name -of compact '{}'", video.string()));
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out << probe.err;
  EXPECT_NE(probe.out.find("codec_name=aac"), std::string::npos) << probe.out << probe.err;
}

TEST_F(ProgramsTest, WindowRunOnTheDummyDriverEndsByEsc) {
  const Result r = RunShell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + Pc() + " --esc-at 1s -- /no");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("moonpost /no for no sound!"), std::string::npos) << r.out;
}

TEST_F(ProgramsTest, MoonpostExeFindsItselfFromAnyFolderAndEndsItsWayOnATermSignal) {
  // Started from a scratch folder. SIGTERM (like Ctrl+C, which a background job of a script
  // cannot receive) reaches the window as a request to quit: Esc. `timeout` passes the signal on
  // and guards the test against a run that does not end.
  const Result r = RunShell(fmt::format(
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 '{}' & pid=$!; sleep 2; kill -TERM $pid; wait $pid",
      (kApps / "moonpost.exe").string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // It found its own file and the music appended to it: the card was reported, the player ran.
  EXPECT_TRUE(r.out.starts_with("playing at 17000z Irq:7 Port:556\r\n")) << r.out;
  EXPECT_EQ(r.out.find("Error occured"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("moonpost /no for no sound!"), std::string::npos) << r.out;
}

TEST_F(ProgramsTest, MoonpostExeWithoutADisplaySaysSoInOneLine) {
  struct Case {
    const char* environment;
    const char* first_words;
  };
  // Display 2989 has no server (no one starts Xvfb that high). SDL would fall back to a driver
  // that draws into memory and run unseen; it must say so and stop instead, at once (a hang
  // ends with timeout's 124).
  const Case cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "moonpost.exe: no display"},
      // SDL's fallback drivers start D-Bus, which keeps memory to the end: no leak check here.
      {"-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:2989 ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"",
       "moonpost.exe: cannot open the display ':2989'"},
  };
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X2989"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const Result r = RunShell(
        fmt::format("env {} SDL_AUDIODRIVER=dummy timeout 20 '{}'", c.environment, (kApps / "moonpost.exe").string()));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.first_words)) << r.err;
    EXPECT_NE(r.err.find("moonpost-pc --headless"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(ProgramsTest, WindowlessMoonpostPcPointsAtHeadless) {
  const Result r = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Pc());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
