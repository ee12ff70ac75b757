// The speaker's sound on the audio thread: the page posts the samples the
// synthesiser made (48 kHz mono 16-bit) and this plays them in order. It
// starts once it holds a little more than a display frame of them, so that
// an uneven frame callback does not run it dry; if it runs dry all the
// same it plays silence and waits for that much again.
const k_start_samples = 2048;
const k_ring_samples = 48000;

class SpeakerPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(k_ring_samples);
    this.read = 0;
    this.count = 0;
    this.playing = false;
    this.port.onmessage = (event) => this.take(event.data);
  }

  take(samples) {
    for (let i = 0; i < samples.length; ++i) {
      // A full ring drops its oldest sample: late sound is worse than a gap.
      if (this.count === k_ring_samples) {
        this.read = (this.read + 1) % k_ring_samples;
        --this.count;
      }
      this.ring[(this.read + this.count) % k_ring_samples] = samples[i] / 32768;
      ++this.count;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.count >= k_start_samples) this.playing = true;
    for (let i = 0; i < out.length; ++i) {
      if (this.playing && this.count > 0) {
        out[i] = this.ring[this.read];
        this.read = (this.read + 1) % k_ring_samples;
        --this.count;
      } else {
        out[i] = 0;
        this.playing = false;
      }
    }
    return true;
  }
}

registerProcessor('marquee-speaker', SpeakerPlayer);
