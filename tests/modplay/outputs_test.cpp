// What a render leaves behind, however it ends: the rules for -o's target (nothing that was
// there is lost, special files are never removed, the module is never overwritten) and every
// ending signal (a valid WAV or none, and no staging folder).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include "host/system/staging_folder.h"
#include "modplay/exit_codes.h"
#include "modplay_fixture.h"
#include "support/child_process.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;
using moonpost::testing::Child;
using moonpost::testing::NamesStartingWith;
using moonpost::testing::SlurpFile;
using moonpost::testing::WavProblem;

const std::string kSong = std::string(MOONPOST_SOURCE_DIR) + "/assets/music/moonpost.mod";

struct OutputCase {
  const char* name;
  const char* script;  // run by /bin/sh in a fresh folder; $M is modplay, $SONG the module
  int exit_code;
  const char* err_part;  // a part of stderr, or ""
  // What must hold in the folder afterwards.
  std::function<void(const fs::path& dir)> check;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

bool IsKind(const fs::path& p, mode_t kind) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

void NoTemporaries(const fs::path& dir) { EXPECT_EQ(NamesStartingWith(dir, "."), std::vector<std::string>{}); }

const OutputCase kOutputCases[] = {
    {"ExistingFileKeptWhenTheWriteFails",
     // A file size limit of 50 KiB: the render fails part way (EFBIG).
     "printf precious > old.wav; ulimit -f 100; exec \"$M\" \"$SONG\" -o old.wav --force", kExitFailure, "old.wav: ",
     [](const fs::path& d) {
       EXPECT_EQ(SlurpFile(d / "old.wav"), "precious");
       NoTemporaries(d);
     }},
    {"FifoUntouchedWhenItsReaderGoes",
     "mkfifo pipe; head -c 1000 pipe > got & exec \"$M\" \"$SONG\" -o pipe", kExitFailure, "pipe: ",
     [](const fs::path& d) {
       EXPECT_TRUE(IsKind(d / "pipe", S_IFIFO));
       EXPECT_EQ(fs::file_size(d / "got"), 1000u);
     }},
    {"FullDeviceUntouched", "mknod full c 1 7 || exit 99; exec \"$M\" \"$SONG\" -o full", kExitFailure, "full: ",
     [](const fs::path& d) { EXPECT_TRUE(IsKind(d / "full", S_IFCHR)); }},
    {"NullDeviceWrittenAndKept", "mknod null c 1 3 || exit 99; exec \"$M\" \"$SONG\" -o null --seconds 1", kExitOk,
     "", [](const fs::path& d) { EXPECT_TRUE(IsKind(d / "null", S_IFCHR)); }},
    {"TheModuleIsRefusedByAnyName",
     "cp \"$SONG\" song.mod; ln song.mod other.wav; cp song.mod before; exec \"$M\" song.mod -o other.wav",
     kExitUsage, "the output would overwrite the module",
     [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "song.mod"), SlurpFile(d / "before")); }},
    {"MissingFoldersAreMade", "exec \"$M\" \"$SONG\" -o new/sub/x.wav --seconds 1", kExitOk, "",
     [](const fs::path& d) { EXPECT_EQ(WavProblem(SlurpFile(d / "new/sub/x.wav")), ""); }},
    {"AFileInTheWaySaysWhy", "printf x > new; exec \"$M\" \"$SONG\" -o new/x.wav --seconds 1", kExitFailure,
     "new is not a folder", [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "new"), "x"); }},
    {"TheModuleThroughAFolderIsRefusedAsUsage",
     "cp \"$SONG\" song.wav; cp song.wav before; exec \"$M\" song.wav -o ./ --force", kExitUsage,
     "the output would overwrite the module",
     [](const fs::path& d) { EXPECT_EQ(SlurpFile(d / "song.wav"), SlurpFile(d / "before")); }},
    {"ABatchOutputLinkedToAnotherModule",
     "mkdir in out; cp \"$SONG\" in/a.mod; cp \"$SONG\" in/b.mod; ln -s ../in/b.mod out/a.wav; "
     "exec \"$M\" in/a.mod in/b.mod -o out/ --force --seconds 1",
     kExitUsage, "out/a.wav: the output would overwrite the module in/b.mod",
     [](const fs::path& d) {
       EXPECT_EQ(SlurpFile(d / "in/b.mod"), SlurpFile(kSong));
       EXPECT_FALSE(fs::exists(d / "out/b.wav"));
     }},
    {"ADanglingLinkIsRefusedForWhatItIs", "ln -s nowhere/x.wav out.wav; exec \"$M\" \"$SONG\" -o out.wav --seconds 1",
     kExitFailure, "out.wav: is a link to nowhere/x.wav, which does not exist",
     [](const fs::path& d) {
       EXPECT_FALSE(fs::exists(d / "nowhere"));
       NoTemporaries(d);
     }},
    {"AReplacedFileKeepsItsMode",
     "printf old > private.wav; chmod 600 private.wav; umask 022; "
     "exec \"$M\" \"$SONG\" -o private.wav --force --seconds 1",
     kExitOk, "",
     [](const fs::path& d) {
       EXPECT_EQ(WavProblem(SlurpFile(d / "private.wav")), "");
       EXPECT_EQ(fs::status(d / "private.wav").permissions(), fs::perms(0600));
     }},
    {"ANameOf240BytesFits",
     "n=$(printf 'n%.0s' $(seq 236)).wav; exec \"$M\" \"$SONG\" -o \"$n\" --seconds 1", kExitOk, "",
     [](const fs::path& d) { EXPECT_EQ(WavProblem(SlurpFile(d / (std::string(236, 'n') + ".wav"))), ""); }},
};

class OutputRules : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputRules, Hold) {
  const OutputCase& c = GetParam();
  TempDir dir;
  moonpost::testing::RunCaseScript(
      c.script, dir.path(), {"M=" + std::string(MODPLAY_BINARY), "SONG=" + kSong, "TMPDIR=" + dir.path().string()},
      c.exit_code, c.err_part);
  c.check(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputRules, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each ending signal, sent once the render has started writing: the run ends as the signal's
// exit code with no file at all, or (should it have finished first) with a whole WAV; the
// staging folder is gone either way.
class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, LeavesAValidWavOrNoneAndNoStaging) {
  const int sig = GetParam();
  TempDir dir;
  Child child({MODPLAY_BINARY, kSong, "-o", "long.wav", "--loops", "100"}, dir.path(),
              {"TMPDIR=" + dir.path().string()});
  ASSERT_TRUE(child.WaitFor([&] { return moonpost::testing::SomeFileGrewPast(dir.path(), ".long-", 44); }))
      << child.err();
  child.Signal(sig);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kExitOk) {
    EXPECT_EQ(WavProblem(SlurpFile(dir / "long.wav")), "");
  } else {
    EXPECT_EQ(WEXITSTATUS(status), kExitSignalBase + sig) << child.err();
    EXPECT_FALSE(fs::exists(dir / "long.wav"));
  }
  NoTemporaries(dir.path());
  const fs::path staging = dir / ("moonpost-" + std::to_string(::getuid()));
  EXPECT_TRUE(fs::is_directory(staging));
  EXPECT_TRUE(fs::is_empty(staging));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGHUP, SIGQUIT, SIGTERM, SIGINT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A run killed outright (no clean-up possible) leaves its staging folder; the next run removes
// it, and keeps the folders of runs that are still going.
// This PID namespace, as run folders and temporaries name it.
std::string PidNamespace() {
  struct stat st {};
  EXPECT_EQ(::stat("/proc/self/ns/pid", &st), 0);
  return std::to_string(st.st_ino);
}

// A run killed outright (no clean-up possible) leaves its staging folder; the next run removes
// it, and keeps the folders of runs that are still going, or of another PID namespace (whose
// PIDs say nothing here).
TEST(Staging, ALaterRunSweepsTheFoldersOfRunsThatAreGone) {
  TempDir dir;
  const fs::path staging = dir / ("moonpost-" + std::to_string(::getuid()));
  fs::create_directory(staging);
  fs::permissions(staging, fs::perms::owner_all);
  const std::string ns = PidNamespace();
  fs::create_directories(staging / ("modplay-" + ns + "-999999999-1-abcdef") / "x");  // no such process
  fs::create_directories(staging / ("modplay-" + ns + "-" + std::to_string(::getpid()) + "-1-abcdef"));  // started otherwise
  const std::string alive = "modplay-" + ns + "-1-" + std::to_string(host::ProcessStartTime(1)) + "-abcdef";
  const std::string elsewhere = "modplay-1" + ns + "-999999999-1-abcdef";
  for (const std::string& name : {alive, elsewhere, std::string("not-ours")}) fs::create_directories(staging / name);
  Child child({MODPLAY_BINARY, kSong, "-o", "x.wav", "--seconds", "1"}, dir.path(), {"TMPDIR=" + dir.path().string()});
  ASSERT_EQ(child.Wait(), 0) << child.err();
  std::vector<std::string> left = NamesStartingWith(staging, "");
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept{alive, elsewhere, "not-ours"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

// The user's staging folder is used only when it is this user's alone; when someone else holds
// it, the run's folder is made beside it (and goes at the end), and theirs is not touched.
TEST(Staging, AFolderOpenToOthersIsNotUsed) {
  TempDir dir;
  const std::string root = "moonpost-" + std::to_string(::getuid());
  fs::create_directory(dir / root);
  fs::permissions(dir / root, fs::perms::all);
  const std::string stale = root + "-modplay-" + PidNamespace() + "-999999999-1-abcdef";  // a dead run's
  fs::create_directories(dir / stale);
  Child child({MODPLAY_BINARY, kSong, "-o", "x.wav", "--seconds", "1"}, dir.path(), {"TMPDIR=" + dir.path().string()});
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitOk) << child.err();
  EXPECT_TRUE(fs::is_empty(dir / root));
  EXPECT_EQ(WavProblem(SlurpFile(dir / "x.wav")), "");
  EXPECT_EQ(NamesStartingWith(dir.path(), root + "-"), std::vector<std::string>{});
}

// A writer killed outright leaves its temporary beside the target; the next run to that folder
// removes it when its writer is gone, and keeps a live writer's and another namespace's.
TEST(Leftovers, ALaterRunRemovesTheTemporariesOfWritersThatAreGone) {
  TempDir dir;
  const std::string ns = PidNamespace();
  const std::string dead = ".song-" + ns + "-999999999-1-Ab12Cd.partial.wav";
  const std::string live = ".song-" + ns + "-1-" + std::to_string(host::ProcessStartTime(1)) + "-Ab12Cd.partial.wav";
  const std::string elsewhere = ".song-1" + ns + "-999999999-1-Ab12Cd.partial.wav";
  const std::string old_style = ".song-Ab12Cd.partial.wav";  // says not whose: kept
  for (const std::string& name : {dead, live, elsewhere, old_style}) WriteFile(dir / name, {1, 2, 3});
  Child child({MODPLAY_BINARY, kSong, "-o", "song.wav", "--seconds", "1"}, dir.path(),
              {"TMPDIR=" + dir.path().string()});
  ASSERT_EQ(child.Wait(), 0) << child.err();
  std::vector<std::string> left = NamesStartingWith(dir.path(), ".");
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept{live, elsewhere, old_style};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

}  // namespace
}  // namespace moonpost::modplay::testing
