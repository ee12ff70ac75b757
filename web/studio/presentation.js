// What the settings form reads from a presentation file's bytes: the
// picture's palette, the cycle slots and the band (little-endian records
// at fixed offsets of the payload, which starts at byte 20).
const k_payload = 20;
const k_cycles = k_payload + 3;
const k_band = k_payload + 3 + 80 + 10000;
const k_picture = k_band + 11 + 256 + 6 + 6 + 16 + 7000 + 2304 + 20480;

export function readPresentation(bytes) {
  if (bytes.length < k_picture + 768 + 64000) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const slots = [];
  for (let s = 0; s < 16; ++s) {
    slots.push({ first: bytes[k_cycles + s], last: bytes[k_cycles + 16 + s], speed: bytes[k_cycles + 32 + s],
                 mode: bytes[k_cycles + 48 + s], counter: bytes[k_cycles + 64 + s] });
  }
  const word = (i) => view.getUint16(k_band + 2 * i, true);
  const band = { row: word(0), top: word(1), bottom: word(2), left: word(3), right: word(4),
                 motion: bytes[k_band + 10] };
  // The palette as 8-bit components, as the card's DAC shows 6-bit ones.
  const palette = new Uint8Array(768);
  for (let i = 0; i < 768; ++i) {
    const v = bytes[k_picture + i] & 63;
    palette[i] = (v << 2) | (v >> 4);
  }
  return { startup: bytes[k_payload], opening: bytes[k_payload + 1], closing: bytes[k_payload + 2], slots, band, palette };
}
