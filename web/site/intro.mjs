// The intro page: the "click to start" screen, the run, the advert at the end (docs/web.md).
// intro.js, loaded before this script, defines MoonpostIntro; the program's WebAssembly comes
// from intro.wasm beside the page, or from the page itself when everything is in one file.
import { WebAudioOut } from './web_audio.mjs';

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
// Opaque (nothing to blend with what is under it) and desynchronized: a new picture goes to the
// screen without waiting for the page's next frame, which holds the main thread up far less.
const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
const audio = new WebAudioOut();
const status = { frames: 0, soundBytes: 0, underruns: 0, ended: false, exitCode: null };
let program = null;
let running = false;
let runFailed = false;
const keys = [];  // "CODE 1" for a key going down, "CODE 0" up; the program takes them
const pixels = new ImageData(320, 200);  // reused for every picture
// The program's name as its users type it ("NAME /no"), from the page.
const programName = document.body.dataset.program || 'moonpost';

// For tests and the curious: what the page has shown and played so far.
window.moonpostStatus = () => ({ frames: status.frames, soundBytes: status.soundBytes,
                                 underruns: status.underruns, ended: status.ended });

// What the device offers: a touch screen gets the on-screen bar, a keyboard has Esc.
const touchScreen = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
const keyboard = !touchScreen || matchMedia('(any-pointer: fine)').matches;

const page = {
  showGraphics(graphics) {
    canvas.hidden = !graphics;
    // In text mode the page shows what the program wrote (nothing yet: a black screen).
    $('text').hidden = graphics || consoleBox.textContent === '';
  },
  draw(rgba, width, height) {
    if (pixels.width !== width || pixels.height !== height) return;
    pixels.data.set(rgba);
    context2d.putImageData(pixels, 0, 0);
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
let noticeTimer = 0;
// A line over the show (the bar below is not seen in full screen), for a few seconds.
function notice(text) {
  clearTimeout(noticeTimer);
  $('notice').textContent = text;
  $('notice').hidden = false;
  noticeTimer = setTimeout(() => { $('notice').hidden = true; }, 5000);
}

// A reason the page cannot start, said to the visitor as it is.
class CannotStart extends Error {}

function decodeBase64(text) {
  const binary = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// What the one-file page carries in the element `id`, or null: base64, gzipped when the element
// says data-packed="gzip" (an advert's one-file page).
async function inlinedBytes(id, what) {
  const element = document.getElementById(id);
  if (!element) return null;
  const packed = element.dataset.packed === 'gzip';
  if (packed && typeof DecompressionStream !== 'function') {
    throw new CannotStart('This browser cannot unpack the show, which this page carries packed; a newer browser can.');
  }
  try {
    const bytes = decodeBase64(element.textContent);
    if (!packed) return bytes;
    const unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(unpacked).arrayBuffer());
  } catch (e) {
    console.warn(e);
    throw new CannotStart(`The page's ${what} is damaged: it does not unpack.`);
  }
}

// The program's WebAssembly: inlined in the page (moonpost.html), or intro.wasm beside it.
async function programBytes() {
  const inlined = await inlinedBytes('inlined-wasm', 'program');
  if (inlined) return inlined;
  let response = null;
  try { response = await fetch('intro.wasm'); } catch (e) { console.warn(e); }
  if (!response || !response.ok) {
    throw new CannotStart("The page could not load the show's program (intro.wasm) from the site.");
  }
  return new Uint8Array(await response.arrayBuffer());
}

// The advert's data file of an advert's site (the page names it: data-advert="advert.bin"):
// inlined in the one-file page, or advert.bin beside the page. Moonpost's own page has its
// advert built in and asks for nothing.
const advertFile = 'advert.bin';
async function advertBytes() {
  const inlined = await inlinedBytes('inlined-advert', `advert (${advertFile})`);
  if (inlined) return inlined;
  if (document.body.dataset.advert !== advertFile) return null;
  let response = null;
  try { response = await fetch(advertFile); } catch (e) { console.warn(e); }
  if (!response || !response.ok) {
    throw new CannotStart(`The page could not load its advert (${advertFile}) from the site.`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

// Gives the program the advert's data file, which it checks as the native programs check an
// advert's program file.
function giveAdvert(loaded, bytes) {
  const at = loaded._malloc(Math.max(1, bytes.length));
  if (!at) throw new CannotStart('The page has not the memory to read its advert.');
  let problems;
  try {
    loaded.HEAPU8.set(bytes, at);
    problems = loaded.ccall('moonpost_advert', 'string', ['number', 'number'], [at, bytes.length]);
  } finally {
    loaded._free(at);
  }
  if (problems) {
    for (const line of problems.split('\n')) console.warn(`${advertFile}: ${line}`);
    throw new CannotStart(`The page's advert (${advertFile}) is damaged, so the show cannot start: ${problems.split('\n')[0]}.`);
  }
}

async function load() {
  if (typeof WebAssembly !== 'object') throw new CannotStart('This browser cannot run WebAssembly, which the show needs.');
  if (typeof MoonpostIntro !== 'function') throw new CannotStart("The page could not load the show's program (intro.js).");
  const [wasmBinary, advert] = await Promise.all([programBytes(), advertBytes()]);
  const loaded = await startProgram(wasmBinary);
  if (advert) giveAdvert(loaded, advert);
  return loaded;
}

async function startProgram(wasmBinary) {
  try {
    return await MoonpostIntro({
      audio,
      page,
      wasmBinary,
      // The program's standard output, already turned from code page 437 into text.
      print: (line) => {
        consoleBox.textContent += line.replace(/\r$/, '') + '\n';
        if (canvas.hidden) $('text').hidden = false;
      },
      // While it runs, the program's own messages (e.g. "no sound: ...") are shown; the runtime's
      // complaints while loading go to the console, and the page says what they mean.
      printErr: (line) => { console.warn(line); if (running) say(line); },
    });
  } catch (e) {
    console.warn(e);
    throw new CannotStart("The show's program could not start in this browser.");
  }
}

// The program's text at a size whose longest line fits the box (a phone is narrower than the
// advert's lines).
function fitConsole() {
  consoleBox.style.fontSize = '';
  const wide = consoleBox.scrollWidth;
  const room = consoleBox.clientWidth;
  if (room === 0 || wide <= room) return;
  const size = parseFloat(getComputedStyle(consoleBox).fontSize);
  consoleBox.style.fontSize = `${Math.max(6, Math.floor((size * room * 10) / wide) / 10)}px`;
}

function soundChoice() {
  return document.querySelector('input[name="sound"]:checked').value === 'on';
}

async function enterFullscreen() {
  try {
    await $('stage').requestFullscreen();
  } catch (e) {
    say(`full screen refused: ${e.message}`);
    return;
  }
  // Esc stays the program's where the browser lets the page keep it (Keyboard Lock).
  if (navigator.keyboard && navigator.keyboard.lock) {
    try {
      await navigator.keyboard.lock(['Escape']);
      if (keyboard) notice('Esc goes to the show; hold Esc to leave full screen.');
      return;
    } catch (e) {
      console.warn(e);
    }
  }
  if (keyboard) notice('This browser keeps Esc for leaving full screen: press Esc twice to end the show.');
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else enterFullscreen();
}

document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
});

function showTouchBar(shown) {
  $('touchbar').hidden = !shown;
}

// "End" on the touch bar: the program gets Esc, down and up (its keyboard keeps them apart).
function pressEscape() {
  if (!running) return;
  keys.push('Escape 1', 'Escape 0');
  showTouchBar(false);
}

async function run() {
  if (!program || running) return;
  let sound = soundChoice();
  if (sound) {
    try {
      await audio.unlock();
    } catch (e) {
      console.warn(e);
      sound = false;
      say(`The browser would not start the sound, so the show runs without it (as ${programName} /no).`);
    }
  }
  $('gate').hidden = true;
  $('again').hidden = true;
  $('text').hidden = true;
  consoleBox.textContent = '';
  Object.assign(status, { frames: 0, soundBytes: 0, underruns: 0, ended: false, exitCode: null });
  running = true;
  let code = null;
  try {
    code = await program.ccall('moonpost_run', 'number', ['number'], [sound ? 1 : 0], { async: true });
  } catch (e) {
    console.warn(e);
    runFailed = true;
    say("The show stopped: its program failed in this browser (the console has the details); reload the page to start again.");
  }
  running = false;
  showTouchBar(false);
  status.exitCode = code;
  status.ended = true;
  page.showGraphics(false);
  $('text').hidden = false;
  fitConsole();
  if (runFailed) return;
  // Run again, with the sound chosen anew.
  $('again-controls').prepend($('sound'));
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

// A tap on the running show brings up the touch bar (and a second one puts it away); a double
// tap is not a double-click, so it does not go full screen.
let lastPointer = 'mouse';
$('stage').addEventListener('pointerdown', (e) => { lastPointer = e.pointerType; });
$('stage').addEventListener('pointerup', (e) => {
  if (e.pointerType !== 'touch' || !running || $('touchbar').contains(e.target)) return;
  showTouchBar($('touchbar').hidden);
});
$('stage').addEventListener('dblclick', () => { if (lastPointer !== 'touch') toggleFullscreen(); });
$('end').addEventListener('click', pressEscape);
$('touch-fullscreen').addEventListener('click', toggleFullscreen);
window.addEventListener('resize', () => { if (!$('text').hidden) fitConsole(); });
window.addEventListener('keydown', onKey);
window.addEventListener('keyup', onKey);
$('fullscreen').addEventListener('click', toggleFullscreen);
$('start').addEventListener('click', run);
$('again').addEventListener('click', run);

if (touchScreen) {
  $('hint').textContent = keyboard
    ? 'Esc, or a tap on the show and then End, ends it. F11, a double-click or the tap bar: full screen.'
    : 'Tap the show for its bar: End ends the show, Full screen fills the screen.';
}
if (typeof AudioContext !== 'function') {
  document.querySelector('input[name="sound"][value="on"]').disabled = true;
  document.querySelector('input[name="sound"][value="off"]').checked = true;
  say('This browser has no Web Audio, so the show runs without sound.');
}

load().then((loaded) => {
  program = loaded;
  $('start').textContent = 'Click to start';
  $('start').disabled = false;
  $('start').focus();
  document.body.dataset.ready = 'yes';  // the program is loaded
}, (e) => {
  console.warn(e);
  window.moonpostCannotStart(e instanceof CannotStart ? e.message : "The show's program could not start in this browser.");
});
