// A collection: several files rendered to a folder, existing output kept unless --force, the
// WAV on standard output for a pipe, seeking by song position, and the status line's text.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "modplay/exit_codes.h"
#include "modplay/listener_seeks.h"
#include "modplay/status_line.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;

// Three positions of four rows each (a break on row 3), speed 6: 1701 frames to the first row,
// then 2040 frames a row at 17000 Hz.
std::vector<std::uint8_t> ThreeShortPositions(int tone) {
  ModBuilder b;
  b.Sample(1, Square(256, static_cast<std::uint32_t>(tone), 90).Loop(0, 256));
  b.Order({0, 1, 2});
  for (int p = 0; p < 3; ++p) b.Note(p, 0, p + 1, "C-2", 1).Effect(p, 3, 4, 0xD, 0);
  return b.Bytes();
}

TEST(SeveralFiles, RenderToAFolderAndASecondRunNeedsForce) {
  TempDir dir;
  std::vector<std::string> args;
  for (const char* name : {"a", "b", "c"}) {
    WriteFile(dir / (std::string(name) + ".mod"), ThreeShortPositions(name[0] - 'a' + 4));
    args.push_back((dir / (std::string(name) + ".mod")).string());
  }
  args.push_back("-o");
  args.push_back((dir / "out").string() + "/");
  const AppRun first = RunApp(args);
  ASSERT_EQ(first.code, kExitOk) << first.err;
  std::vector<std::vector<std::uint8_t>> rendered;
  for (const char* name : {"a", "b", "c"}) {
    const Wav w = ReadWav(dir / "out" / (std::string(name) + ".wav"));
    EXPECT_EQ(w.data.size(), player::PlayedBytes(1701 + 12 * 2040, 15000, true)) << name;
    rendered.push_back(w.data);
    EXPECT_NE(first.out.find((dir / "out" / (std::string(name) + ".wav")).string() + ": 0:01.6"), std::string::npos)
        << first.out;
  }
  EXPECT_FALSE(rendered[0] == rendered[1]);  // each file its own render

  WriteFile(dir / "out" / "b.wav", {1, 2, 3});
  const AppRun again = RunApp(args);
  EXPECT_EQ(again.code, kExitUsage);
  EXPECT_EQ(again.err, "modplay: " + (dir / "out" / "a.wav").string() +
                           " and 2 more output files already exist; --force replaces them\n");
  EXPECT_EQ(ReadFile(dir / "out" / "b.wav"), (std::vector<std::uint8_t>{1, 2, 3}));

  args.push_back("--force");
  const AppRun forced = RunApp(args);
  ASSERT_EQ(forced.code, kExitOk) << forced.err;
  EXPECT_TRUE(ReadWav(dir / "out" / "b.wav").data == rendered[1]);
}

TEST(SeveralFiles, OneExistingOutputFileIsRefusedAndKept) {
  TempDir dir;
  WriteFile(dir / "a.mod", ThreeShortPositions(4));
  WriteFile(dir / "a.wav", {7});
  const AppRun r = RunApp({(dir / "a.mod").string(), "-o", (dir / "a.wav").string()});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "modplay: " + (dir / "a.wav").string() + ": already exists; --force replaces it\n");
  EXPECT_EQ(ReadFile(dir / "a.wav"), std::vector<std::uint8_t>{7});
}

struct UsageCase {
  std::string name;
  std::vector<std::string> args;  // "A" and "B" stand for two modules
  std::string err;
};

class SeveralFilesUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SeveralFilesUsage, OneLineAndNothingWritten) {
  TempDir dir;
  fs::create_directory(dir / "x");
  WriteFile(dir / "x" / "song.mod", ThreeShortPositions(4));
  WriteFile(dir / "song.mod", ThreeShortPositions(5));
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) {
    args.push_back(a == "A" ? (dir / "song.mod").string() : a == "B" ? (dir / "x" / "song.mod").string() : a);
  }
  const AppRun r = RunApp(args);
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "modplay: " + GetParam().err + "\nRun 'modplay --help' for the options.\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralFilesUsage,
    ::testing::Values(UsageCase{"file", {"A", "B", "-o", "all.wav"}, "-o all.wav with several files: name a folder, as in -o all.wav/"},
                      UsageCase{"stdout", {"A", "B", "-o", "-"},
                                "-o - writes one module to standard output; for several, name a folder (-o DIR/)"},
                      UsageCase{"same_name", {"A", "B", "-o", "wavs/"}, "two of the files would render to wavs/song.wav"}),
    [](const auto& info) { return info.param.name; });

// `modplay song.mod -o - | sox -t wav - -n stat`: the WAV alone on standard output, complete
// (its header states its length), the summary on stderr.
TEST(Pipe, TheWavGoesToStandardOutputAndSoxReadsIt) {
  TempDir dir;
  WriteFile(dir / "song.mod", ThreeShortPositions(4));
  const std::string command = "'" + std::string(MODPLAY_BINARY) + "' '" + (dir / "song.mod").string() +
                              "' --mono -o - 2>'" + (dir / "err.txt").string() + "' | tee '" +
                              (dir / "piped.wav").string() + "' | sox -t wav - -n stat 2>'" +
                              (dir / "stat.txt").string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << command;
  const auto text = [](const fs::path& p) {
    const auto b = ReadFile(p);
    return std::string(b.begin(), b.end());
  };
  const std::string stat = text(dir / "stat.txt");
  const std::size_t at = stat.find("Samples read:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_EQ(std::stoul(stat.substr(at + 13)), 1701 + 12 * 2040 - 1) << stat;  // one frame dropped at 15000
  EXPECT_EQ(text(dir / "err.txt").rfind("standard output: 0:01.5, 8-bit mono", 0), 0u) << text(dir / "err.txt");
  const AppRun render = RunApp({(dir / "song.mod").string(), "--mono", "-o", (dir / "file.wav").string()});
  ASSERT_EQ(render.code, kExitOk) << render.err;
  EXPECT_TRUE(ReadFile(dir / "piped.wav") == ReadFile(dir / "file.wav"));
}

// A song of three positions (a pattern each, 64 rows of 2040 frames: kPositionFrames), written
// as SONG.MOD into `dir`.
constexpr std::uint64_t kPositionFrames = 64 * 2040;
void WriteThreePositions(const std::filesystem::path& dir) {
  ModBuilder b;
  b.Sample(1, Square(256, 4, 90).Loop(0, 256));
  b.Order({0, 1, 2});
  for (int p = 0; p < 3; ++p) b.Note(p, 0, p + 1, "C-2", 1);
  WriteFile(dir / "SONG.MOD", b.Bytes());
}

// Seeking moves the song and the time shown with it: the run ends with the song, and while
// position 3 plays the time shown is its time in the song (two positions later than the bytes
// played say), not the bytes played.
TEST(Seek, TheSongGoesOnFromThePositionAndTheTimeFollows) {
  TempDir dir;
  WriteThreePositions(dir.path());
  // At its first turn the front end asks for song position 3; while position 3 is heard it
  // notes the song bytes less the bytes played.
  bool asked = false;
  std::vector<std::int64_t> aheads;
  const Captured c = RunCaptured(ModuleIn(dir.path()), [&](ModRun& run) {
    if (!asked) {
      asked = true;
      run.program().Seek(3);
    }
    const SongPlace place = run.program().PlaceAt(run.bytes_taken());
    if (place.position == 3) aheads.push_back(static_cast<std::int64_t>(place.song_bytes - run.bytes_taken()));
  });
  ASSERT_EQ(c.result.outcome, RunOutcome::kFinished) << c.result.player_message;
  EXPECT_EQ(c.bytes.size(), player::PlayedBytes(1701 + kPositionFrames, 15000, false));  // position 3 only
  ASSERT_GT(aheads.size(), 10u);
  for (std::int64_t ahead : aheads) {
    EXPECT_LE(ahead, static_cast<std::int64_t>(2 * kPositionFrames));
    EXPECT_GE(ahead, static_cast<std::int64_t>(2 * kPositionFrames) - 40);  // the frames the card skips
  }
}

// The listener's seeks as the terminal's keys and the page's keys and bar take them: presses in
// a row count from the position last asked for until it is heard (two presses on from position 1
// go to 3), and on from the last position, or to the song's end, the file is over: nothing is
// asked and the song plays on where it was sent. Before the song is planned (a key pressed while
// the player loads it) a seek is let go: it used to end the file, its length being 0 then.
TEST(ListenerSeeks, PressesInARowCountAndPastTheEndTheFileIsOver) {
  TempDir dir;
  WriteThreePositions(dir.path());
  ListenerSeeks seeks;
  std::vector<SeekAnswer> answers;
  ModRun run(ModuleIn(dir.path()));
  StatusInfo loading;
  EXPECT_EQ(seeks.ToTime(run.program(), loading, 1), SeekAnswer::kNotYet);
  EXPECT_EQ(seeks.ByPosition(run.program(), loading, true), SeekAnswer::kNotYet);
  Capture capture;
  run.SetListener(&capture);
  machine::Machine& m = run.machine();
  m.SetHostTurn(m.profile().hz / kFramesPerSecond, [&] {
    ModplayProgram& program = run.program();
    if (!answers.empty() || !program.planned()) return;
    StatusInfo shown;
    shown.total_seconds = program.plan().song_seconds();
    shown.place = program.PlaceAt(0);
    answers = {seeks.ByPosition(program, shown, true), seeks.ByPosition(program, shown, true),
               seeks.ByPosition(program, shown, true), seeks.ToTime(program, shown, shown.total_seconds)};
  });
  const RunResult result = run.Run();
  m.SetHostTurn(0, nullptr);
  ASSERT_EQ(result.outcome, RunOutcome::kFinished) << result.player_message;
  using enum SeekAnswer;
  EXPECT_EQ(answers, (std::vector<SeekAnswer>{kAsked, kAsked, kFileOver, kFileOver}));
  EXPECT_EQ(capture.bytes.size(), player::PlayedBytes(1701 + kPositionFrames, 15000, false));  // position 3 only
}

TEST(StatusLine, ShowsFilePlaceAndSpeed) {
  StatusInfo s;
  s.title = "carrier detect";
  s.file_number = 2;
  s.file_count = 3;
  s.place = SongPlace{5, 7, 12, 16, 3, 0};
  s.elapsed_seconds = 65;
  s.total_seconds = 92;
  EXPECT_EQ(StatusLine(s, 200).substr(0, 70),
            "[2/3] carrier detect  pos 05/16  pat 07  row 12  spd 3  1:05 / 1:32  [");
  EXPECT_EQ(FinalLine(s), "[2/3] carrier detect  played 1:05 of 1:32");
  s.file_count = 1;
  EXPECT_EQ(FinalLine(s), "carrier detect  played 1:05 of 1:32");
}

// However narrow the terminal, the line fits it, and a name is never cut inside a character.
TEST(StatusLine, IsCutToTheWidth) {
  StatusInfo s;
  s.title = "\xc3\xa9t\xc3\xa9 \xc3\xa0 Paris";  // "été à Paris"
  s.total_seconds = 60;
  for (std::size_t columns : {1, 5, 7, 30, 60, 79, 200}) {
    const std::string line = StatusLine(s, columns);
    std::size_t chars = 0;
    for (char c : line) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(chars, columns) << line;
    EXPECT_NE(static_cast<unsigned char>(line.back()) & 0xC0, 0xC0) << line;  // no lead byte left alone
  }
  EXPECT_EQ(StatusLine(s, 2), "\xc3\xa9t");
}

}  // namespace
}  // namespace moonpost::modplay::testing
