// Bad input gets one clear line and its exit code, before the player is started; files that
// only look odd (read-only, a link, 15 instruments) still play.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "modplay/exit_codes.h"
#include "modplay_fixture.h"

namespace moonpost::modplay::testing {
namespace {

namespace fs = std::filesystem;

// A small valid module: two patterns, one 64-byte looping sample.
std::vector<std::uint8_t> SmallModule() {
  ModBuilder b;
  b.Sample(1, Square(64, 8, 90).Loop(0, 64));
  b.Order({0, 1});
  b.Note(0, 0, 1, "C-2", 1);
  b.Note(1, 0, 2, "E-2", 1);
  return b.Bytes();
}

std::vector<std::uint8_t> WithSignature(std::vector<std::uint8_t> bytes, std::string_view sig) {
  std::copy(sig.begin(), sig.end(), bytes.begin() + 1080);
  return bytes;
}

std::vector<std::uint8_t> Binary(std::size_t size) {
  std::vector<std::uint8_t> b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return b;
}

struct BadCase {
  std::string name;
  std::function<void(const fs::path&)> make;  // creates the input at the given path
  int code;
  std::string reason;                         // after "modplay: PATH: "
};

void Write(const fs::path& p, const std::vector<std::uint8_t>& bytes) { WriteFile(p, bytes); }

std::vector<BadCase> BadCases() {
  const std::size_t small = SmallModule().size();  // 1084 + 2 * 1024 + 64
  std::vector<BadCase> cases = {
      {"missing", [](const fs::path&) {}, kExitUnreadable, "no such file"},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, kExitUnreadable,
       "is a directory, not a module file"},
      {"empty", [](const fs::path& p) { Write(p, {}); }, kExitNotPlayable, "the file is empty"},
      {"text",
       [](const fs::path& p) {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "This is a letter, not a module.\n";
         Write(p, std::vector<std::uint8_t>(s.begin(), s.end()));
       },
       kExitNotPlayable, "not a module: it is a text file"},
      {"xm",
       [](const fs::path& p) {
         auto b = Binary(3000);
         const std::string_view magic = "Extended Module: a song";
         std::copy(magic.begin(), magic.end(), b.begin());
         Write(p, b);
       },
       kExitNotPlayable, "not a module: it is an XM module (FastTracker 2)"},
      {"s3m",
       [](const fs::path& p) {
         auto b = Binary(3000);
         const std::string_view magic = "SCRM";
         std::copy(magic.begin(), magic.end(), b.begin() + 44);
         Write(p, b);
       },
       kExitNotPlayable, "not a module: it is an S3M module (Scream Tracker 3)"},
      {"link_loop",
       [](const fs::path& p) {
         fs::create_symlink(p.filename().string() + ".other", p);
         fs::create_symlink(p.filename(), p.string() + ".other");
       },
       kExitUnreadable, "a link that leads round in a loop (too many levels of links)"},
      {"link_to_nothing", [](const fs::path& p) { fs::create_symlink("nothing-here.mod", p); }, kExitUnreadable,
       "a link to a file that does not exist"},
      {"all_ff", [](const fs::path& p) { Write(p, std::vector<std::uint8_t>(2000, 0xFF)); }, kExitNotPlayable,
       "not a module (read as a 15-instrument module, song length 255 (a module has 1 to 128 positions))"},
      {"cut_inside_31_header",
       [](const fs::path& p) {
         auto b = SmallModule();
         b.resize(1000);
         Write(p, b);
       },
       kExitNotPlayable, "truncated: the file ends at byte 1000, inside the module's header (1084 bytes with 31 instruments)"},
      {"cut_inside_31_instruments",
       [](const fs::path& p) {
         auto b = SmallModule();
         b.resize(700);
         Write(p, b);
       },
       kExitNotPlayable, "truncated: the file ends at byte 700, inside the module's header (1084 bytes with 31 instruments)"},
      {"short_binary", [](const fs::path& p) { Write(p, Binary(100)); }, kExitNotPlayable,
       "not a module: 100 bytes is too short for a module header (600 bytes with 15 instruments, 1084 with 31)"},
      {"truncated_patterns",
       [](const fs::path& p) {
         auto b = SmallModule();
         b.resize(1084 + 1500);
         Write(p, b);
       },
       kExitNotPlayable, "truncated: its 2 patterns end at byte 3132 but the file has only 2584 bytes"},
      {"truncated_samples",  // into the sample before the last one
       [small](const fs::path& p) {
         auto b = SmallModule();
         b[20 + 30 + 23] = 32;  // instrument 2: 64 bytes, after instrument 1's 64
         b.resize(small - 10);
         Write(p, b);
       },
       kExitNotPlayable,
       fmt::format("truncated: 74 bytes of sample data are missing (the samples end at byte {}, the file at "
                   "byte {})",
                   small + 64, small - 10)},
      {"song_length_0",
       [](const fs::path& p) {
         auto b = SmallModule();
         b[950] = 0;
         Write(p, b);
       },
       kExitNotPlayable, "not a valid module: song length 0 (a module has 1 to 128 positions)"},
      {"15_pattern_200",
       [](const fs::path& p) {
         auto b = Binary(2000);
         for (std::size_t i = 20; i < 470; ++i) b[i] = 0;  // empty instruments
         b[470] = 4;
         std::fill(b.begin() + 472, b.begin() + 600, 0);
         b[472] = 200;
         b[1080] = 0;  // no signature
         Write(p, b);
       },
       kExitNotPlayable,
       "not a module (read as a 15-instrument module, order position 1 names pattern 200 (patterns are numbered 0 "
       "to 127))"},
      {"15_samples_far_past_end",  // it ends inside a sample before the last one
       [](const fs::path& p) {
         ModBuilder b(15);
         b.Sample(1, Square(60000, 8, 90));
         b.Sample(2, Square(60000, 8, 90));
         b.Order({0});
         auto bytes = b.Bytes();
         bytes.resize(1624 + 1000);  // header and pattern, and a little of the first sample
         Write(p, bytes);
       },
       kExitNotPlayable,
       "not a module (read as a 15-instrument module, its patterns and samples would end at byte 121624, far past "
       "the end of the file at byte 2624)"},
      {"mods_grave",  // "M.K.", but the file is as long as eight channels make it
       [](const fs::path& p) {
         auto b = SmallModule();
         b.insert(b.end(), 2 * 1024, 0);
         Write(p, b);
       },
       kExitNotPlayable,
       "an 8-channel module (signature \"M.K.\", with a size that fits eight channels: the Mod's Grave layout); "
       "modplay plays four-channel modules only"},
  };
  for (const char* sig : {"6CHN", "8CHN", "CD81", "FLT8"}) {
    const int channels = std::string_view(sig) == "6CHN" ? 6 : 8;
    cases.push_back({fmt::format("signature_{}", sig),
                     [sig](const fs::path& p) { Write(p, WithSignature(SmallModule(), sig)); }, kExitNotPlayable,
                     fmt::format("{} {}-channel module (signature \"{}\"); modplay plays four-channel modules only",
                                 channels == 8 ? "an" : "a", channels, sig)});
  }
  return cases;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, OneLineAndItsExitCode) {
  const BadCase& c = GetParam();
  TempDir dir;
  const fs::path input = dir / "song.mod";
  c.make(input);
  const fs::path output = dir / "out.wav";
  const AppRun r = RunApp({input.string(), "-o", output.string()});
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.err, fmt::format("modplay: {}: {}\n", input.string(), c.reason));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

struct UsageCase {
  std::vector<std::string> args;  // "IN" stands for a valid module, "DIR" for the folder
  int code;
  std::string err_start;          // the error line (up to its end or a prefix of it)
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ErrorLineAndExitCode) {
  TempDir dir;
  const fs::path input = dir / "song.mod";
  Write(input, SmallModule());
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) {
    args.push_back(a == "IN" ? input.string() : a == "DIR" ? dir.path().string() : a);
  }
  const AppRun r = RunApp(args);
  EXPECT_EQ(r.code, GetParam().code);
  std::string expected = GetParam().err_start;
  if (const auto at = expected.find("DIR"); at != std::string::npos) expected.replace(at, 3, dir.path().string());
  if (const auto at = expected.find("IN"); at != std::string::npos) expected.replace(at, 2, input.string());
  EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Usage,
    ::testing::Values(
        UsageCase{{}, kExitUsage, "modplay: FILE is required\nRun 'modplay --help' for the options.\n"},
        UsageCase{{"IN", "--bogus"}, kExitUsage, "modplay: unknown option '--bogus'\n"},
        UsageCase{{"-dash.mod"}, kExitUsage,
                  "modplay: unknown option '-dash.mod'; a file whose name begins with '-' goes after --: "
                  "modplay -- -dash.mod\n"},
        UsageCase{{"--", "-dash.mod"}, kExitUnreadable, "modplay: -dash.mod: no such file\n"},
        UsageCase{{"a\x1b[2J\nb.mod"}, kExitUnreadable, "modplay: a\\x1b[2J\\nb.mod: no such file\n"},
        UsageCase{{"IN", "-o", "-", "--seconds", "-1"}, kExitUsage, "modplay: --seconds -1 is outside"},
        UsageCase{{"IN", "--rate", "3999"}, kExitUsage, "modplay: --rate 3999 is outside 4000 to 22050 Hz (stereo output)\n"},
        UsageCase{{"IN", "--mono", "--rate", "23001"}, kExitUsage,
                  "modplay: --rate 23001 is outside 4000 to 23000 Hz (mono output)\n"},
        UsageCase{{"IN", "--loops", "101"}, kExitUsage, "modplay: --loops 101 is outside 0 (for ever) to 100\n"},
        UsageCase{{"IN", "--seconds", "-1"}, kExitUsage, "modplay: --seconds -1 is outside 0 to 36000 seconds\n"},
        UsageCase{{"IN", "--loops", "2", "--seconds", "3"}, kExitUsage, "modplay: --loops excludes --seconds\n"},
        UsageCase{{"IN", "--stereo", "--mono"}, kExitUsage, "modplay: --stereo excludes --mono\n"},
        UsageCase{{"IN", "--info", "-o", "x.wav"}, kExitUsage, "modplay: --output excludes --info\n"},
        UsageCase{{"IN", "-o", "IN"}, kExitUsage, "modplay: IN: the output would overwrite the module\n"},
        UsageCase{{"IN", "-o", "DIR"}, kExitFailure, "modplay: DIR: is a folder\n"}));

// A file name with a terminal command in it reaches the terminal escaped in every line that names
// an output.
struct NameCase {
  const char* name;
  // Prepares `dir` (whose name holds an escape: "e\x1b[2J"); the arguments after the program.
  std::function<std::vector<std::string>(const fs::path& dir)> setup;
  const char* message;  // the line's own words
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class EscapedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EscapedNames, NoRawControlCharacter) {
  TempDir top;
  const fs::path dir = top / "e\x1b[2J";
  fs::create_directory(dir);
  const AppRun r = RunApp(GetParam().setup(dir));
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("e\\x1b[2J"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EscapedNames,
    ::testing::Values(
        NameCase{"AlreadyExists",
                 [](const fs::path& d) {
                   Write(d / "song.mod", SmallModule());
                   Write(d / "song.wav", {1});
                   return std::vector<std::string>{(d / "song.mod").string(), "-o", (d / "song.wav").string()};
                 },
                 "already exists; --force replaces it"},
        NameCase{"WouldRenderTo",
                 [](const fs::path& d) {
                   fs::create_directory(d / "a");
                   Write(d / "song.mod", SmallModule());
                   Write(d / "a" / "song.mod", SmallModule());
                   return std::vector<std::string>{(d / "song.mod").string(), (d / "a" / "song.mod").string(), "-o",
                                                   (d / "out").string() + "/"};
                 },
                 "two of the files would render to"},
        NameCase{"WouldOverwriteTheModule",
                 [](const fs::path& d) {
                   Write(d / "song.wav", SmallModule());
                   return std::vector<std::string>{(d / "song.wav").string(), "-o", d.string() + "/", "--force"};
                 },
                 "the output would overwrite the module"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Usage, HelpNamesTheOptionsAndTheRateRule) {
  const AppRun r = RunApp({"--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  for (const char* word : {"Usage: modplay", "-o,--output", "--stereo", "--mono", "--rate", "--loops", "--seconds",
                           "--info", "time constant"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

// The player opens its file for reading and writing and the drive refuses links: modplay hands
// it a private copy, so modules that are read-only, links, or have odd names play all the same.
TEST(OddButPlayable, ReadOnlyLinkedAndOddlyNamedModulesRender) {
  TempDir dir;
  const fs::path original = dir / "orig.mod";
  Write(original, SmallModule());
  const fs::path read_only = dir / "read only?.mod";
  fs::copy_file(original, read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path link = dir / "link.mod";
  fs::create_symlink(original, link);

  const AppRun reference = RunApp({original.string(), "-o", (dir / "orig.wav").string(), "--seconds", "1"});
  ASSERT_EQ(reference.code, kExitOk) << reference.err;
  const Wav expected = ReadWav(dir / "orig.wav");
  for (const fs::path& in : {read_only, link}) {
    const fs::path out = dir / (in.stem().string() + ".wav");
    const AppRun r = RunApp({in.string(), "-o", out.string(), "--seconds", "1"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(ReadWav(out).data, expected.data) << in;
  }
}

TEST(OddButPlayable, FifteenInstrumentModulePlays) {
  TempDir dir;
  ModBuilder b(15);
  b.Sample(1, Square(256, 16, 100).Loop(0, 256));
  b.Order({0});
  b.Note(0, 0, 1, "A-2", 1);
  Write(dir / "old.mod", b.Bytes());
  const AppRun r = RunApp({(dir / "old.mod").string(), "-o", (dir / "old.wav").string()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const Wav w = ReadWav(dir / "old.wav");
  EXPECT_GT(w.data.size(), 0u);
  EXPECT_TRUE(std::any_of(w.data.begin(), w.data.end(), [](std::uint8_t v) { return v != 128; }));
}

}  // namespace
}  // namespace moonpost::modplay::testing

namespace moonpost::modplay::testing {
namespace {

// A module larger than the player's PC can hold passes modplay's checks; the player ends the
// run, and one line says how large the module is and how much memory the PC has, for
// rendering and --info alike.
TEST(PlayerFailure, AModuleTooBigForThePcGetsOneLineOnMemory) {
  TempDir dir;
  ModBuilder b;
  for (int i = 1; i <= 31; ++i) b.Sample(i, Square(60000, 50, 80));
  b.Order({0});
  const fs::path input = dir / "huge.mod";
  WriteFile(input, b.Bytes());
  const std::string expected =
      "modplay: " + input.string() +
      ": too large for the player: its samples and patterns take 1819 KB (1817 KB of samples), but on this PC "
      "(576 KB of conventional memory, 192 KB of upper memory) the player holds at most 508 KB beside its sound "
      "buffers\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{input.string(), "-o", (dir / "huge.wav").string()},
        std::vector<std::string>{input.string(), "--info"}}) {
    const AppRun r = RunApp(args);
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir / "huge.wav"));
}

}  // namespace
}  // namespace moonpost::modplay::testing
