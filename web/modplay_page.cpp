// The module page's program: modplay's checks and modplay's run on files the page reads (nothing
// leaves the page). site/player.mjs calls modplay_check, then modplay_play; each hands its answer
// to the page (Module.page.answer). While a file plays, the page's pause and stop wait in the
// page (Module.page.takeControl) until the run's next turn takes them: pause, stop, the channels
// heard, and the listener's seeks (modplay's, listener_seeks.h: by time and by song position).
// While the page wants it (Module.page.viewWanted), modplay's live view is drawn with the status
// line. modplay_save renders a file as `modplay -o` does and hands the WAV file's bytes to the
// page to download.
//
// The run is modplay's own (modplay/mod_run.h) on the web host (web_host.h): the song's chunks go
// to WebAudio through the shared AudioFeed, exactly the bytes `modplay -o` writes, and the
// machine is paced as the intro's page is; the status line is modplay's.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "host/wav_file.h"
#include "modplay/info.h"
#include "modplay/listener_seeks.h"
#include "modplay/live_view.h"
#include "modplay/memory_fit.h"
#include "modplay/mod_run.h"
#include "modplay/module_check.h"
#include "modplay/staging.h"
#include "modplay/status_line.h"
#include "player/compatibility.h"
#include "web/web_host.h"

namespace {

namespace fs = std::filesystem;
using namespace moonpost;
using namespace std::chrono_literals;

EM_JS(void, js_status, (const char* line, double elapsed, double total, int paused),
      { Module.page.status(UTF8ToString(line), elapsed, total, paused != 0); });
EM_JS(void, js_warning, (const char* line), { Module.page.warning(UTF8ToString(line)); });
EM_JS(void, js_answer, (const char* text), { Module.page.answer(UTF8ToString(text)); });
EM_JS(int, js_take_control, (), { return Module.page.takeControl(); });
EM_JS(void, js_commands, (const char* lines), { Module.page.commands(UTF8ToString(lines)); });
EM_JS(void, js_save_progress, (double fraction), { Module.page.saveProgress(fraction); });
EM_JS(void, js_saved, (const std::uint8_t* bytes, int size),
      { Module.page.saved(HEAPU8.slice(bytes, bytes + size)); });
EM_JS(double, js_control_value, (), { return Module.page.controlValue; });
EM_JS(int, js_view_wanted, (), { return Module.page.viewWanted() ? 1 : 0; });
EM_JS(void, js_view, (const char* lines), { Module.page.view(UTF8ToString(lines)); });

constexpr auto kDrawInterval = 100ms;
constexpr auto kPausedWait = 50.0;  // ms
constexpr std::size_t kStatusColumns = 100;
constexpr char kUploadFile[] = "/upload/module.mod";
constexpr double kTimeStepSeconds = 10;  // comma, full stop, the up and down arrows
// The live view as the page shows it: the header, nine rows, the meters; every column.
constexpr int kViewLines = 11;
constexpr int kViewColumns = 80;

// The page's controls; kHeard + a mask (bit c: channel c + 1) changes the channels heard.
// kSeekTo's value (Module.page.controlValue) is a fraction of the song.
enum Control {
  kNothing = 0, kTogglePause = 1, kStop = 2,
  kPositionBack = 3, kPositionOn = 4, kTimeBack = 5, kTimeOn = 6, kSeekTo = 7,
  kHeard = 16,
};
constexpr int kHeardMask = 0x0F;

// The page as a front end of a run: the song's chunks to WebAudio, the page's buttons and the
// status line at the web host's turns, and the sound played out at the end.
// "Save as WAV": the song rendered as `modplay -o` renders it (the virtual clock runs free, no
// pacing) into modplay's WAV writer, on a temporary file of the page's own; the page gets the
// bytes once the song is complete. Every 100 ms of work the browser gets a turn (the page's
// progress and its stop).
class SaveOutput final : public machine::AudioSink {
 public:
  explicit SaveOutput(modplay::ModRun& run) : run_(run), file_(std::tmpfile()) {
    run_.SetListener(this);
    run_.program().OnPlan([this](const modplay::RunPlan& plan) {
      target_bytes_ = plan.target_bytes;
      error_ = modplay::PlanTooLarge(plan, host::WavFile::kMaxDataBytes);
      return error_.empty();
    });
    machine::Machine& m = run_.machine();
    m.SetHostTurn(m.profile().hz / modplay::kFramesPerSecond, [this] { Turn(); });
    if (!file_ || !wav_.Open(file_)) error_ = "the page has no room for the file";
  }
  ~SaveOutput() override {
    run_.machine().SetHostTurn(0, nullptr);
    run_.SetListener(nullptr);
    if (file_) std::fclose(file_);
  }
  SaveOutput(const SaveOutput&) = delete;
  SaveOutput& operator=(const SaveOutput&) = delete;

  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  void OnAudio(const machine::AudioChunk& chunk) override {
    if (!error_.empty()) return;
    if (!begun_) Begin(chunk.format);
    if (error_.empty() && !wav_.Append(std::span(chunk.bytes, chunk.count))) error_ = wav_.error();
    if (!error_.empty()) run_.program().Stop(modplay::RunOutcome::kHostFailed);
  }
  void OnSilence(machine::Cycles) override {}

  // After a run that finished: the file completed and handed to the page. False with error().
  bool Finish() {
    if (!begun_) Begin(std::nullopt);  // a song of no bytes
    if (!error_.empty()) return false;
    if (!wav_.Finish()) {
      error_ = wav_.error();
      return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file_)));
    std::rewind(file_);
    if (std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      error_ = "the page could not read the file back";
      return false;
    }
    js_saved(bytes.data(), static_cast<int>(bytes.size()));
    return true;
  }

 private:
  void Begin(const std::optional<machine::AudioFormat>& first_chunk) {
    if (!wav_.Begin(modplay::SongFileFormat(first_chunk, run_.program().plan().output), target_bytes_)) {
      error_ = wav_.error();
    }
    begun_ = true;
  }

  void Turn() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_yield_ < kDrawInterval) return;
    last_yield_ = now;
    js_save_progress(target_bytes_ ? static_cast<double>(run_.bytes_taken()) / target_bytes_ : 1.0);
    web::WaitForBrowser(0, false);
    for (int control = js_take_control(); control != kNothing; control = js_take_control()) {
      if (control == kStop) run_.program().Stop(modplay::RunOutcome::kStopped);
    }
  }

  modplay::ModRun& run_;
  std::FILE* file_;
  host::WavFile wav_;
  std::string error_;
  bool begun_ = false;
  std::uint64_t target_bytes_ = 0;
  std::chrono::steady_clock::time_point last_yield_ = std::chrono::steady_clock::now();
};

class PageOutput final : public machine::AudioSink {
 public:
  PageOutput(modplay::ModRun& run, std::string title, std::span<const std::uint8_t> song,
             const player::ModuleLayout& layout)
      : run_(run), host_(run.session(), web::WebHost::Sound::kSong, false), song_(song), layout_(layout) {
    status_.title = std::move(title);
    run_.SetListener(this);
    run_.program().KeepLevels();  // the live view's meters
    run_.program().OnPlan([this](const modplay::RunPlan& plan) {
      status_.total_seconds = plan.song_seconds();
      status_.forever = plan.forever;
      return true;
    });
    host_.SetTurnHook([this] { Turn(); });
  }
  ~PageOutput() override { run_.SetListener(nullptr); }

  void OnAudio(const machine::AudioChunk& chunk) override {
    host_.audio()->OnAudio(chunk);
    // WebAudio would not open for the song: no point playing on.
    if (!host_.audio()->active()) run_.program().Stop(modplay::RunOutcome::kHostFailed);
  }
  void OnSilence(machine::Cycles) override {}

  // After a run that finished: what is queued plays out; pause and stop still work.
  void Finish() {
    web::WebAudioOut& audio = *host_.audio();
    audio.PlayOut();
    while (audio.queued_bytes() > 0 && !TakeControl()) {
      audio.Turn(run_.machine().Now());
      Draw(false);
      web::WaitForBrowser(kPausedWait, false);
    }
    Draw(true);
  }

 private:
  // Applies the page's buttons and keys; true when stop was asked for, or a seek went past the
  // song's end (the file is over: the page goes on to the next one).
  bool TakeControl() {
    for (int control = js_take_control(); control != kNothing; control = js_take_control()) {
      if (control == kStop) return true;
      if (control >= kHeard) run_.program().SetHeardChannels(static_cast<std::uint8_t>(control & kHeardMask));
      if (control == kTogglePause) {
        status_.paused = !status_.paused;
        host_.audio()->SetPaused(status_.paused);
        Draw(true);
      } else if (control >= kPositionBack && control <= kSeekTo) {
        if (!Seek(control)) return true;
        Draw(true);
      }
    }
    return false;
  }

  // A seek as modplay's terminal takes it: asked of the program, the sound queued dropped. The
  // time shown is the time sought until the sound queued then has gone (been heard or dropped).
  // False when the seek went past the song's end.
  bool Seek(int control) {
    modplay::ModplayProgram& program = run_.program();
    status_.place = program.PlaceAt(BytesHeard());
    modplay::SeekAnswer answer;
    double to = 0;
    if (control == kPositionBack || control == kPositionOn) {
      answer = seeks_.ByPosition(program, status_, control == kPositionOn);
    } else {
      to = control == kSeekTo ? js_control_value() * status_.total_seconds
                              : status_.elapsed_seconds + (control == kTimeOn ? kTimeStepSeconds : -kTimeStepSeconds);
      answer = seeks_.ToTime(program, status_, to);
    }
    if (answer != modplay::SeekAnswer::kAsked) return answer != modplay::SeekAnswer::kFileOver;
    if (control == kPositionBack || control == kPositionOn) sought_.reset();
    else sought_ = Sought{std::max(to, 0.0), run_.bytes_taken()};
    host_.audio()->Drop();
    return true;
  }

  std::uint64_t BytesHeard() {
    const std::uint64_t taken = run_.bytes_taken();
    const std::uint64_t queued = host_.audio()->queued_bytes();
    return taken > queued ? taken - queued : 0;
  }

  void Turn() {
    if (stopped_) return;
    if (TakeControl()) {
      stopped_ = true;
      run_.program().Stop(modplay::RunOutcome::kStopped);
      return;
    }
    Draw(false);
    if (!status_.paused) return;
    while (status_.paused) {  // the machine waits while the listener does
      web::WaitForBrowser(kPausedWait, false);
      if (TakeControl()) {
        stopped_ = true;
        run_.program().Stop(modplay::RunOutcome::kStopped);
        return;
      }
    }
    host_.Reanchor();
  }

  void Draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < kDrawInterval) return;
    last_draw_ = now;
    const std::uint64_t heard = BytesHeard();
    modplay::FollowSong(status_, run_.program(), heard);
    seeks_.Follow(status_);
    if (sought_ && heard < sought_->bytes_taken) status_.elapsed_seconds = sought_->seconds;
    else sought_.reset();
    js_status(modplay::StatusLine(status_, kStatusColumns).c_str(), status_.elapsed_seconds, status_.total_seconds,
              status_.paused ? 1 : 0);
    if (js_view_wanted()) DrawView(heard);
  }

  void DrawView(std::uint64_t heard) {
    modplay::LiveViewState state;
    state.position = status_.place.position;
    state.song_length = status_.place.song_length;
    state.row = status_.place.row;
    state.levels = run_.program().LevelsAt(heard);
    state.heard = run_.program().heard_channels();
    std::string text;
    for (const std::string& line : modplay::LiveView(song_, layout_, state, kViewColumns, kViewLines)) {
      text += line;
      text += '\n';
    }
    js_view(text.c_str());
  }

  modplay::ModRun& run_;
  web::WebHost host_;
  modplay::StatusInfo status_;
  std::span<const std::uint8_t> song_;
  player::ModuleLayout layout_;
  modplay::ListenerSeeks seeks_;
  struct Sought {
    double seconds;
    std::uint64_t bytes_taken;  // the song's bytes taken when it was sought
  };
  std::optional<Sought> sought_;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

bool WriteUpload(const std::uint8_t* bytes, int size) {
  fs::create_directories(fs::path(kUploadFile).parent_path());
  std::ofstream file(kUploadFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes), size);
  return static_cast<bool>(file);
}

// Why a run could not play its file, as modplay says it; empty when it played (or was stopped).
std::string Problem(const modplay::RunResult& r, const modplay::CheckResult& check, const modplay::RunSettings& settings) {
  switch (r.outcome) {
    case modplay::RunOutcome::kFinished:
    case modplay::RunOutcome::kStopped:
    case modplay::RunOutcome::kInterrupted:
      return {};
    case modplay::RunOutcome::kHostFailed: return "no sound: the browser's audio did not start";
    case modplay::RunOutcome::kPlayerFailed:
      return modplay::PlayerStoppedReason(modplay::OutOfMemory(r), r.player_message, check.header,
                                          modplay::ModplayPcSettings(settings.mount, settings.channels));
    case modplay::RunOutcome::kStalled: return modplay::kStalledReason;
  }
  return {};
}

// A file checked and staged for modplay's run, as modplay stages it.
struct Staged {
  modplay::CheckResult check;
  modplay::StagedModule staged;
  modplay::RunSettings settings;
  std::string problem;  // why it cannot run; empty when it can
};

void Stage(const std::uint8_t* bytes, int size, int heard, Staged& s) {
  s.check = modplay::CheckModuleBytes(std::span(bytes, std::min<std::size_t>(size, modplay::kHeader31Bytes)),
                                      static_cast<std::uint64_t>(size));
  if (s.check.verdict != modplay::Verdict::kPlayable) {
    s.problem = s.check.reason;
    return;
  }
  if (!WriteUpload(bytes, size) || !s.staged.Stage(kUploadFile, s.check.header)) {
    s.problem = s.staged.error().empty() ? "cannot store the file in the page" : s.staged.error();
    return;
  }
  s.settings.mount = s.staged.folder();
  s.settings.dos_name = modplay::StagedModule::kDosName;
  s.settings.heard_channels = static_cast<std::uint8_t>(heard & kHeardMask);
}

std::string Play(const std::uint8_t* bytes, int size, const char* name, int heard) {
  Staged s;
  Stage(bytes, size, heard, s);
  if (!s.problem.empty()) return s.problem;
  const modplay::CheckResult& check = s.check;
  const modplay::RunSettings& settings = s.settings;
  if (!check.warning.empty()) js_warning(("warning: " + check.warning).c_str());
  // What modplay --info says of the commands the player ignores or plays differently.
  const auto findings =
      player::FindIncompatibilities(s.staged.song_bytes(), modplay::LayoutOf(check.header.variant));
  js_commands(findings.empty() ? "" : modplay::CommandsReport(findings).c_str());
  modplay::ModRun run(settings);
  PageOutput page(run, check.header.title.empty() ? std::string(name) : check.header.title, s.staged.song_bytes(),
                  modplay::LayoutOf(check.header.variant));
  const modplay::RunResult r = run.Run();
  if (r.outcome == modplay::RunOutcome::kFinished) page.Finish();
  fs::remove(kUploadFile);
  return Problem(r, check, settings);
}

std::string Save(const std::uint8_t* bytes, int size, int heard) {
  Staged s;
  Stage(bytes, size, heard, s);
  if (!s.problem.empty()) return s.problem;
  modplay::ModRun run(s.settings);
  SaveOutput save(run);
  if (!save.ready()) return save.error();
  const modplay::RunResult r = run.Run();
  fs::remove(kUploadFile);
  if (r.outcome == modplay::RunOutcome::kHostFailed) return save.error();
  if (r.outcome != modplay::RunOutcome::kFinished) return Problem(r, s.check, s.settings);
  return save.Finish() ? "" : save.error();
}

}  // namespace

extern "C" {

// modplay's judgement of a file: empty when it plays, else the one-line reason it is refused.
EMSCRIPTEN_KEEPALIVE void modplay_check(const std::uint8_t* bytes, int size) {
  const std::size_t head = std::min<std::size_t>(static_cast<std::size_t>(size), modplay::kHeader31Bytes);
  js_answer(modplay::CheckModuleBytes(std::span(bytes, head), static_cast<std::uint64_t>(size)).reason.c_str());
}

// Plays a file the check accepted, to its end or until stopped, with the channels `heard` (bit c:
// channel c + 1). Answers with an empty text, or why it could not play.
EMSCRIPTEN_KEEPALIVE void modplay_play(const std::uint8_t* bytes, int size, const char* name, int heard) {
  js_answer(Play(bytes, size, name, heard).c_str());
}

// Renders a file the check accepted as `modplay -o NAME.wav` does, with the channels `heard`, and
// hands the file's bytes to the page (Module.page.saved). Answers as modplay_play does; a stopped
// render hands nothing.
EMSCRIPTEN_KEEPALIVE void modplay_save(const std::uint8_t* bytes, int size, int heard) {
  js_answer(Save(bytes, size, heard).c_str());
}

}  // extern "C"
