#include "show/tune_alone.h"

#include "core/show.h"
#include "tune/tune.h"

namespace marquee {

namespace {

void tick_entry(void* context) { timer_tick_handler(*static_cast<Show*>(context)); }

}  // namespace

void run_tune_alone(hw::Machine& machine, PresentationData& data) {
  Show show{machine, data};
  machine.set_video_mode(hw::k_mode_graphics);
  start_tune(data);
  // Music on from the first note, whatever the script's commands would
  // have made of it by the time the tune is heard in the show.
  set_music(show, 2);
  machine.set_tick_handler({tick_entry, &show});
  // Tick after tick: the machine captures every frame on the way.
  for (;;) machine.wait_tick_change();
}

}  // namespace marquee
