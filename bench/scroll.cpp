// The scroll band's share of a frame: scroll_step and compose_band, with
// the band full of text (the built-in presentation after its warm-up).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "core/show.h"
#include "hw/machine.h"
#include "scroll/band.h"
#include "scroll/font.h"

namespace marquee {
namespace {

struct Band {
  hw::Machine machine;
  std::unique_ptr<PresentationData> data = std::make_unique<PresentationData>();
  Show show{machine, *data};

  // step_pixels 2, 4 or 8; wide: the whole width with three protected
  // colours, against the built-in 4..315 with none.
  Band(uint16_t step_pixels, bool wide) {
    std::string error;
    if (!decode_presentation(builtin_presentation_file(), *data, error)) std::abort();
    data->scroll_state.step_pixels = step_pixels;
    if (wide) {
      data->scroll_band.band_left = 0;
      data->scroll_band.band_right = 320;
      data->protected_colours[0] = 3;
      data->protected_colours[1] = 9;
      data->protected_colours[2] = 10;
    }
    machine.set_video_mode(hw::k_mode_graphics);
    update_font_metrics(show);
    // 100 frames fill the band's 320 columns at every step.
    for (int i = 0; i < 200; ++i) frame();
  }
  void frame() {
    scroll_step(show);
    compose_band(show);
  }
};

void BM_ScrollFrame(benchmark::State& state) {
  auto band = std::make_unique<Band>(static_cast<uint16_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    band->frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollFrame)
    ->ArgsProduct({{2, 4, 8}, {0, 1}})
    ->ArgNames({"step", "wide"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace marquee
