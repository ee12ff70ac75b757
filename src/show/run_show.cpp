#include "show/run_show.h"

#include "core/show.h"
#include "cycle/cycle.h"
#include "effects/startup.h"
#include "effects/transitions.h"
#include "hw/operations.h"
#include "scroll/band.h"
#include "scroll/font.h"
#include "tune/tune.h"

namespace marquee {

namespace {

void tick_entry(void* context) { timer_tick_handler(*static_cast<Show*>(context)); }

}  // namespace

void run_show(hw::Machine& machine, PresentationData& data) {
  Show show{machine, data};
  const ShowSettings& settings = data.show_settings;

  run_startup_effect(show, settings.startup_effect);
  machine.set_video_mode(hw::k_mode_graphics);
  start_tune(data);
  data.previous_tick_handler = machine.get_tick_handler();
  // From here the tune player runs on every timer tick. The machine runs
  // the handler on its own single thread, between two bus accesses of the
  // show, so a tick step and set_music never overlap.
  machine.set_tick_handler({tick_entry, &show});
  load_picture_palette(show);
  // fade_out as the opening animates the band before the main loop does:
  // the font metrics are computed first so its glyphs are drawn right.
  if (settings.opening_transition == k_fade_out) update_font_metrics(show);
  run_transition(show, settings.opening_transition);
  update_font_metrics(show);

  do {
    animation_frame(show);
  } while (!machine.key_waiting());

  machine.read_key();
  clear_picture(data.picture, settings.closing_transition);
  run_transition(show, settings.closing_transition);
  machine.set_tick_handler(data.previous_tick_handler);
  hw::speaker_off(machine);
  machine.set_video_mode(hw::k_mode_text);
  show_closing_line(show);
  machine.write_char(0x0D);
  machine.exit_program(0);
}

}  // namespace marquee
