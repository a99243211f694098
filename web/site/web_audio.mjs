// The card's output in the page: 8-bit unsigned bytes at the card's own rate, played with
// WebAudio. Buffers are made at the card's rate (the browser resamples) and scheduled back to
// back on the context's clock; small pieces are gathered into buffers of about 40 ms first.
const kRestart = 0.02;  // seconds: where the first buffer after a start (or running dry) begins

export class WebAudioOut {
  constructor() {
    this.context = null;
    this.channels = 1;
    this.rate = 0;
    this.next = 0;          // context time at which the next buffer starts
    this.pending = [];      // byte arrays not yet made into buffers
    this.pendingBytes = 0;
    this.bytes = 0;         // bytes handed to WebAudio
    this.paused = false;
    this.ranDry = 0;        // times the scheduled sound ran out while playing
  }

  // Called from the click that starts the page: browsers start audio only after a user gesture.
  unlock() {
    if (!this.context) this.context = new AudioContext();
    return this.context.resume();
  }

  open(channels, rate) {
    if (!this.context || this.context.state === 'closed') return false;
    this.channels = channels;
    this.rate = rate;
    this.next = 0;
    this.pending = [];
    this.pendingBytes = 0;
    return true;
  }

  close() {
    this.flush();
    this.rate = 0;
  }

  queue(bytes) {
    this.pending.push(bytes.slice());
    this.pendingBytes += bytes.length;
    if (this.pendingBytes >= this.rate * this.channels * 0.04) this.flush();
  }

  flush() {
    if (!this.context || this.rate === 0) return;
    const frames = Math.floor(this.pendingBytes / this.channels);
    if (frames === 0) return;
    const buffer = this.context.createBuffer(this.channels, frames, this.rate);
    const outs = [];
    for (let c = 0; c < this.channels; ++c) outs.push(buffer.getChannelData(c));
    const used = frames * this.channels;
    let i = 0;
    let rest = [];   // a left byte whose right one has not come yet
    for (const piece of this.pending) {
      for (const b of piece) {
        if (i < used) outs[i % this.channels][Math.floor(i / this.channels)] = (b - 128) / 128;
        else rest.push(b);
        ++i;
      }
    }
    const source = this.context.createBufferSource();
    source.buffer = buffer;
    source.connect(this.context.destination);
    const now = this.context.currentTime;
    if (this.next < now) {
      if (this.next > 0) ++this.ranDry;  // it had been playing: the listener heard a gap
      this.next = now + kRestart;
    }
    source.start(this.next);
    this.next += frames / this.rate;
    this.bytes += used;
    this.pending = rest.length ? [Uint8Array.from(rest)] : [];
    this.pendingBytes = rest.length;
  }

  // Bytes not yet heard: scheduled ahead of the context's clock, and gathered.
  queuedBytes() {
    if (!this.context || this.rate === 0) return 0;
    const ahead = Math.max(0, this.next - this.context.currentTime);
    return Math.round(ahead * this.rate * this.channels) + this.pendingBytes;
  }

  setPaused(paused) {
    if (!this.context || paused === this.paused) return;
    this.paused = paused;
    if (paused) this.context.suspend(); else this.context.resume();
  }
}
