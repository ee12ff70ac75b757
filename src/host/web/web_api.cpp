// The C interface the page calls. One player per page; the exports take
// and return plain numbers and pointers into the module's memory.
//
// mq_run starts the show; at every capture the show suspends (Asyncify
// unwinds it out of mq_run, or out of the resume that continued it) and
// the page resumes it when the next capture is due. Everything else is
// called while the show is suspended.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/web/frame_clock.h"
#include "host/web/key_codes.h"
#include "host/web/web_player.h"
#include "hw/bios.h"
#include "player/keymap.h"

using namespace marquee;

// The page's suspension point: Asyncify unwinds here and the page keeps the
// function that rewinds into it.
extern "C" void mq_page_yield();

namespace {

// What the page's calls share. The exports are plain C functions with no
// handle, so the module holds the one page it serves here.
struct Page {
  web::WebPlayer player;
  web::FrameClock clock;
  std::string text;           // what mq_text and mq_speaker_log hand out
  web::SourceRect dirty;      // the region the latest mq_draw repainted
  uint32_t sample_count = 0;  // the samples at mq_take_samples' pointer
};

Page g_page;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t* mq_alloc(uint32_t n) { return static_cast<uint8_t*>(std::malloc(n)); }
EMSCRIPTEN_KEEPALIVE void mq_free(uint8_t* p) { std::free(p); }

// 1 when the bytes are a presentation file; otherwise mq_text() says why.
EMSCRIPTEN_KEEPALIVE int mq_load(const uint8_t* bytes, uint32_t n, int keep_speaker_log) {
  g_page.text.clear();
  g_page.player.set_yield(mq_page_yield);
  g_page.player.set_keep_speaker_log(keep_speaker_log != 0);
  return g_page.player.load({bytes, n}, g_page.text) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* mq_text() { return g_page.text.c_str(); }

EMSCRIPTEN_KEEPALIVE void mq_run() { g_page.player.run(); }
EMSCRIPTEN_KEEPALIVE void mq_stop() { g_page.player.request_stop(); }
// 0 loaded, 1 suspended at a capture, 2 the program ended, 3 stopped.
EMSCRIPTEN_KEEPALIVE int mq_state() { return static_cast<int>(g_page.player.state()); }
EMSCRIPTEN_KEEPALIVE uint32_t mq_frame_number() { return g_page.player.frame_number(); }

// The virtual clock starts now (performance.now() in ms); then whether the
// next capture is due at now_ms.
EMSCRIPTEN_KEEPALIVE void mq_clock_start(double now_ms) {
  g_page.clock.start(0, web::page_ms_to_ns(now_ms));
}
EMSCRIPTEN_KEEPALIVE int mq_capture_due(double now_ms) {
  return g_page.clock.due(g_page.player.next_capture_units(), web::page_ms_to_ns(now_ms)) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE uint32_t mq_rebases() { return g_page.clock.rebases(); }

// For a page that plays one show after another (the studio's preview).
// Another presentation in place of the loaded one, once the run is over or
// stopped; 1 when taken, otherwise mq_text() says why.
EMSCRIPTEN_KEEPALIVE int mq_replace(const uint8_t* bytes, uint32_t n, int keep_speaker_log) {
  g_page.text.clear();
  g_page.player.set_yield(mq_page_yield);
  g_page.player.set_keep_speaker_log(keep_speaker_log != 0);
  return g_page.player.replace({bytes, n}, g_page.text) ? 1 : 0;
}
// Starts the loaded show and runs it in virtual time, drawing nothing, to
// capture `frame` (and with main_loop != 0 on until its main loop runs),
// where it suspends as at any capture.
EMSCRIPTEN_KEEPALIVE void mq_run_to(uint32_t frame, int main_loop) {
  g_page.player.run_quietly_to(frame, main_loop != 0);
  g_page.player.run();
}
// Starts only the loaded presentation's tune, on a screen left blank, until
// mq_stop.
EMSCRIPTEN_KEEPALIVE void mq_run_tune() { g_page.player.run_tune(); }
// The first capture of the run with the show's main loop running; 0 before.
EMSCRIPTEN_KEEPALIVE uint32_t mq_main_loop_frame() { return g_page.player.main_loop_frame(); }
// The virtual clock goes on from the latest capture, which is now.
EMSCRIPTEN_KEEPALIVE void mq_clock_start_here(double now_ms) {
  g_page.clock.start(g_page.player.capture_units(), web::page_ms_to_ns(now_ms));
}

// A key by KeyboardEvent.code and modifier bits (1 Shift, 2 Ctrl, 4 Alt,
// 8 Caps Lock, 16 Num Lock); 1 when it gave a keystroke.
EMSCRIPTEN_KEEPALIVE int mq_key(const char* code, int modifiers) {
  const auto usage = web::hid_usage_of_code(code);
  if (!usage) return 0;
  player::KeyModifiers mods;
  mods.shift = (modifiers & 1) != 0;
  mods.ctrl = (modifiers & 2) != 0;
  mods.alt = (modifiers & 4) != 0;
  mods.caps_lock = (modifiers & 8) != 0;
  mods.num_lock = (modifiers & 16) != 0;
  const auto word = player::bios_keystroke(*usage, mods);
  if (!word) return 0;
  g_page.player.put_key(*word);
  return 1;
}
EMSCRIPTEN_KEEPALIVE void mq_tap() { g_page.player.put_key(hw::k_space_keystroke); }
// The keystroke mq_tap enters, for a key pressed before the start.
EMSCRIPTEN_KEEPALIVE uint32_t mq_tap_keystroke() { return hw::k_space_keystroke; }
EMSCRIPTEN_KEEPALIVE void mq_key_before_start(uint16_t keystroke) {
  g_page.player.put_key_before_start(keystroke);
}

// The image at width x height as RGBA; mq_dirty(0..3) the region repainted
// (x0, y0, x1, y1), empty when nothing changed.
EMSCRIPTEN_KEEPALIVE const uint8_t* mq_draw(uint32_t width, uint32_t height) {
  return g_page.player.draw(width, height, g_page.dirty);
}
// The picture of the presentation loaded, at width x height as RGBA: the
// start screen's cover. Null before a load.
EMSCRIPTEN_KEEPALIVE const uint8_t* mq_draw_cover(uint32_t width, uint32_t height) {
  return g_page.player.draw_cover(width, height);
}
// The bands the latest mq_draw repainted: mq_dirty_band_count() of them,
// band k's (x0, y0, x1, y1) at mq_dirty_band(4 * k + 0..3).
EMSCRIPTEN_KEEPALIVE uint32_t mq_dirty_band_count() {
  return static_cast<uint32_t>(g_page.player.dirty_bands().size());
}
EMSCRIPTEN_KEEPALIVE uint32_t mq_dirty_band(uint32_t i) {
  const auto& bands = g_page.player.dirty_bands();
  if (i / 4 >= bands.size()) return 0;
  const web::SourceRect& b = bands[i / 4];
  const uint32_t v[4] = {b.x0, b.y0, b.x1, b.y1};
  return v[i % 4];
}
EMSCRIPTEN_KEEPALIVE uint32_t mq_dirty(int i) {
  const web::SourceRect& d = g_page.dirty;
  const uint32_t v[4] = {d.x0, d.y0, d.x1, d.y1};
  return i >= 0 && i < 4 ? v[i] : 0;
}

// Sound since the last call, 48 kHz mono 16-bit: a pointer, and the count
// from mq_sample_count.
EMSCRIPTEN_KEEPALIVE const int16_t* mq_take_samples(uint32_t max_samples) {
  const auto samples = g_page.player.take_samples(max_samples);
  g_page.sample_count = static_cast<uint32_t>(samples.size());
  return samples.data();
}
EMSCRIPTEN_KEEPALIVE uint32_t mq_sample_count() { return g_page.sample_count; }

// The latest frame for a test: its mode, blanking, the unscaled image's
// shape, the dump body and the speaker log.
EMSCRIPTEN_KEEPALIVE int mq_frame_mode() { return g_page.player.frame().video_mode; }
EMSCRIPTEN_KEEPALIVE int mq_frame_blanked() { return g_page.player.frame().blanked ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE uint32_t mq_image_width() { return g_page.player.converter().width(); }
EMSCRIPTEN_KEEPALIVE uint32_t mq_image_height() { return g_page.player.converter().height(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* mq_frame_body() { return g_page.player.frame_body().data(); }
EMSCRIPTEN_KEEPALIVE uint32_t mq_frame_body_bytes() {
  return static_cast<uint32_t>(g_page.player.frame_body().size());
}
EMSCRIPTEN_KEEPALIVE const char* mq_speaker_log() {
  g_page.text = g_page.player.speaker_log();
  return g_page.text.c_str();
}
// The source pixel of each of dest_n output pixels, as every scaled
// output spreads source_n pixels over dest_n, for a test to check the
// canvas by: dest_n numbers, valid until the next call.
EMSCRIPTEN_KEEPALIVE const uint32_t* mq_source_map(uint32_t dest_n, uint32_t source_n) {
  return g_page.player.source_map(dest_n, source_n);
}

}  // extern "C"
