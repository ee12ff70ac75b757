// The page: the show's WebAssembly player on a canvas. The player runs the
// machine and the show; this file only carries bytes between it and the
// browser: the presentation in, frames to the canvas, samples to the audio
// worklet, keys and taps in, and the display frame callback's clock.
//
// Before the start the canvas holds the show's picture as a cover, under
// the start screen with the show's title and author.
//
// #test&frames=N&key-at=K... runs N captures in virtual time, with no start
// screen and no pacing, draws frame N and leaves what a test needs on
// window.marqueeTest.
(function () {
  'use strict';

  // What _mq_state() returns: the player's RunState.
  const k_state_loaded = 0;
  const k_state_suspended = 1;
  const k_state_ended = 2;
  // Captures a frame callback may run before it draws: the pacer moves the
  // time base long before this many are due.
  const k_max_captures_per_callback = 16;
  const k_max_samples = 16384;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const startScreen = document.getElementById('start');
  const errorScreen = document.getElementById('error');
  const fullscreenButton = document.getElementById('fullscreen');

  const stats = { started: false, over: false, ended: false, readyMs: 0, startMs: 0, firstFrameMs: 0, captures: 0, callbacks: 0, draws: 0,
                  busyMs: 0, rebases: 0, bands: 0, pixelsPut: 0 };
  window.marqueeStats = stats;
  // What a test or a curious reader sees of the run: the latest frame.
  window.marqueeSnapshot = () => (M ? snapshot() : null);

  let M = null;
  let started = false;
  let testMode = false;
  let audio = null;
  let codeBuffer = 0;
  let image = null;

  function parseHash(hash) {
    const parts = hash.replace(/^#/, '').split('&');
    const test = { on: parts[0] === 'test', frames: 0, keyAt: new Set() };
    for (const part of parts.slice(1)) {
      const [name, value] = part.split('=');
      const n = Number(value);
      if (!Number.isInteger(n) || n < 0) continue;
      if (name === 'frames') test.frames = n;
      if (name === 'key-at') test.keyAt.add(n);
    }
    return test;
  }

  function fail(message) {
    errorScreen.textContent = message;
    errorScreen.hidden = false;
    startScreen.hidden = true;
    console.error('marquee: ' + message);
  }

  // The bytes of a script element of base64 text: a zlib stream that the
  // browser's own DecompressionStream unpacks.
  async function unpack(id) {
    const text = document.getElementById(id).textContent.trim();
    const packed = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Runs the show to its next capture. False once the run is over.
  function step() {
    if (M._mq_state() === k_state_loaded) {
      M._mq_run();
    } else {
      const resume = M.mqResume;
      if (!resume) return false;
      M.mqResume = null;
      resume();
    }
    ++stats.captures;
    return M._mq_state() === k_state_suspended;
  }

  // The canvas at 4:3, as large as the window allows, in device pixels.
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.floor(Math.min(innerWidth, (innerHeight * 4) / 3) * ratio));
    const height = Math.max(1, Math.floor((width * 3) / 4));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      image = null;
    }
    canvas.style.width = width / ratio + 'px';
    canvas.style.height = height / ratio + 'px';
  }

  function draw() {
    const width = canvas.width;
    const height = canvas.height;
    const pointer = M._mq_draw(width, height);
    const x0 = M._mq_dirty(0), y0 = M._mq_dirty(1), x1 = M._mq_dirty(2), y1 = M._mq_dirty(3);
    if (x0 >= x1 || y0 >= y1) return;
    // A view into the module's memory; a grown memory is a new buffer.
    if (!image || image.data.buffer !== M.HEAPU8.buffer || image.data.byteOffset !== pointer) {
      image = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, pointer, width * height * 4),
                            width, height);
    }
    // Only the bands of rows that changed go to the canvas.
    const bands = M._mq_dirty_band_count();
    for (let k = 0; k < bands; ++k) {
      const bx0 = M._mq_dirty_band(4 * k), by0 = M._mq_dirty_band(4 * k + 1);
      const bx1 = M._mq_dirty_band(4 * k + 2), by1 = M._mq_dirty_band(4 * k + 3);
      context.putImageData(image, 0, 0, bx0, by0, bx1 - bx0, by1 - by0);
      stats.pixelsPut += (bx1 - bx0) * (by1 - by0);
    }
    stats.bands += bands;
    ++stats.draws;
    if (!stats.firstFrameMs) stats.firstFrameMs = performance.now();
  }

  // The start screen's cover: the show's picture through its palette,
  // drawn by the player with the canvas's scaling. The first frame drawn
  // after the start covers all of it.
  function drawCover() {
    const width = canvas.width;
    const height = canvas.height;
    const pointer = M._mq_draw_cover(width, height);
    if (!pointer) return;
    context.putImageData(new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, pointer, width * height * 4),
                                       width, height), 0, 0);
    image = null;
  }

  function feedAudio() {
    const pointer = M._mq_take_samples(k_max_samples);
    const n = M._mq_sample_count();
    if (!audio || n === 0) return;
    const samples = new Int16Array(M.HEAP16.buffer, pointer, n).slice();
    audio.port.postMessage(samples, [samples.buffer]);
  }

  function onFrame(nowMs) {
    const begin = performance.now();
    ++stats.callbacks;
    let running = true;
    let ran = 0;
    while (running && ran < k_max_captures_per_callback && M._mq_capture_due(nowMs)) {
      running = step();
      ++ran;
    }
    if (ran > 0) {
      feedAudio();
      draw();
    }
    stats.rebases = M._mq_rebases();
    stats.busyMs += performance.now() - begin;
    // At the end the last frame, the text screen with the closing line,
    // stays on the canvas.
    if (running) {
      requestAnimationFrame(onFrame);
    } else {
      stats.ended = M._mq_state() === k_state_ended;
      stats.over = true;
    }
  }

  async function startAudio() {
    try {
      const ctx = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      await ctx.audioWorklet.addModule(k_marquee_worklet);
      const node = new AudioWorkletNode(ctx, 'marquee-speaker', { numberOfInputs: 0,
        outputChannelCount: [1] });
      node.connect(ctx.destination);
      if (ctx.state !== 'running') await ctx.resume();
      audio = node;
    } catch (e) {
      console.warn('marquee: no sound: ' + e);
    }
  }

  // The start screen's click, tap or key starts the sound and the show; it
  // is not a keystroke.
  async function start() {
    if (started || !M) return;
    started = true;
    stats.started = true;
    startScreen.hidden = true;
    await startAudio();
    stats.startMs = performance.now();
    M._mq_clock_start(stats.startMs);
    requestAnimationFrame(onFrame);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  function modifiers(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
           (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
  }

  function onKey(event) {
    if (testMode) return;
    // The page's own keys never reach the show.
    if (event.code === 'F11') {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (event.code === 'Escape' || event.metaKey) return;
    if (!started) {
      event.preventDefault();
      start();
      return;
    }
    if (!M || event.code.length > 60) return;
    M.stringToUTF8(event.code, codeBuffer, 64);
    if (M._mq_key(codeBuffer, modifiers(event))) event.preventDefault();
  }

  function onPointer(event) {
    if (testMode || fullscreenButton.contains(event.target)) return;
    if (!started) {
      start();
      return;
    }
    // A tap on a touch screen is a keystroke; the mouse has none.
    if (event.pointerType === 'touch' || event.pointerType === 'pen') M._mq_tap();
  }

  function wireInput() {
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPointer);
    window.addEventListener('dblclick', (event) => {
      event.preventDefault();
      if (started) toggleFullscreen();
    });
    fullscreenButton.addEventListener('click', (event) => {
      event.stopPropagation();
      toggleFullscreen();
      fullscreenButton.blur();
    });
    window.addEventListener('resize', () => {
      fitCanvas();
      if (M && M._mq_frame_number() > 0) draw();
      else if (M && !started && !testMode) drawCover();
    });
  }

  // N captures in virtual time, the keys right after their captures, then
  // frame N drawn and kept for a test.
  function runTest(test) {
    const frames = Math.max(1, test.frames);
    if (test.keyAt.has(0)) M._mq_key_before_start(M._mq_tap_keystroke());
    for (let k = 1; k <= frames; ++k) {
      if (test.keyAt.has(k)) M._mq_tap();
      if (k === frames) M._mq_stop();
      if (!step()) break;
    }
    fitCanvas();
    draw();
    const result = snapshot();
    // The sound the worklet would have been sent, all of it.
    const pieces = [];
    let total = 0;
    for (;;) {
      const pointer = M._mq_take_samples(k_max_samples);
      const n = M._mq_sample_count();
      if (n === 0) break;
      pieces.push(new Int16Array(M.HEAP16.buffer, pointer, n).slice());
      total += n;
    }
    result.samples = new Int16Array(total);
    let at = 0;
    for (const piece of pieces) {
      result.samples.set(piece, at);
      at += piece.length;
    }
    window.marqueeTest = result;
  }

  // The latest frame as a test reads it: the dump body, the unscaled
  // image, the speaker log (kept in test mode only) and the scaling rule
  // the canvas was drawn by. The canvas itself is left as it is.
  function snapshot() {
    const width = M._mq_image_width();
    const height = M._mq_image_height();
    const bodyPointer = M._mq_frame_body();
    const body = M.HEAPU8.slice(bodyPointer, bodyPointer + M._mq_frame_body_bytes());
    const log = M.UTF8ToString(M._mq_speaker_log());
    const imagePointer = M._mq_draw(width, height);
    const frameImage = M.HEAPU8.slice(imagePointer, imagePointer + width * height * 4);
    // The maps of the sizes asked for, each fetched once.
    const sourceMaps = new Map();
    return {
      frame: M._mq_frame_number(),
      mode: M._mq_frame_mode(),
      blanked: M._mq_frame_blanked() === 1,
      ended: M._mq_state() === k_state_ended,
      body,
      width,
      height,
      image: frameImage,
      speakerLog: log,
      canvasWidth: canvas.width,
      canvasHeight: canvas.height,
      nearestSource: (i, destN, sourceN) => {
        const key = destN + 'x' + sourceN;
        let map = sourceMaps.get(key);
        if (!map) {
          const pointer = M._mq_source_map(destN, sourceN);
          map = new Uint32Array(M.HEAPU8.buffer, pointer, destN).slice();
          sourceMaps.set(key, map);
        }
        return map[i];
      },
    };
  }

  async function main() {
    fitCanvas();
    wireInput();
    const test = parseHash(location.hash);
    testMode = test.on;
    let show;
    try {
      show = await unpack('marquee-show');
      const wasmBinary = await unpack('marquee-player');
      M = await MarqueeModule({ wasmBinary });
    } catch (e) {
      fail('this page could not unpack its show: ' + e);
      return;
    }
    const pointer = M._mq_alloc(show.length);
    M.HEAPU8.set(show, pointer);
    const loaded = M._mq_load(pointer, show.length, test.on ? 1 : 0);
    M._mq_free(pointer);
    if (!loaded) {
      fail('this page carries a damaged show: ' + M.UTF8ToString(M._mq_text()));
      return;
    }
    codeBuffer = M._mq_alloc(64);
    stats.readyMs = performance.now();
    if (test.on) {
      runTest(test);
    } else {
      drawCover();
      startScreen.hidden = false;
    }
  }

  main();
})();
