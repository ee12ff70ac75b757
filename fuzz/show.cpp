// The whole show on a presentation made from the input (show_input.h says
// how): the built-in one with records overwritten. Each input runs twice on
// fresh machines for a few hundred to a couple of thousand frames, and
// whatever the records hold:
// - frame k is captured at R(k), k = 1, 2, 3, ... with none left out;
// - captures and speaker changes come in time order, and each speaker
//   change does change the gate or the divisor;
// - the second run gives the same frames, speaker changes, standard output
//   and end as the first.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/presentation_codec.h"
#include "fuzz/show_input.h"
#include "hw/frame.h"
#include "hw/machine.h"
#include "show/run_show.h"

namespace {

using namespace marquee;

// The frames end some time after a key: the closing transition and the
// screen after the exit come after it.
constexpr uint32_t k_frames_after_key = 400;

struct Trace {
  // Per frame: its number, and a CRC of what changed in it.
  std::vector<uint64_t> frames;
  std::vector<uint64_t> speaker;  // t, gate and divisor of every change
  std::vector<uint8_t> standard_output;
  bool ended = false;
  uint8_t exit_code = 0;
  bool operator==(const Trace&) const = default;
};

// A broken promise names itself before the fuzzer takes the abort.
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_show: %s\n", what);
  std::abort();
}

uint32_t crc_of(uint32_t crc, std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

class Checker : public hw::MachineObserver {
 public:
  Checker(uint32_t frames, std::optional<uint32_t> key_frame, Trace& trace)
      : frames_(frames), key_frame_(key_frame), trace_(trace) {}

  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t t_units) override {
    require(frame == last_frame_ + 1, "a frame was skipped or repeated");
    require(t_units == hw::retrace_start(frame), "a capture came off its retrace start R(k)");
    require(t_units >= last_t_, "a capture came before an earlier speaker change");
    last_frame_ = frame;
    last_t_ = t_units;

    hw::capture_frame(machine, frame, t_units, *frame_);
    trace_.frames.push_back((uint64_t{frame} << 32) | digest());

    if (key_frame_ && frame == *key_frame_) machine.push_key(0x3920);
    if (frame >= frames_ && !machine.ended()) machine.request_stop();
  }

  void on_speaker(uint64_t t_units, hw::SpeakerState state) override {
    require(t_units >= last_t_, "a speaker change came out of time order");
    require(!(state == speaker_), "a speaker change changed nothing");
    last_t_ = t_units;
    speaker_ = state;
    trace_.speaker.push_back(t_units);
    trace_.speaker.push_back((uint64_t{state.gate} << 16) | state.divisor);
  }

 private:
  // The change sets follow from the frames' contents, so what changed, with
  // where, names the frame as well as its whole body would.
  uint32_t digest() const {
    const hw::Frame& f = *frame_;
    uint32_t crc = crc_of(0, f.dac);
    const uint8_t state[2] = {f.video_mode, static_cast<uint8_t>(f.blanked)};
    crc = crc_of(crc, state);
    if (!f.graphics()) return crc_of(crc_of(crc, f.cells), f.font);
    for (uint32_t row = 0; row < hw::k_graphics_height; ++row) {
      if (!f.everything_changed && !f.changed_rows[row]) continue;
      const uint8_t at[2] = {static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8)};
      crc = crc_of(crc, at);
      crc = crc_of(crc,
                   std::span(f.pixels).subspan(row * hw::k_graphics_width, hw::k_graphics_width));
    }
    return crc;
  }

  uint32_t frames_;
  std::optional<uint32_t> key_frame_;
  Trace& trace_;
  std::unique_ptr<hw::Frame> frame_ = std::make_unique<hw::Frame>();
  uint32_t last_frame_ = 0;
  uint64_t last_t_ = 0;
  hw::SpeakerState speaker_{};
};

Trace run_once(const fuzz::ShowRun& run) {
  auto data = std::make_unique<PresentationData>();
  std::string error;
  require(decode_presentation(run.file, *data, error), "the overlaid presentation was refused");

  Trace trace;
  const uint32_t frames = run.key_frame ? *run.key_frame + k_frames_after_key : run.frames;
  Checker checker(frames, run.key_frame, trace);
  auto machine = std::make_unique<hw::Machine>(run.bios_ticks);
  machine->set_observer(&checker);
  try {
    run_show(*machine, *data);
    machine->run_final_captures();
  } catch (const hw::RunStopped&) {
  }
  trace.ended = machine->ended();
  trace.exit_code = machine->exit_code();
  trace.standard_output = machine->standard_output();
  // The show runs until a key: without one it never ends.
  require(!trace.ended || run.key_frame.has_value(), "the show ended without a key");
  require(!trace.frames.empty(), "the run captured no frame");
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const fuzz::ShowRun run = fuzz::lay_over_builtin(std::span<const uint8_t>(bytes, size));
  const Trace first = run_once(run);
  const Trace second = run_once(run);
  require(first == second, "a second run differed from the first");
  return 0;
}
