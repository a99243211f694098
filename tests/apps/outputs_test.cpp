// What moonpost-pc's recordings leave behind, however the run ends: the rules for --wav's and
// --video's targets (nothing that was there is lost, special files are never removed, the
// program and its drive are never overwritten) and the ending signals (finished recordings
// are whole, no part file is left).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using moonpost::testing::Child;
using moonpost::testing::ScratchFolder;
using moonpost::testing::NamesStartingWith;
using moonpost::testing::SlurpFile;
using moonpost::testing::WavProblem;

const fs::path kApps = fs::path(MOONPOST_BINARY_DIR) / "apps";

bool IsKind(const fs::path& p, mode_t kind) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

void NoTemporaries(const fs::path& dir) { EXPECT_EQ(NamesStartingWith(dir, "."), std::vector<std::string>{}); }

// What a failed write must print: its one line, and nothing of an abort.
void OneLineNoAbort(const fs::path& dir) {
  const std::string err = SlurpFile(dir / "err.txt");
  EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
  const std::size_t first = err.find("sound recording stopped");
  EXPECT_EQ(err.find("sound recording stopped", first + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("--wav"), std::string::npos) << err;  // no second line from finishing it
}

struct OutputCase {
  const char* name;
  const char* script;  // run by /bin/sh in a fresh folder; $PC is moonpost-pc, $EXE moonpost.exe
  int exit_code;
  const char* err_part;
  std::function<void(const fs::path& dir)> check;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kQuick = "--headless --esc-at 1s";
constexpr const char* kFrames = "--headless --esc-at 3s --every 1000 --frames";  // one frame
constexpr const char* kSound = "--headless --esc-at 2s";                         // the card plays

const OutputCase kOutputCases[] = {
    {"ExistingFileKeptWhenTheRunCannotStart",
     "printf precious > old.wav; printf x > blocker; exec \"$PC\" $QUICK --wav old.wav --frames blocker/sub -- /no", 2,
     "blocker",
     [](const fs::path& d) {
       EXPECT_EQ(SlurpFile(d / "old.wav"), "precious");
       NoTemporaries(d);
     }},
    // A FIFO is written to, never replaced; a run without sound gives its reader an empty WAV.
    {"FifoUntouched",
     "mkfifo pipe; cat pipe > got & \"$PC\" $QUICK --wav pipe -- /no; s=$?; wait; \"$PC\" $QUICK --wav file.wav -- /no "
     "|| exit 9; exit $s",
     0, "wav: pipe holds no sound",
     [](const fs::path& d) {
       EXPECT_TRUE(IsKind(d / "pipe", S_IFIFO));
       EXPECT_EQ(fs::file_size(d / "got"), 44u);
       EXPECT_EQ(SlurpFile(d / "got"), SlurpFile(d / "file.wav"));
     }},
    {"DeviceUntouched", "mknod null c 1 3 || exit 99; exec \"$PC\" $QUICK --wav null -- /no", 0, "",
     [](const fs::path& d) { EXPECT_TRUE(IsKind(d / "null", S_IFCHR)); }},
    {"TheRunningProgramIsRefusedByAnyName",
     "cp \"$PC\" pc; ln pc alias; exec ./pc $QUICK --wav alias -- /no", 2,
     "alias: is the running program; it is not overwritten",
     [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "pc"), SlurpFile(kApps / "moonpost-pc")); }},
    {"TheMountedProgramIsRefused",
     "mkdir D; cp \"$EXE\" D/moonpost.exe; exec \"$PC\" $QUICK --dir D --wav D/moonpost.exe -- /no", 2,
     "is a file of the mounted folder",
     [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "D/moonpost.exe"), SlurpFile(kApps / "moonpost.exe")); }},
    {"AVideoOverTheMountedProgramIsRefused",
     // A second name for the program, with a video's extension: refused by what it is, not its name.
     "mkdir D; cp \"$EXE\" D/MOONPOST.EXE; ln D/MOONPOST.EXE D/show.mp4; exec \"$PC\" $QUICK --dir D --video D/./show.mp4 -- /no", 2,
     "is a file of the mounted folder",
     [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "D/MOONPOST.EXE"), SlurpFile(kApps / "moonpost.exe")); }},
    {"MissingFoldersAreMadeForWav", "exec \"$PC\" $QUICK --wav new/sub/x.wav -- /no", 0, "",
     [](const fs::path& d) { EXPECT_EQ(fs::file_size(d / "new/sub/x.wav"), 44u); }},
    {"AFileInTheWaySaysWhy", "printf x > new; exec \"$PC\" $QUICK --wav new/x.wav -- /no", 2, "new is not a folder",
     [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "new"), "x"); }},
    // Frames are output files too: never over the program or the drive's files, by any name.
    {"FramesThroughAHardLinkToTheProgram",
     "cp \"$PC\" pc; mkdir F; ln pc F/frame-000000.png; exec ./pc $FRAMES F -- /no", 3,
     "F/frame-000000.png: is the running program; it is not overwritten",
     [](const fs::path& d) {
       EXPECT_EQ(SlurpFile(d / "pc"), SlurpFile(kApps / "moonpost-pc"));
       EXPECT_NE(SlurpFile(d / "err.txt").find("frames: none written to F (writing failed)"), std::string::npos);
     }},
    {"FramesThroughASymlinkToTheMountedProgram",
     "mkdir D F; cp \"$EXE\" D/moonpost.exe; ln -s ../D/moonpost.exe F/frame-000000.png; "
     "exec \"$PC\" --dir D $FRAMES F -- /no",
     3, "is a file of the mounted folder",
     [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "D/moonpost.exe"), SlurpFile(kApps / "moonpost.exe")); }},
    {"FramesIntoTheMountedFolder",
     "mkdir D; cp \"$EXE\" D/moonpost.exe; printf precious > D/frame-000000.png; exec \"$PC\" --dir D $FRAMES D -- /no",
     3, "is a file of the mounted folder", [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "D/frame-000000.png"), "precious"); }},
    // A failed write ends the run with one line and exit code 3, never an abort, mono or stereo.
    {"WavOnAFullDeviceStereo", "exec \"$PC\" $SOUND --wav /dev/full", 3,
     "sound recording stopped: /dev/full: cannot write it: No space left on device", OneLineNoAbort},
    {"WavOnAFullDeviceMono", "exec \"$PC\" $SOUND --sb 220,7,1,2.01 --wav /dev/full", 3,
     "sound recording stopped: /dev/full: cannot write it: No space left on device", OneLineNoAbort},
    {"WavPastTheFileSizeLimit", "ulimit -f 40; exec \"$PC\" $SOUND --wav big.wav", 3,
     "sound recording stopped: big.wav: cannot write it: File too large",
     [](const fs::path& d) {
       OneLineNoAbort(d);
       EXPECT_FALSE(fs::exists(d / "big.wav"));
       NoTemporaries(d);
     }},
    // The run's sound (about 7 s of it) is more than a pipe holds, so the writer must still be
    // writing when the reader has gone, however the two are scheduled.
    {"WavToAFifoWhoseReaderGoes", "mkfifo pipe; head -c 1000 pipe > got & exec \"$PC\" --headless --esc-at 8s --wav pipe", 3,
     "sound recording stopped: pipe: cannot write it: Broken pipe",
     [](const fs::path& d) {
       OneLineNoAbort(d);
       EXPECT_TRUE(IsKind(d / "pipe", S_IFIFO));
     }},
    // A FIFO read to its end gets the whole recording, as streamed WAV: the header (written
    // once, with the sound's own format) says the longest length; the sound bytes are a file's.
    {"WavToAFifoReadToTheEnd",
     "mkfifo pipe; cat pipe > got & \"$PC\" $SOUND --wav pipe; s=$?; wait; \"$PC\" $SOUND --wav file.wav || exit 9; exit $s", 0,
     "wav: 1.4 s of sound in pipe (16667 Hz, stereo",
     [](const fs::path& d) {
       const std::string got = SlurpFile(d / "got"), file = SlurpFile(d / "file.wav");
       ASSERT_GT(got.size(), 44u);
       EXPECT_EQ(got.substr(0, 40), file.substr(0, 4) + "\xfe\xff\xff\xff" + file.substr(8, 32));
       EXPECT_EQ(got.substr(40, 4), "\xda\xff\xff\xff");
       EXPECT_EQ(got.substr(44), file.substr(44));
       EXPECT_TRUE(IsKind(d / "pipe", S_IFIFO));
     }},
    // Names reach the terminal escaped.
    {"AnEscapeInTheFramesFolderIsShownEscaped", "exec \"$PC\" $FRAMES \"$(printf 'F\\033[2J')\" -- /no", 0,
     "frames: 1 PNG files in F\\x1b[2J (", [](const fs::path& d) {
       EXPECT_EQ(SlurpFile(d / "err.txt").find('\x1b'), std::string::npos);
     }},
};

class PcOutputRules : public ::testing::TestWithParam<OutputCase> {};

TEST_P(PcOutputRules, Hold) {
  const OutputCase& c = GetParam();
  ScratchFolder dir("moonpost-pc-outputs");
  moonpost::testing::RunCaseScript(c.script, dir.path(),
                                   {"PC=" + (kApps / "moonpost-pc").string(), "EXE=" + (kApps / "moonpost.exe").string(),
                                    std::string("QUICK=") + kQuick, std::string("FRAMES=") + kFrames,
                                    std::string("SOUND=") + kSound},
                                   c.exit_code, c.err_part);
  c.check(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, PcOutputRules, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each of the signals a closed terminal, Ctrl-C, Ctrl-\ or kill sends, once the card has started
// playing: Esc is pressed, the show ends its own way, and the recordings are whole (the WAV's
// header matches its length; the video exists) with no part file left beside them.
class PcEndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(PcEndingSignal, FinishesTheRecordings) {
  const int sig = GetParam();
  ScratchFolder dir("moonpost-pc-signals");
  Child child({(kApps / "moonpost-pc").string(), "--headless", "--stop-at", "1h", "--wav", "run.wav", "--video",
               "run.mp4"},
              dir.path());
  ASSERT_TRUE(child.WaitFor([&] { return moonpost::testing::SomeFileGrewPast(dir.path(), ".run-", 4096); }))
      << child.err();
  child.Signal(sig);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.err();
  EXPECT_NE(child.err().find("interrupted: pressing Esc"), std::string::npos) << child.err();
  EXPECT_EQ(WavProblem(SlurpFile(dir.path() / "run.wav")), "");
  EXPECT_GT(fs::file_size(dir.path() / "run.mp4"), 0u);
  NoTemporaries(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Signals, PcEndingSignal, ::testing::Values(SIGHUP, SIGQUIT, SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// An ending signal reaches moonpost-pc while its --wav output makes it wait: a FIFO nobody opens
// (the run has not started) or nobody reads (the run stops there). It ends at once, exit 130.
class PcStuckWav : public ::testing::TestWithParam<bool> {};

TEST_P(PcStuckWav, EndsOnTerm) {
  const bool has_reader = GetParam();
  ScratchFolder dir("moonpost-pc-stuck");
  std::unique_ptr<moonpost::testing::StalledFifo> stall;
  if (has_reader) {
    stall = std::make_unique<moonpost::testing::StalledFifo>(dir.path() / "pipe");
  } else {
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  }
  Child child({(kApps / "moonpost-pc").string(), "--headless", "--esc-at", "20s", "--wav", "pipe"}, dir.path());
  // Waiting: its signals taken as events, asleep (a headless run sleeps only on its output), and
  // for a reader that never reads, bytes sent.
  ASSERT_TRUE(child.WaitFor([&] {
    return moonpost::testing::Blocks(child.pid(), SIGTERM) && moonpost::testing::Sleeping(child.pid()) &&
           (!stall || stall->HoldsBytes());
  })) << child.err();
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.EndsWithin(std::chrono::seconds(60))) << "still running after TERM";
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130) << child.err();
  EXPECT_NE(child.err().find("interrupted while"), std::string::npos) << child.err();
  EXPECT_TRUE(IsKind(dir.path() / "pipe", S_IFIFO));
  NoTemporaries(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Fifo, PcStuckWav, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "NobodyReads" : "NoReader"); });

}  // namespace
