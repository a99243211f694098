/*
 * Checks OutputFile, which opens a target path for writing and later either commits or abandons
 * it, against a table of folder setups, plus a few standalone cases. Each Case prepares a fresh
 * scratch folder, may fill OutputOptions with a protected path, and names the target. The Hold
 * test then opens it under umask 027, writes "written", and ends with Commit or Abandon. Finally
 * it runs the case's check. A non-direct target must not show the written text before Commit,
 * while FIFOs and devices are written directly and never replaced or removed. The last test covers
 * PrintableName's escaping of control characters.
 */
#include "host/system/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "host/system/printable_name.h"
#include "support/child_process.h"

namespace moonpost::host {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing or unreadable file yields an empty string rather than
// an error.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of this statement, before the
// caller goes on.
void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A folder of its own for each case, removed afterwards.
class Scratch : public moonpost::testing::ScratchFolder {
 public:
  Scratch() : ScratchFolder("moonpost-output") {}
};

// Chooses how a case ends once Open has succeeded; it is ignored for cases that expect Open to
// fail.
enum class End { kCommit, kAbandon };

struct Case {
  const char* name;
  // Prepares the folder; returns the target to open. `options` may be filled.
  std::function<fs::path(const fs::path& dir, OutputOptions& options)> setup;
  End end;
  // Matched as a substring of error(), so the expected text can be a fragment of a longer message.
  const char* open_error;  // nullptr: Open succeeds; else a part of the error
  // What must hold afterwards.
  std::function<void(const fs::path& dir, const fs::path& target)> check;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// lstat does not follow links, so a FIFO replaced by a link or a regular file is caught; the
// ASSERT only returns from this helper.
void IsFifo(const fs::path& p) {
  struct stat st {};
  ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << p << " is no longer a FIFO";
}

fs::path MakeFifo(const fs::path& dir) {
  const fs::path fifo = dir / "pipe";
  // Mode 0600 keeps the pipe private to the test user.
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error(std::string("mkfifo: ") + std::strerror(errno));
  // A reader that stays open, so opening for writing does not wait and writes do not fail.
  if (::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) < 0) throw std::runtime_error("open fifo");
  // The reader's descriptor is never closed, so it stays open for the rest of the process.
  return fifo;
}

// A character device like /dev/null (1,3) inside the folder. Making one needs CAP_MKNOD: the
// case fails, saying so, when it cannot be made.
fs::path MakeDevice(const fs::path& dir) {
  const fs::path dev = dir / "null";
  if (::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    ADD_FAILURE() << "cannot make a device node for this case (mknod needs root / CAP_MKNOD): " << std::strerror(errno);
  }
  // The path is returned even when mknod failed, so Open and the check still run and report their
  // own failures.
  return dev;
}

const Case kCases[] = {
    {"NewFileAppearsOnlyOnCommit", [](const fs::path& d, OutputOptions&) { return d / "new.wav"; }, End::kCommit,
     nullptr,
     [](const fs::path& d, const fs::path& t) {
       EXPECT_EQ(Slurp(t), "written");
       EXPECT_EQ(fs::status(t).permissions(), fs::perms(0640));  // 0666 less the test's umask 027
     }},
    {"NewFileAbandonedLeavesNothing", [](const fs::path& d, OutputOptions&) { return d / "new.wav"; }, End::kAbandon,
     nullptr, [](const fs::path& d, const fs::path&) { EXPECT_TRUE(fs::is_empty(d)); }},
    {"ExistingFileKeptWhenAbandoned",
     [](const fs::path& d, OutputOptions&) {
       Put(d / "old.wav", "precious");
       return d / "old.wav";
     },
     End::kAbandon, nullptr,
     [](const fs::path& d, const fs::path& t) {
       EXPECT_EQ(Slurp(t), "precious");
       // Exactly one entry in the folder means no temporary file was left beside the kept one.
       EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
     }},
    {"ExistingFileReplacedOnCommit",
     [](const fs::path& d, OutputOptions&) {
       Put(d / "old.wav", "precious");
       return d / "old.wav";
     },
     End::kCommit, nullptr, [](const fs::path&, const fs::path& t) { EXPECT_EQ(Slurp(t), "written"); }},
    {"LinkedFileReplacedLinkKept",
     [](const fs::path& d, OutputOptions&) {
       Put(d / "real.wav", "precious");
       fs::create_symlink("real.wav", d / "link.wav");
       return d / "link.wav";
     },
     End::kCommit, nullptr,
     [](const fs::path& d, const fs::path& t) {
       // The link itself must survive Commit, with the new content landing in the file it names.
       EXPECT_TRUE(fs::is_symlink(t));
       EXPECT_EQ(Slurp(d / "real.wav"), "written");
     }},
    {"FifoWrittenStraightNeverRemoved", [](const fs::path& d, OutputOptions&) { return MakeFifo(d); }, End::kAbandon,
     nullptr, [](const fs::path&, const fs::path& t) { IsFifo(t); }},
    {"FifoCommitted", [](const fs::path& d, OutputOptions&) { return MakeFifo(d); }, End::kCommit, nullptr,
     [](const fs::path&, const fs::path& t) { IsFifo(t); }},
    {"DeviceWrittenStraightNeverRemoved", [](const fs::path& d, OutputOptions&) { return MakeDevice(d); },
     End::kAbandon, nullptr,
     [](const fs::path&, const fs::path& t) {
       struct stat st {};
       ASSERT_EQ(::lstat(t.c_str(), &st), 0);
       EXPECT_TRUE(S_ISCHR(st.st_mode));
     }},
    {"MissingFoldersAreMade", [](const fs::path& d, OutputOptions&) { return d / "a" / "b" / "x.wav"; },
     End::kCommit, nullptr, [](const fs::path&, const fs::path& t) { EXPECT_EQ(Slurp(t), "written"); }},
    {"AFileOnTheWaySaysWhy",
     [](const fs::path& d, OutputOptions&) {
       Put(d / "a", "a file");
       // Here "a" is a regular file used as a folder, and the error must name that component; the
       // check confirms it was not overwritten.
       return d / "a" / "x.wav";
     },
     End::kCommit, "a is not a folder", [](const fs::path& d, const fs::path&) { EXPECT_EQ(Slurp(d / "a"), "a file"); }},
    {"AFolderIsRefused",
     [](const fs::path& d, OutputOptions&) {
       fs::create_directory(d / "sub");
       // The check on an empty "sub" shows that no temporary file was made inside the refused
       // folder.
       return d / "sub";
     },
     End::kCommit, "is a folder", [](const fs::path&, const fs::path& t) { EXPECT_TRUE(fs::is_empty(t)); }},
    {"ProtectedFileRefusedByAnyName",
     [](const fs::path& d, OutputOptions& o) {
       Put(d / "program", "code");
       // The hard link shares the protected file's inode, so refusal must come from file identity,
       // not from comparing paths; the error quotes the description given to Protect.
       fs::create_hard_link(d / "program", d / "other-name");
       o.protect = Protect(d / "program", "the running program");
       return d / "other-name";
     },
     End::kCommit, "is the running program; it is not overwritten",
     [](const fs::path& d, const fs::path&) { EXPECT_EQ(Slurp(d / "program"), "code"); }},
    {"FilesInsideAProtectedFolderRefused",
     [](const fs::path& d, OutputOptions& o) {
       fs::create_directories(d / "drive" / "sub");
       Put(d / "drive" / "sub" / "DATA.BIN", "data");
       o.protect = Protect(d / "drive", "a file of the mounted folder");
       // Protecting a folder also covers files already existing beneath it at any depth, here two
       // levels down.
       return d / "drive" / "sub" / "DATA.BIN";
     },
     End::kCommit, "is a file of the mounted folder",
     [](const fs::path& d, const fs::path& t) { EXPECT_EQ(Slurp(t), "data"); }},
    {"AMissingFolderCannotLeadBackToAProtectedFile",
     [](const fs::path& d, OutputOptions& o) {
       Put(d / "program", "code");
       o.protect = Protect(d / "program", "the running program");
       // Taken lexically, "missing/.." would lead back to "program". Open instead refuses any path
       // that runs through a folder that does not exist, and unlike MissingFoldersAreMade it
       // creates nothing.
       return d / "missing" / ".." / "program";
     },
     End::kCommit, "passes through a folder that does not exist",
     [](const fs::path& d, const fs::path&) {
       EXPECT_EQ(Slurp(d / "program"), "code");
       EXPECT_FALSE(fs::exists(d / "missing"));
     }},
    {"NewFileInsideAProtectedFolderAllowed",
     [](const fs::path& d, OutputOptions& o) {
       fs::create_directories(d / "drive");
       o.protect = Protect(d / "drive", "a file of the mounted folder");
       // Protection covers existing files only, so a new name inside the protected folder may be
       // written.
       return d / "drive" / "new.wav";
     },
     End::kCommit, nullptr, [](const fs::path&, const fs::path& t) { EXPECT_EQ(Slurp(t), "written"); }},
};

class OutputFileRules : public ::testing::TestWithParam<Case> {};

TEST_P(OutputFileRules, Hold) {
  const Case& c = GetParam();
  Scratch scratch;
  OutputOptions options;
  // Setup runs before the umask is changed, so files it creates keep the process's normal mask.
  const fs::path target = c.setup(scratch.path(), options);
  // The mask is restored right after Open, so the expected 0640 (0666 & ~027) shows the mode is
  // set while Open runs, not at Commit.
  const mode_t old_mask = ::umask(027);
  OutputFile out;
  const bool opened = out.Open(target, options);
  ::umask(old_mask);
  if (c.open_error != nullptr) {
    EXPECT_FALSE(opened);
    EXPECT_NE(out.error().find(c.open_error), std::string::npos) << out.error();
  } else {
    ASSERT_TRUE(opened) << out.error();
    ASSERT_NE(out.stream(), nullptr);
    ASSERT_GE(std::fputs("written", out.stream()), 0);
    // Direct targets such as FIFOs and devices are written in place, so the not-yet-visible rule
    // applies only to the others.
    if (!out.direct()) {
      EXPECT_FALSE(fs::is_regular_file(target) && Slurp(target) == "written") << "visible before commit";
    }
    if (c.end == End::kCommit) {
      EXPECT_TRUE(out.Commit()) << out.error();
    } else {
      out.Abandon();
    }
  }
  // The check runs whether or not Open failed, so refused cases can confirm nothing on disk
  // changed.
  c.check(scratch.path(), target);
}

// Test names come from Case::name, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OutputFileRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFile, TemporaryKeepsTheExtensionAndIsGoneAfterAFailedCommit) {
  Scratch scratch;
  OutputFile out;
  ASSERT_TRUE(out.Open(scratch.path() / "clip.mp4"));
  EXPECT_EQ(out.write_path().extension(), ".mp4");
  // The temporary sits in the target's canonical folder, with the target's extension kept.
  EXPECT_EQ(out.write_path().parent_path(), fs::canonical(scratch.path()));
  // The folder disappears under it: the rename fails, and says so.
  fs::remove(out.write_path());
  // With the temporary gone, the rename into place has nothing to move, so Commit must fail.
  EXPECT_FALSE(out.Commit());
  EXPECT_NE(out.error().find("cannot be put in place"), std::string::npos) << out.error();
  // An empty folder shows the failed Commit left neither a target nor a temporary behind.
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(OutputFile, DashIsStandardOutputOnlyWhenAsked) {
  Scratch scratch;
  const fs::path here = fs::current_path();
  // Without dash_is_stdout, "-" becomes a file in the current folder, so the test moves into the
  // scratch folder to keep that file there.
  fs::current_path(scratch.path());
  {
    OutputFile out;
    OutputOptions o;
    o.dash_is_stdout = true;
    ASSERT_TRUE(out.Open("-", o));
    EXPECT_TRUE(out.direct());
    EXPECT_TRUE(out.Commit());
  }
  {
    OutputFile out;
    ASSERT_TRUE(out.Open("-"));
    EXPECT_FALSE(out.direct());
    EXPECT_TRUE(out.Commit());
  }
  // The current folder is restored before the check, so the path is built from the scratch folder
  // explicitly.
  fs::current_path(here);
  EXPECT_TRUE(fs::exists(scratch.path() / "-"));
}

TEST(PrintableName, ControlCharactersAreEscaped) {
  // Each control byte, including ESC (1b) and DEL (7f), becomes a backslash escape, and printable
  // text around it is kept.
  EXPECT_EQ(PrintableName(std::string_view("a\nb\tc\x1b[2J\x7f")), "a\\nb\\tc\\x1b[2J\\x7f");
  EXPECT_EQ(PrintableName(std::string_view("caf\xc3\xa9 \xc2\x9b" "1m")), "caf\xc3\xa9 \\u009b1m");
  EXPECT_EQ(PrintableName(fs::path("plain/song.mod")), "plain/song.mod");
}

}  // namespace
}  // namespace moonpost::host
