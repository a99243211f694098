// The intro page: the "click to start" screen, the run, the advert at the end (docs/web.md).
import MoonpostIntro from './intro.js';
import { WebAudioOut } from './web_audio.mjs';

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context2d = canvas.getContext('2d');
const audio = new WebAudioOut();
const status = { frames: 0, soundBytes: 0, underruns: 0, ended: false, exitCode: null };
let running = false;
const keys = [];  // "CODE 1" for a key going down, "CODE 0" up; the program takes them

// For tests and the curious: what the page has shown and played so far.
window.moonpostStatus = () => ({ frames: status.frames, soundBytes: status.soundBytes,
                                 underruns: status.underruns, ended: status.ended });

const page = {
  showGraphics(graphics) {
    canvas.hidden = !graphics;
    // In text mode the page shows what the program wrote (nothing yet: a black screen).
    $('text').hidden = graphics || consoleBox.textContent === '';
  },
  draw(rgba, width, height) {
    context2d.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    ++status.frames;
  },
  // Key lines for the program, as many whole lines as fit in `room` bytes (codes are ASCII).
  takeKeys(room) {
    let text = '';
    while (keys.length && text.length + keys[0].length + 1 <= room) text += keys.shift() + '\n';
    return text;
  },
  audioReport(bytes, underruns) {
    status.soundBytes = bytes;
    status.underruns = underruns;
  },
};

const consoleBox = $('console');
const say = (text) => { $('message').textContent = text; };

const program = await MoonpostIntro({
  audio,
  page,
  // The program's standard output, already turned from code page 437 into text.
  print: (line) => {
    consoleBox.textContent += line.replace(/\r$/, '') + '\n';
    if (canvas.hidden) $('text').hidden = false;
  },
  printErr: (line) => { say(line); console.warn(line); },
});

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else $('stage').requestFullscreen().catch((e) => say(`full screen refused: ${e.message}`));
}

async function run() {
  const sound = document.querySelector('input[name="sound"]:checked').value === 'on';
  if (sound) {
    try { await audio.unlock(); } catch (e) { say(`no sound: ${e.message}`); }
  }
  $('gate').hidden = true;
  $('again').hidden = true;
  $('text').hidden = true;
  consoleBox.textContent = '';
  Object.assign(status, { frames: 0, soundBytes: 0, underruns: 0, ended: false, exitCode: null });
  running = true;
  canvas.focus?.();
  const code = await program.ccall('moonpost_run', 'number', ['number'], [sound ? 1 : 0], { async: true });
  running = false;
  status.exitCode = code;
  status.ended = true;
  page.showGraphics(false);
  $('text').hidden = false;
  $('again').hidden = false;
  $('again').focus();
}

function onKey(event) {
  if (event.code === 'F11') {
    if (event.type === 'keydown' && !event.repeat) toggleFullscreen();
    event.preventDefault();
    return;
  }
  if (!running) return;
  if (event.code) keys.push(`${event.code} ${event.type === 'keydown' ? 1 : 0}`);
  event.preventDefault();
}

window.addEventListener('keydown', onKey);
window.addEventListener('keyup', onKey);
$('stage').addEventListener('dblclick', toggleFullscreen);
$('fullscreen').addEventListener('click', toggleFullscreen);
$('start').addEventListener('click', run);
$('again').addEventListener('click', run);
$('start').textContent = 'Click to start';
$('start').disabled = false;
document.body.dataset.ready = 'yes';  // the program is loaded
