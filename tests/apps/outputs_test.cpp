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

struct OutputCase {
  const char* name;
  const char* script;  // run by /bin/sh in a fresh folder; $PC is moonpost-pc, $EXE moonpost.exe
  int exit_code;
  const char* err_part;
  std::function<void(const fs::path& dir)> check;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kQuick = "--headless --esc-at 1s";

const OutputCase kOutputCases[] = {
    {"ExistingFileKeptWhenTheRunCannotStart",
     "printf precious > old.wav; printf x > blocker; exec \"$PC\" $QUICK --wav old.wav --frames blocker/sub -- /no", 2,
     "blocker",
     [](const fs::path& d) {
       EXPECT_EQ(SlurpFile(d / "old.wav"), "precious");
       NoTemporaries(d);
     }},
    {"FifoUntouched", "mkfifo pipe; cat pipe > got & exec \"$PC\" $QUICK --wav pipe -- /no", 3, "cannot finish pipe",
     [](const fs::path& d) { EXPECT_TRUE(IsKind(d / "pipe", S_IFIFO)); }},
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
};

class PcOutputRules : public ::testing::TestWithParam<OutputCase> {};

TEST_P(PcOutputRules, Hold) {
  const OutputCase& c = GetParam();
  ScratchFolder dir("moonpost-pc-outputs");
  moonpost::testing::RunCaseScript(c.script, dir.path(),
                                   {"PC=" + (kApps / "moonpost-pc").string(), "EXE=" + (kApps / "moonpost.exe").string(),
                                    std::string("QUICK=") + kQuick},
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

}  // namespace
