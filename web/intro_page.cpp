// The intro page's program: the intro on the default virtual PC under the web host. The page
// (site/intro.mjs) gives it an advert's data file first when its site has one (moonpost_advert),
// then calls moonpost_run once per click on start or "run again"; the host takes the page's keys
// at its turns.
#include <emscripten.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "assets/advert.h"
#include "host/host_error.h"
#include "host/session.h"
#include "intro/intro.h"
#include "tools/advert_block.h"
#include "web/music_data.h"
#include "web/web_host.h"

namespace {

namespace fs = std::filesystem;
using namespace moonpost;

constexpr char kDrive[] = "/dos";

// An advert's data file, once it passed every check: the advert and the bytes that follow the
// program image in its NAME.exe (the music, the advert block and its footer).
struct PageAdvert {
  std::string file;
  std::unique_ptr<tools::BlockAdvert> advert;
};
PageAdvert page_advert;
std::string advert_problems;  // moonpost_advert's answer, kept for the page to read

const assets::Advert& Advert() {
  return page_advert.advert ? page_advert.advert->advert() : assets::BuiltInAdvert();
}

// The virtual drive holds the program's file as the intro expects it: the music is its tail
// (followed by the advert block when the advert came from a data file). There is no DOS
// program image on the web, so the file starts with the music.
void WriteDrive() {
  fs::create_directories(kDrive);
  const std::string_view bytes = page_advert.advert
      ? std::string_view(page_advert.file)
      : std::string_view(reinterpret_cast<const char*>(web::kMusic), web::kMusicBytes);
  std::ofstream file(fs::path(kDrive) / Advert().program_file, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" {

// Takes an advert's data file (`size` bytes at `bytes`, which the page frees afterwards) for
// the runs that follow, with every check an advert's program gets. Returns "" when it passed,
// else its problems, one a line; the built-in advert is then kept.
EMSCRIPTEN_KEEPALIVE const char* moonpost_advert(const char* bytes, int size) {
  advert_problems.clear();
  std::string file(bytes, size > 0 ? static_cast<std::size_t>(size) : 0);
  tools::ProgramAdvert read = tools::ReadAdvertBytes(file);
  if (!read.has_block) {
    advert_problems = "it is not an advert's data file (it ends without an advert block)";
  }
  for (const std::string& error : read.errors) advert_problems += (advert_problems.empty() ? "" : "\n") + error;
  if (advert_problems.empty() && read.advert) {
    page_advert = PageAdvert{std::move(file), std::move(read.advert)};
  }
  return advert_problems.c_str();
}

// Runs the intro to its end; `sound` 0 gives it the command tail /no. Returns its exit code.
EMSCRIPTEN_KEEPALIVE int moonpost_run(int sound) {
  const std::string_view file = Advert().program_file;
  const std::string name(file.substr(0, file.rfind('.')));
  try {
    WriteDrive();
    pc::PcSettings settings;
    settings.drive_root = kDrive;
    settings.command_tail = sound ? "" : "/no";
    pc::Pc pc(settings);
    intro::Intro intro(pc.program(), Advert());
    host::SessionOptions options;
    options.program_name = name;
    host::Session session(pc, options);
    web::WebHost host(session, sound != 0 ? web::WebHost::Sound::kCard : web::WebHost::Sound::kNone);
    return session.Run([&] { intro::RunIntro(intro); });
  } catch (const machine::MachineError& e) {
    std::fprintf(stderr, "%s: the virtual PC cannot start: %s\n", name.c_str(), e.what());
    return pc::Pc::kMachineFaultExitCode;
  }
}

}  // extern "C"
