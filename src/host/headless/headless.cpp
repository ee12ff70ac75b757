#include "host/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "audio/speaker_log.h"
#include "hw/bios.h"
#include "show/run_show.h"

namespace marquee::headless {

namespace {

class HeadlessObserver : public hw::MachineObserver {
 public:
  // Both references are kept, so options and result must outlive the observer; in run_headless
  // they do.
  HeadlessObserver(const HeadlessOptions& options, HeadlessResult& result)
      : options_(options), result_(result) {
    // A run with nothing made of its frames takes none.
    if (!options_.consumers.empty()) frame_ = std::make_unique<hw::Frame>();
  }

  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t t_units) override {
    result_.last_frame = frame;
    if (frame_ != nullptr) {
      hw::capture_frame(machine, frame, t_units, *frame_);
      for (FrameConsumer* c : options_.consumers) c->on_frame(machine, *frame_);
    }
    if (options_.on_capture) options_.on_capture(frame);
    for (uint32_t k : options_.key_frames)
      if (k == frame) machine.push_key(hw::k_space_keystroke);
    if (options_.frames && frame >= *options_.frames && !machine.ended()) machine.request_stop();
    // An output that cannot be written ends the run: going on would only
    // spend time on a result that is refused.
    for (const FrameConsumer* c : options_.consumers)
      if (c->failed()) machine.request_stop();
    for (const SpeakerConsumer* c : options_.speaker_consumers)
      if (c->failed()) machine.request_stop();
  }

  void on_speaker(uint64_t t_units, hw::SpeakerState state) override {
    if (options_.keep_speaker_events) result_.speaker_events.push_back({t_units, state});
    for (SpeakerConsumer* c : options_.speaker_consumers) c->on_speaker(t_units, state);
  }

 private:
  const HeadlessOptions& options_;
  HeadlessResult& result_;
  std::unique_ptr<hw::Frame> frame_;
};

}  // namespace

HeadlessResult run_headless(PresentationData& data, const HeadlessOptions& options) {
  return run_headless([&data](hw::Machine& machine) { run_show(machine, data); }, options);
}

HeadlessResult run_headless(const std::function<void(hw::Machine&)>& program,
                            const HeadlessOptions& options) {
  HeadlessResult result;
  hw::Machine machine(options.bios_ticks);
  HeadlessObserver observer(options, result);
  if (options.keep_speaker_events) result.speaker_events.reserve(4096);
  observer.on_speaker(0, {});
  machine.set_observer(&observer);
  for (uint32_t k : options.key_frames)
    if (k == 0) machine.push_key(hw::k_space_keystroke);
  try {
    program(machine);
    machine.run_final_captures();
  } catch (const hw::RunStopped&) {
  }
  result.program_ended = machine.ended();
  result.exit_code = machine.exit_code();
  result.standard_output = machine.standard_output();
  return result;
}

std::string format_speaker_log(const std::vector<SpeakerEvent>& events) {
  std::string out;
  out.reserve(events.size() * 24);
  for (const SpeakerEvent& e : events) audio::append_speaker_log_line(out, e.t_units, e.state);
  return out;
}

void FrameDumpWriter::on_frame(const hw::Machine&, const hw::Frame& frame) {
  const uint8_t mode = frame.video_mode;
  const uint32_t body = hw::frame_body_bytes(mode);
  uint8_t header[24];
  uint8_t* p = header;
  // Writes the low bytes of v, least significant first, whatever the host's byte order:
  // put(0x1234, 2) gives 34 12. The fields add up to 4 + 4 + 8 + 1 + 1 + 2 + 4 = 24 bytes, the
  // whole header; a new field needs a larger array.
  auto put = [&p](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
  };
  *p++ = 'M';
  *p++ = 'Q';
  *p++ = 'F';
  *p++ = 'R';
  put(frame.number, 4);
  put(frame.t_units, 8);
  put(mode, 1);
  put(frame.blanked ? 1 : 0, 1);
  put(0, 2);
  put(body, 4);
  // The body goes out straight from the frame's parts.
  if (std::fwrite(header, 1, sizeof header, out_) != sizeof header) ok_ = false;
  for (const std::span<const uint8_t> part : hw::frame_body_parts(frame))
    if (!part.empty() && std::fwrite(part.data(), 1, part.size(), out_) != part.size()) ok_ = false;
}

}  // namespace marquee::headless
