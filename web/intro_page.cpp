// The intro page's program: the intro on the default virtual PC under the web host. The page
// (site/intro.mjs) calls moonpost_run once per click on start or "run again"; the host takes
// the page's keys at its turns.
#include <emscripten.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "assets/advert.h"
#include "host/host_error.h"
#include "host/session.h"
#include "intro/intro.h"
#include "web/music_data.h"
#include "web/web_host.h"

namespace {

namespace fs = std::filesystem;
using namespace moonpost;

constexpr char kDrive[] = "/dos";

// The virtual drive holds the program's file as the intro expects it: the music is its tail.
// There is no DOS program image on the web, so the file is the module alone.
void WriteDrive() {
  fs::create_directories(kDrive);
  std::ofstream file(fs::path(kDrive) / assets::kProgramFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(web::kMusic), web::kMusicBytes);
}

}  // namespace

extern "C" {

// Runs the intro to its end; `sound` 0 gives it the command tail /no. Returns its exit code.
EMSCRIPTEN_KEEPALIVE int moonpost_run(int sound) {
  try {
    WriteDrive();
    pc::PcSettings settings;
    settings.drive_root = kDrive;
    settings.command_tail = sound ? "" : "/no";
    pc::Pc pc(settings);
    intro::Intro intro(pc.program());
    host::SessionOptions options;
    options.program_name = "moonpost";
    host::Session session(pc, options);
    web::WebHost host(session, sound != 0 ? web::WebHost::Sound::kCard : web::WebHost::Sound::kNone);
    return session.Run([&] { intro::RunIntro(intro); });
  } catch (const machine::MachineError& e) {
    std::fprintf(stderr, "moonpost: the virtual PC cannot start: %s\n", e.what());
    return pc::Pc::kMachineFaultExitCode;
  }
}

}  // extern "C"
