// The module page: a dropped or picked file goes through modplay's checks and plays on the
// virtual Sound Blaster in the page (docs/web.md). Nothing is uploaded.
import MoonpostPlayer from './modplay.js';
import { WebAudioOut } from './web_audio.mjs';

const $ = (id) => document.getElementById(id);
const audio = new WebAudioOut();
const status = { frames: 0, soundBytes: 0, underruns: 0, ended: false, line: '', refusal: '' };
let playing = null;   // the promise of the module playing now
const kTogglePause = 1, kStop = 2;

window.moonpostStatus = () => ({ frames: status.frames, soundBytes: status.soundBytes,
                                 underruns: status.underruns, ended: status.ended });

const page = {
  status(line, fraction, paused) {
    status.line = line;
    $('status').textContent = line;
    $('progress').value = fraction;
    $('pause').textContent = paused ? 'Go on' : 'Pause';
  },
  audioReport(bytes) { status.soundBytes = bytes; },
  warning(line) { $('message').textContent = line; },
};

const program = await MoonpostPlayer({
  audio,
  page,
  print: (line) => console.log(line),
  printErr: (line) => { $('message').textContent = line; console.warn(line); },
});

// Copies the file's bytes into the program's memory for `use`, and frees them afterwards.
async function withBytes(bytes, use) {
  const at = program._malloc(Math.max(1, bytes.length));
  program.HEAPU8.set(bytes, at);
  try { return await use(at); } finally { program._free(at); }
}

async function play(file) {
  if (playing) {
    program._modplay_control(kStop);
    await playing;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  $('refusal').textContent = '';
  $('message').textContent = '';
  Object.assign(status, { soundBytes: 0, underruns: 0, ended: false, line: '', refusal: '' });
  // The same one-line reasons as modplay's, after the file's name.
  const refuse = (reason) => {
    status.refusal = `${file.name}: ${reason}`;
    $('refusal').textContent = status.refusal;
    $('now').hidden = true;
    status.ended = true;
  };
  const reason = await withBytes(bytes, async (at) => program.UTF8ToString(program._modplay_check(at, bytes.length)));
  if (reason) return refuse(reason);
  try { await audio.unlock(); } catch (e) { return refuse(`no sound: ${e.message}`); }
  $('now').hidden = false;
  page.status(file.name, 0, false);
  playing = withBytes(bytes, (at) => program.ccall('modplay_play', 'number', ['number', 'number', 'string'],
                                                   [at, bytes.length, file.name], { async: true }));
  const result = program.UTF8ToString(await playing);
  playing = null;
  if (result) refuse(result);
  status.ended = true;
}

$('file').addEventListener('change', () => { if ($('file').files[0]) play($('file').files[0]); });
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files[0]) play(e.dataTransfer.files[0]);
});
$('pause').addEventListener('click', () => program._modplay_control(kTogglePause));
$('stop').addEventListener('click', () => program._modplay_control(kStop));
window.addEventListener('keydown', (e) => {
  if (!playing || e.target.tagName === 'INPUT') return;
  if (e.code === 'Space') { program._modplay_control(kTogglePause); e.preventDefault(); }
  if (e.code === 'Escape' || e.code === 'KeyQ') program._modplay_control(kStop);
});
document.body.dataset.ready = 'yes';  // the program is loaded
