// The live preview: the web player on the canvas, fed one presentation
// after another without reloading the page. A new show runs in virtual
// time, drawing nothing, to the frame the preview was showing (to its main
// loop's first frame when the preview was in the main loop and the new
// show's starts later, or when the show had ended) and goes on in real
// time from there. The tune can be played alone by the same player.
/* global MarqueeModule, k_marquee_worklet */

const k_state_loaded = 0;
const k_state_suspended = 1;
const k_state_ended = 2;
const k_max_captures_per_callback = 16;
const k_max_samples = 16384;

export class Preview {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.M = null;
    this.bytes = null;      // the presentation the show runs
    this.image = null;
    this.running = false;   // the frame callback is going
    this.tune = false;      // the tune plays alone
    this.audio = null;
    this.sound = false;
    this.listeners = [];
    this.stats = { swaps: 0, lastSwapMs: 0, lastRunToMs: 0, drawn: 0 };
    this.resume = null;
    this.onFrame = this.onFrame.bind(this);
  }

  async init(wasmBinary) {
    this.M = await MarqueeModule({ wasmBinary });
  }

  onDraw(fn) {
    this.listeners.push(fn);
  }

  frame() {
    return this.M ? this.M._mq_frame_number() : 0;
  }

  mainLoopFrame() {
    return this.M ? this.M._mq_main_loop_frame() : 0;
  }

  // Ends a suspended run: the stop is taken at the next capture.
  stopRun() {
    const M = this.M;
    if (M._mq_state() !== k_state_suspended) return;
    M._mq_stop();
    const resume = M.mqResume;
    M.mqResume = null;
    if (resume) resume();
  }

  replace(bytes) {
    const M = this.M;
    const pointer = M._mq_alloc(bytes.length);
    M.HEAPU8.set(bytes, pointer);
    const ok = M._mq_replace(pointer, bytes.length, 0);
    M._mq_free(pointer);
    return ok ? '' : M.UTF8ToString(M._mq_text());
  }

  // Where a new show should start: the frame shown, or the main loop.
  target() {
    const M = this.M;
    if (!this.bytes) return { frame: 0, mainLoop: false };
    const frame = M._mq_frame_number();
    if (M._mq_state() === k_state_ended) return { frame: 0, mainLoop: true };
    const main = M._mq_main_loop_frame();
    return { frame, mainLoop: main > 0 && frame >= main };
  }

  // Plays `bytes` from the place the preview was at. An error message when
  // the bytes are not a presentation (the show before goes on then).
  show(bytes, at = null) {
    // While the tune plays alone, a new build plays its tune from the top:
    // the author is listening to the tune being edited.
    if (this.tune && !at) return this.retune(bytes);
    const begin = performance.now();
    if (!at) at = this.target();
    this.tune = false;
    this.stopRun();
    let error = this.replace(bytes);
    if (error) {
      if (!this.bytes) return error;
      this.replace(this.bytes);
    } else {
      this.bytes = bytes;
    }
    const runTo = performance.now();
    this.M._mq_run_to(at.frame, at.mainLoop ? 1 : 0);
    this.stats.lastRunToMs = performance.now() - runTo;
    this.M._mq_clock_start_here(performance.now());
    this.draw();
    ++this.stats.swaps;
    this.stats.lastSwapMs = performance.now() - begin;
    this.loop();
    return error;
  }

  // The tune alone, from its first note, with the sound on; the canvas
  // keeps the frame it had. stopTune() goes back to the show.
  async playTune() {
    if (!this.bytes) return;
    if (!this.tune) this.resumeAt = this.target();
    await this.setSound(true);
    this.stopRun();
    this.replace(this.bytes);
    this.tune = true;
    this.M._mq_run_tune();
    this.M._mq_clock_start_here(performance.now());
    this.loop();
  }

  retune(bytes) {
    this.stopRun();
    const error = this.replace(bytes);
    if (error) {
      this.replace(this.bytes);
    } else {
      this.bytes = bytes;
    }
    this.M._mq_run_tune();
    this.M._mq_clock_start_here(performance.now());
    ++this.stats.swaps;
    this.loop();
    return error;
  }

  stopTune() {
    if (!this.tune || !this.bytes) return;
    const at = this.resumeAt || { frame: 0, mainLoop: true };
    this.resumeAt = null;
    this.show(this.bytes, at);
  }

  loop() {
    if (this.running) return;
    this.running = true;
    requestAnimationFrame(this.onFrame);
  }

  step() {
    const M = this.M;
    if (M._mq_state() !== k_state_suspended) return false;
    const resume = M.mqResume;
    if (!resume) return false;
    M.mqResume = null;
    resume();
    return M._mq_state() === k_state_suspended;
  }

  onFrame(nowMs) {
    const M = this.M;
    let going = M._mq_state() === k_state_suspended;
    let ran = 0;
    while (going && ran < k_max_captures_per_callback && M._mq_capture_due(nowMs)) {
      going = this.step();
      ++ran;
    }
    if (ran > 0) {
      this.feedAudio();
      if (!this.tune) this.draw();
    }
    if (going) {
      requestAnimationFrame(this.onFrame);
    } else {
      this.running = false;
    }
  }

  draw() {
    const M = this.M;
    const width = this.canvas.width;
    const height = this.canvas.height;
    const pointer = M._mq_draw(width, height);
    const bands = M._mq_dirty_band_count();
    if (bands === 0) return;
    if (!this.image || this.image.data.buffer !== M.HEAPU8.buffer || this.image.data.byteOffset !== pointer) {
      this.image = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, pointer, width * height * 4), width, height);
    }
    for (let k = 0; k < bands; ++k) {
      const x0 = M._mq_dirty_band(4 * k), y0 = M._mq_dirty_band(4 * k + 1);
      const x1 = M._mq_dirty_band(4 * k + 2), y1 = M._mq_dirty_band(4 * k + 3);
      this.context.putImageData(this.image, 0, 0, x0, y0, x1 - x0, y1 - y0);
    }
    ++this.stats.drawn;
    for (const fn of this.listeners) fn(this);
  }

  feedAudio() {
    const M = this.M;
    const pointer = M._mq_take_samples(k_max_samples);
    const n = M._mq_sample_count();
    if (!this.audio || !this.sound || n === 0) return;
    const samples = new Int16Array(M.HEAP16.buffer, pointer, n).slice();
    this.audio.port.postMessage(samples, [samples.buffer]);
  }

  // Sound needs a gesture of the user's: the sound button, or the tune's.
  async setSound(on) {
    this.sound = on;
    if (!on || this.audio) return;
    try {
      const ctx = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      await ctx.audioWorklet.addModule(k_marquee_worklet);
      const node = new AudioWorkletNode(ctx, 'marquee-speaker', { numberOfInputs: 0, outputChannelCount: [1] });
      node.connect(ctx.destination);
      if (ctx.state !== 'running') await ctx.resume();
      this.audio = node;
    } catch (e) {
      console.warn('marquee studio: no sound: ' + e);
    }
  }

  // The latest frame's dump body and image, for a test or the benchmark.
  snapshot() {
    const M = this.M;
    const width = M._mq_image_width();
    const height = M._mq_image_height();
    const bodyPointer = M._mq_frame_body();
    const body = M.HEAPU8.slice(bodyPointer, bodyPointer + M._mq_frame_body_bytes());
    return { frame: M._mq_frame_number(), mode: M._mq_frame_mode(), width, height, body,
             mainLoop: M._mq_main_loop_frame(), tune: this.tune };
  }
}
