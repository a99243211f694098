/*
 * Tests ParsePcOptions, which turns moonpost-pc's argument list into either PcOptions or an exit
 * code, printing help to one stream and refusals to another. Parse prepends the program name,
 * points both streams at temporary files and reads them back, and Options unwraps a success or
 * records a failure. The tests cover the defaults, host and machine options, the DOS command tail
 * after "--", one-line refusals with the usage exit code, and the help and CPU list outputs.
 */
#include "apps/pc_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/host_error.h"
#include "host/program_paths.h"

namespace moonpost::apps {

using namespace moonpost::host;
namespace {

using namespace std::chrono_literals;

// The variant holds the options when the arguments are accepted, or the exit code when the parser
// stops, whether by refusing or after printing help or a list.
struct Parsed {
  std::variant<PcOptions, int> result;
  std::string out, err;
};

std::string ReadAll(std::FILE* f) {
  // The parser leaves the position at the end of what it wrote, so rewinding is needed to read
  // anything. The file is closed here, so each stream can be read only once.
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

Parsed Parse(std::vector<std::string> args) {
  // The parser sees the list as argv, with the program's name first.
  args.insert(args.begin(), "moonpost-pc");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Parsed p{ParsePcOptions(args, out, err), "", ""};
  p.out = ReadAll(out);
  p.err = ReadAll(err);
  return p;
}

const PcOptions& Options(const Parsed& p) {
  // A refusal returns these default options instead of calling std::get, which would throw. The
  // test then continues and reports its expectations as failures.
  static const PcOptions kNone;
  if (!std::holds_alternative<PcOptions>(p.result)) {
    ADD_FAILURE() << "refused: " << p.err;
    return kNone;
  }
  return std::get<PcOptions>(p.result);
}

TEST(PcOptions, DefaultsAWindowedRunOfTheDefaultMachineMountingTheProgramsFolder) {
  const Parsed p = Parse({});
  const PcOptions& o = Options(p);
  EXPECT_FALSE(o.headless);
  EXPECT_FALSE(o.stats);
  EXPECT_EQ(o.pc.cpu.name, machine::DefaultCpuProfile().name);
  // Without --dir, the mounted drive is the folder the test binary runs from.
  EXPECT_EQ(o.pc.drive_root, ExecutableFolder());
  EXPECT_EQ(o.pc.command_tail, "");
  EXPECT_FALSE(o.pc.boot_time.has_value());
  EXPECT_EQ(o.session.console, ConsoleEncoding::kUtf8);
  EXPECT_FALSE(o.session.stop_at.has_value());
}

TEST(PcOptions, HostOptionsBeforeDashesTheCommandTailAfter) {
  // Expected values traced: 1.5s gives 1500 ms, 2m gives 2 min, and 23:59:30 gives 23*3600 + 59*60
  // + 30 = 86370 seconds since midnight.
  const Parsed p = Parse({"--headless", "--esc-at", "1.5s", "--stop-at", "2m", "--keys", "1s:a,2s:hold-up",
                          "--frames", "/tmp/f", "--every", "7", "--cpu", "386dx40", "--dir", "/tmp", "--boot-time",
                          "23:59:30", "--raw-console", "--stats", "--", "/no", "--stats", "x"});
  const PcOptions& o = Options(p);
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.session.esc_at, 1500ms);
  EXPECT_EQ(o.session.stop_at, 2min);
  // Comparing against ParseKeyScript's own result keeps the test independent of how a key script
  // is stored.
  EXPECT_EQ(o.session.keys, ParseKeyScript("1s:a,2s:hold-up"));
  EXPECT_EQ(o.session.frames_dir, std::filesystem::path("/tmp/f"));
  EXPECT_EQ(o.session.every, 7u);
  EXPECT_EQ(o.pc.cpu.name, "386dx40");
  EXPECT_EQ(o.pc.drive_root, std::filesystem::path("/tmp"));
  ASSERT_TRUE(o.pc.boot_time.has_value());
  EXPECT_EQ(o.pc.boot_time->seconds_since_midnight, 86'370u);
  EXPECT_EQ(o.session.console, ConsoleEncoding::kRawCp437);
  // Everything after the first "--" is the program's, options included.
  EXPECT_EQ(o.pc.command_tail, "/no --stats x");
}

TEST(PcOptions, MachineOptionsReachTheSettings) {
  // "240" is read as a hexadecimal port, giving 0x240. "2.01" becomes DSP version {2, 1}, and 32K
  // and 200K are multiplied by 1024.
  const Parsed p = Parse({"--sb", "240,5,1,2.01", "--sb-fault", "noirq", "--umb", "32K", "--heap",
                          "200K", "--wav", "/tmp/x.wav", "--video", "/tmp/x.mp4"});
  const PcOptions& o = Options(p);
  EXPECT_EQ(o.pc.sound_blaster.base_port, 0x240);
  EXPECT_EQ(o.pc.sound_blaster.irq_line, 5);
  EXPECT_EQ(o.pc.sound_blaster.version, (machine::DspVersion{2, 1}));
  EXPECT_TRUE(o.pc.sound_blaster.faults.line_not_wired);
  // XMS stays present when it is not turned off, which --umb requires.
  EXPECT_TRUE(o.pc.xms.present);
  EXPECT_EQ(o.pc.xms.umb_bytes, 32u * 1024);
  EXPECT_EQ(o.pc.heap_bytes, 200u * 1024);
  EXPECT_EQ(o.session.wav_path, std::filesystem::path("/tmp/x.wav"));
  EXPECT_EQ(o.session.video_path, std::filesystem::path("/tmp/x.mp4"));
  EXPECT_FALSE(Options(Parse({"--sb", "none"})).pc.sound_blaster.present);
  EXPECT_FALSE(Options(Parse({"--xms", "off"})).pc.xms.present);
  // Values that look like options where they may: "-" and "=" forms, and after "--" anything.
  EXPECT_EQ(Options(Parse({"--wav=--odd.wav"})).session.wav_path, std::filesystem::path("--odd.wav"));
  // An upper-case video extension is accepted.
  EXPECT_EQ(Options(Parse({"--video", "/tmp/X.MKV"})).session.video_path, std::filesystem::path("/tmp/X.MKV"));
}

TEST(PcOptions, CommandTailJoinsArgumentsByBlanks) {
  EXPECT_EQ(CommandTail({}), "");
  EXPECT_EQ(CommandTail({"/no"}), "/no");
  // An empty argument still gets its separating blank, so "a", "" and "b c" join with two blanks.
  EXPECT_EQ(CommandTail({"a", "", "b c"}), "a  b c");
}

TEST(PcOptions, BadOptionsGiveOneLineAndTheUsageExitCode) {
  // Each case pairs an argument list with a fragment that must appear somewhere in the one error
  // line.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--esc-at", "30"}, "--esc-at: '30' is not a duration (no unit)"},
      {{"--esc-at", "-1"}, "--esc-at: '-1' is a negative time"},
      {{"--esc-at", "-5s"}, "--esc-at: '-5s' is a negative time"},
      // An option that needs a value never takes the next option as it.
      {{"--headless", "--esc-at", "1s", "--wav", "--stats"}, "--wav needs a value (FILE) before the next option, --stats"},
      {{"--frames", "--headless"}, "--frames needs a value (DIR) before the next option, --headless"},
      {{"--esc-at", "-h"}, "--esc-at needs a value (TIME) before the next option, -h"},
      // Near misses and one-dash long options: never the help, always a pointer.
      {{"--headles"}, "unknown option --headles (did you mean --headless?)"},
      {{"--stat=1"}, "unknown option --stat=1 (did you mean --stats?)"},
      {{"-headless"}, "-headless: long options take two dashes (did you mean --headless?)"},
      {{"--zzz"}, "unknown option --zzz"},
      // The container ffmpeg would refuse only after the whole show.
      {{"--video", "v.avi"}, "--video: v.avi: a .avi file cannot hold H.264 pictures with AAC sound; name it .mp4, "},
      {{"--video", "v.webm"}, "--video: v.webm: a .webm file cannot hold"},
      {{"--video", "video"}, "--video: video: has no extension"},
      // Options that would do nothing without another.
      {{"--every", "7"}, "--every: works only with --frames DIR"},
      {{"--xms", "off", "--umb", "32K"}, "--umb: the XMS driver offers upper memory; not with --xms off"},
      {{"--sb", "none", "--sb-fault", "busy"}, "--sb-fault: there is no card to fault with --sb none"},
      {{"--stop-at", "soon"}, "--stop-at: 'soon' is not a duration"},
      {{"--keys", "2s:escape"}, "--keys: key script: '2s:escape': unknown key 'escape'"},
      {{"--every", "0"}, "--every"},
      {{"--cpu", "z80"}, "--cpu: no CPU profile 'z80'; choose one of: "},
      {{"--dir", "/no/such/folder"}, "--dir: /no/such/folder is not a folder"},
      {{"--boot-time", "25:00:00"}, "--boot-time: '25:00:00' is not a time of day"},
      {{"--dir", "/no/such/\x1b[2Jfolder"}, "--dir: /no/such/\\x1b[2Jfolder is not a folder"},
      {{"--fullscreen"}, "--fullscreen"},
      {{"/no"}, "the DOS command tail goes after --"},
      {{"--sb", "foo"}, "--sb: \"foo\" is not a card base"},
      {{"--sb-fault", "x"}, "--sb-fault: \"x\" is not a fault"},
      {{"--xms", "maybe"}, "--xms: \"maybe\""},
      {{"--heap", "1M"}, "--heap: "},
      {{"--umb", "999K"}, "--umb: "},
  };
  for (const auto& [args, fragment] : cases) {
    // The first argument labels any failure, so the failing case can be identified.
    SCOPED_TRACE(args.front());
    const Parsed p = Parse(args);
    // A case that is accepted ends the whole test here, before std::get could throw.
    ASSERT_TRUE(std::holds_alternative<int>(p.result));
    EXPECT_EQ(std::get<int>(p.result), kUsageExitCode);
    // Every refusal has the same shape: the program prefix, the fragment, a pointer to --help, and
    // exactly one newline.
    EXPECT_TRUE(p.err.starts_with("moonpost-pc: ")) << p.err;
    EXPECT_NE(p.err.find(fragment), std::string::npos) << p.err;
    EXPECT_TRUE(p.err.ends_with("(see moonpost-pc --help)\n")) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
  }
}

TEST(PcOptions, HelpListsEveryOptionAndCpuListTheProfiles) {
  const Parsed help = Parse({"--help"});
  ASSERT_TRUE(std::holds_alternative<int>(help.result));
  // Help ends the run with exit code 0 and writes to the output stream, not the error stream.
  EXPECT_EQ(std::get<int>(help.result), 0);
  for (const char* option : {"--headless", "--esc-at", "--keys", "--stop-at", "--frames", "--every", "--cpu", "--dir",
                             "--boot-time", "--raw-console", "--stats", "--heap", "--sb", "--sb-fault",
                             "--xms", "--umb", "--wav", "--video"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(help.out.starts_with("Usage: moonpost-pc [OPTIONS] [-- DOS COMMAND TAIL]\n")) << help.out;
  // What the manual page is made of: words for readers, no parser's labels, no file of the sources.
  for (const char* leftover : {"TEXT", "REQUIRED", "Excludes", "Needs", "docs/"}) {
    EXPECT_EQ(help.out.find(leftover), std::string::npos) << leftover << " in\n" << help.out;
  }
  // "--cpu list" prints the profiles instead of choosing one, and also exits with 0.
  const Parsed list = Parse({"--cpu", "list"});
  ASSERT_TRUE(std::holds_alternative<int>(list.result));
  EXPECT_EQ(std::get<int>(list.result), 0);
  for (const machine::CpuProfile& profile : machine::CpuProfiles()) {
    // A trailing blank after the name means the name must stand as a whole word. A profile whose
    // name is only the start of a longer name does not match.
    EXPECT_NE(list.out.find(profile.name + " "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(profile.description), std::string::npos) << list.out;
  }
}

}  // namespace
}  // namespace moonpost::apps
