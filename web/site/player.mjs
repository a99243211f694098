// The module page: dropped or picked files make a playlist; each goes through modplay's checks
// and plays on the virtual Sound Blaster in the page (docs/web.md). Nothing is uploaded.
import MoonpostPlayer from './modplay.js';
import { WebAudioOut } from './web_audio.mjs';

const $ = (id) => document.getElementById(id);
const audio = new WebAudioOut();
const status = { frames: 0, soundBytes: 0, underruns: 0, ended: false, line: '', refusal: '' };
let playing = null;   // the promise of the module playing (or saving) now
let saving = false;   // the run is "Save as WAV"'s
let stopAsked = false;
let generation = 0;   // each start of a song; a newer one supersedes an older one still starting
let playlist = [];    // File objects, in the order chosen
let current = -1;     // the playlist's entry shown in the status line
let lastLine = '';
const kTogglePause = 1, kStop = 2, kHeard = 16;
// Seeks (modplay's keys): song position back and on, 10 seconds back and on, a fraction of the song.
const kPositionBack = 3, kPositionOn = 4, kTimeBack = 5, kTimeOn = 6, kSeekTo = 7;
const kAllHeard = 0x0F;
let heard = kAllHeard;  // the channels heard, bit c for channel c + 1; kept from song to song
let liveView = false;  // the live view shown; kept from song to song
let viewText = null;   // the live view's newest lines, drawn at the next animation frame
let sought = null;     // the time last sought with the bar, in seconds (as the program works it out)

window.moonpostStatus = () => ({ frames: status.frames, soundBytes: status.soundBytes, underruns: status.underruns,
                                 ended: status.ended, state: $('now').dataset.state, track: current, heard, sought });

// Mute and solo: a click (or key 1 to 4) mutes or brings back a channel; Ctrl+click hears that
// channel alone, or all again when it already was alone. The song playing hears the change at
// its next frame; the next song and "Save as WAV" start with it.
function setHeard(mask) {
  heard = mask & kAllHeard;
  for (let c = 0; c < 4; ++c) $(`ch${c + 1}`).setAttribute('aria-pressed', String((heard >> c & 1) === 1));
  if (playing && !saving) controls.push(kHeard + heard);
}
function channelClicked(c, solo) {
  const bit = 1 << c;
  if (solo) setHeard(heard === bit ? kAllHeard : bit);
  else setHeard(heard ^ bit);
}

// m:ss, rounded as modplay's status line rounds.
function clock(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// The bar, a slider: where the song is, in seconds (its accessible value) and drawn as a fraction.
let barTotal = 0;
function setBar(elapsed, total) {
  const bar = $('progress');
  barTotal = total;
  const fraction = total > 0 ? Math.min(1, elapsed / total) : 0;
  $('played').style.width = `${(100 * fraction).toFixed(2)}%`;
  bar.setAttribute('aria-valuemax', String(Math.round(total)));
  bar.setAttribute('aria-valuenow', String(Math.min(Math.round(elapsed), Math.round(total))));
  bar.setAttribute('aria-valuetext', `${clock(elapsed)} of ${clock(total)}`);
}

// The live view's lines, drawn at most once an animation frame.
function showView(text) {
  const drawNow = viewText === null;
  viewText = text;
  if (!drawNow) return;
  requestAnimationFrame(() => {
    if (liveView && $('view').textContent !== viewText) $('view').textContent = viewText;
    viewText = null;
  });
}
function setLiveView(on) {
  liveView = on;
  $('live').setAttribute('aria-pressed', String(on));
  $('view').hidden = !on;
}

// The status line as modplay writes it, in pieces a narrow screen can wrap between; the text bar
// gives way to the progress bar there. The line's text stays modplay's.
function showLine(line, suffix) {
  const box = $('status');
  box.textContent = '';
  const m = /^(.*?)( {2}\[[#-]*\])(.*)$/.exec(line);
  const pieces = m ? [[m[1], ''], [m[2], 'textbar'], [m[3], '']] : [[line, '']];
  if (suffix) pieces.push([suffix, 'state']);
  for (const [text, kind] of pieces) {
    if (!text) continue;
    const span = document.createElement('span');
    span.textContent = text;
    if (kind) span.className = kind;
    box.append(span);
  }
}

// playing, paused, stopped, ended (or refused): the buttons and the bar follow.
function setState(state) {
  const now = $('now');
  now.dataset.state = state;
  const live = state === 'playing' || state === 'paused';
  $('pause').disabled = !live;
  $('stop').disabled = !live;
  $('play').disabled = live || current < 0;
  $('play').textContent = state === 'stopped' || state === 'ended' ? 'Play again' : 'Play';
  $('pause').textContent = state === 'paused' ? 'Go on' : 'Pause';
  $('previous').disabled = current <= 0;
  $('next').disabled = current < 0 || current >= playlist.length - 1;
  $('save').disabled = saving || current < 0 || state === 'refused';
  if (state === 'ended') setBar(barTotal, barTotal);
  $('progress').classList.toggle('done', !live);
  if (!live && lastLine) showLine(lastLine, `  (${state})`);
  for (const [i, item] of [...$('playlist').children].entries()) {
    item.classList.toggle('current', i === current);
    if (i === current) item.setAttribute('aria-current', 'true'); else item.removeAttribute('aria-current');
  }
}

let answer = '';
let savedBytes = null;
const controls = [];
// Takes the program's answer to the call just made.
const takeAnswer = () => { const text = answer; answer = ''; return text; };

const page = {
  status(line, elapsed, total, paused) {
    status.line = line;
    lastLine = line;
    showLine(line, '');
    setBar(elapsed, total);
    if ($('now').dataset.state !== (paused ? 'paused' : 'playing')) setState(paused ? 'paused' : 'playing');
  },
  audioReport(bytes) { status.soundBytes = bytes; },
  // The program's answer to the last call, and the buttons pressed while a file plays.
  answer(text) { answer = text; },
  // A control is a number, or [number, value] (the value then in controlValue).
  takeControl() {
    const control = controls.shift() ?? 0;
    if (!Array.isArray(control)) return control;
    [, page.controlValue] = control;
    return control[0];
  },
  controlValue: 0,
  viewWanted: () => liveView,
  view: showView,
  warning(line) { $('message').textContent = line; },
  // modplay --info's lines on the commands the player ignores or plays differently.
  commands(lines) { $('commands').textContent = lines; $('commands').hidden = !lines; },
  saveProgress(fraction) { $('message').textContent = `Saving: ${Math.round(fraction * 100)}%`; },
  saved(bytes) { savedBytes = bytes; },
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

async function stopPlaying() {
  if (!playing) return;
  stopAsked = true;
  controls.push(kStop);
  await playing;
}

// Plays the playlist's entry `index`; at a song's natural end the next entry follows. With
// `onward` (the list playing on by itself) a refused entry is passed over to the next one, its
// reason left on show; chosen by hand, it stops there.
async function start(index, onward = false) {
  const mine = ++generation;
  await stopPlaying();
  if (mine !== generation || index < 0 || index >= playlist.length) return;
  const file = playlist[index];
  current = index;
  stopAsked = false;
  lastLine = '';
  $('commands').hidden = true;
  if (!onward) $('refusal').textContent = '';
  $('message').textContent = '';
  Object.assign(status, { soundBytes: 0, underruns: 0, ended: false, line: '', refusal: '' });
  // The same one-line reasons as modplay's, after the file's name.
  const refuse = (reason) => {
    status.refusal = `${file.name}: ${reason}`;
    $('refusal').textContent = status.refusal;
    const item = $('playlist').children[index];
    if (item) {
      item.classList.add('refused');
      item.title = reason;
    }
    status.ended = true;
    if (onward && mine === generation && index + 1 < playlist.length) {
      start(index + 1, true);
      return;
    }
    $('status').textContent = '';
    setBar(0, 0);
    setState('refused');
  };
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    return refuse(`cannot be read: ${e.message}`);
  }
  if (mine !== generation) return;
  const reason = await withBytes(bytes, async (at) => { program._modplay_check(at, bytes.length); return takeAnswer(); });
  if (reason) return refuse(reason);
  try { await audio.unlock(); } catch (e) { return refuse(`no sound: ${e.message}`); }
  if (mine !== generation) return;
  $('now').hidden = false;
  setBar(0, 0);
  $('view').textContent = '';
  sought = null;
  showLine(file.name, '');
  setState('playing');
  controls.length = 0;
  playing = withBytes(bytes, (at) => program.ccall('modplay_play', null, ['number', 'number', 'string', 'number'],
                                                   [at, bytes.length, file.name, heard], { async: true }));
  await playing;
  const result = takeAnswer();
  playing = null;
  if (result) return refuse(result);
  status.ended = true;
  setState(stopAsked ? 'stopped' : 'ended');
  if (!stopAsked && mine === generation && index + 1 < playlist.length) start(index + 1, true);
}

// "Save as WAV": the current entry rendered in the page as `modplay -o` renders it, downloaded as
// NAME.wav. The song playing stops first (the page runs one song at a time); Stop ends the save.
async function save() {
  const mine = ++generation;
  await stopPlaying();
  if (mine !== generation || current < 0) return;
  const file = playlist[current];
  const name = `${file.name.replace(/\.mod$/i, '')}.wav`;
  saving = true;
  stopAsked = false;
  setState($('now').dataset.state);
  $('stop').disabled = false;
  controls.length = 0;
  savedBytes = null;
  let result;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    playing = withBytes(bytes, (at) => program.ccall('modplay_save', null, ['number', 'number', 'number'],
                                                     [at, bytes.length, heard], { async: true }));
    await playing;
    result = takeAnswer();
  } catch (e) {
    result = `cannot be read: ${e.message}`;
  }
  playing = null;
  saving = false;
  setState($('now').dataset.state);
  if (result) { $('message').textContent = `${name} not saved: ${result}`; return; }
  if (!savedBytes) { $('message').textContent = `${name} not saved (stopped).`; return; }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([savedBytes], { type: 'audio/wav' }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  $('message').textContent = `Saved ${name} (${savedBytes.length} bytes).`;
  savedBytes = null;
}

function showPlaylist() {
  const list = $('playlist');
  list.textContent = '';
  playlist.forEach((file, i) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'entry';
    button.textContent = file.name;
    button.addEventListener('click', () => start(i));
    item.append(button);
    list.append(item);
  });
  list.hidden = playlist.length < 2;
}

// A new choice of files replaces the playlist and plays its first entry.
function choose(files, leftOut) {
  if (files.length === 0) {
    if (leftOut) $('playlist-note').textContent = `No module among the dropped files (${leftOut} left out).`;
    return;
  }
  playlist = files;
  current = -1;
  showPlaylist();
  $('playlist-note').textContent =
    leftOut ? `${leftOut} other file${leftOut === 1 ? '' : 's'} of the folder left out (not named like modules).` : '';
  start(0, true);
}

// In a dropped folder only modules' names count (NAME.mod or mod.NAME, as Amiga disks have them).
const looksLikeModule = (name) => /\.mod$/i.test(name) || /^mod\./i.test(name);

// The files of a dropped folder and its folders, sorted by path; `counts.leftOut` counts the rest.
async function folderFiles(directory, counts) {
  const reader = directory.createReader();
  const entries = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    entries.push(...batch);
  }
  entries.sort((a, b) => a.name.localeCompare(b.name));
  const files = [];
  for (const entry of entries) {
    if (entry.isDirectory) files.push(...await folderFiles(entry, counts));
    else if (!looksLikeModule(entry.name)) ++counts.leftOut;
    else files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
  }
  return files;
}

async function dropped(transfer) {
  const folders = [];
  for (const item of transfer.items || []) {
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry && entry.isDirectory) folders.push(entry);
  }
  if (folders.length === 0) return choose([...transfer.files], 0);
  // Files dropped beside folders are kept as they are; the folders give their modules.
  const files = [...transfer.files].filter((f) => !folders.some((d) => d.name === f.name));
  const counts = { leftOut: 0 };
  try {
    for (const folder of folders) files.push(...await folderFiles(folder, counts));
  } catch (e) {
    $('message').textContent = `A dropped folder could not be read: ${e.message}`;
  }
  choose(files, counts.leftOut);
}

$('file').addEventListener('change', () => {
  const files = [...$('file').files];
  // Cleared, so that choosing the same file again is a change too.
  $('file').value = '';
  choose(files, 0);
});
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  dropped(e.dataTransfer);
});
$('pause').addEventListener('click', () => controls.push(kTogglePause));
$('stop').addEventListener('click', () => stopPlaying());
$('save').addEventListener('click', () => save());
for (let c = 0; c < 4; ++c) $(`ch${c + 1}`).addEventListener('click', (e) => channelClicked(c, e.ctrlKey || e.metaKey));
$('play').addEventListener('click', () => start(current));
$('previous').addEventListener('click', () => start(current - 1));
$('next').addEventListener('click', () => start(current + 1));
$('live').addEventListener('click', () => setLiveView(!liveView));
// A click or tap on the bar goes to that time in the song.
$('progress').addEventListener('click', (e) => {
  if (!playing || saving) return;
  const box = $('progress').getBoundingClientRect();
  const fraction = Math.min(Math.max((e.clientX - box.left) / box.width, 0), 1);
  sought = fraction * barTotal;
  controls.push([kSeekTo, fraction]);
});
// modplay's keys, by what they give (e.key): the comma and full stop wherever the keyboard has them.
const seekKeys = { ',': kTimeBack, '.': kTimeOn, '<': kTimeBack, '>': kTimeOn, ArrowDown: kTimeBack,
                   ArrowUp: kTimeOn, ArrowLeft: kPositionBack, ArrowRight: kPositionOn };
window.addEventListener('keydown', (e) => {
  if (e.target.tagName === 'INPUT' || e.ctrlKey || e.altKey || e.metaKey) return;
  const digit = /^Digit([1-4])$/.exec(e.code);
  if (digit) channelClicked(Number(digit[1]) - 1, false);
  if (e.key === 'v' || e.key === 'V') setLiveView(!liveView);
  if (!playing) return;
  if (e.code === 'Space' && e.target.tagName !== 'BUTTON') { controls.push(kTogglePause); e.preventDefault(); }
  if (e.code === 'Escape' || e.code === 'KeyQ') stopPlaying();
  if (seekKeys[e.key] && !saving) {
    controls.push(seekKeys[e.key]);
    e.preventDefault();  // the arrows would scroll the page
  }
  if (e.key === 'Home' && e.target.id === 'progress' && !saving) {
    controls.push([kSeekTo, 0]);
    e.preventDefault();
  }
});
setState('idle');
document.body.dataset.ready = 'yes';  // the program is loaded
