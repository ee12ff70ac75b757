// The headless host: runs the machine in virtual time as fast as the CPU
// allows and hands every captured frame and speaker change to its outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/presentation.h"
#include "hw/frame.h"
#include "hw/machine.h"

namespace marquee::headless {

struct SpeakerEvent {
  uint64_t t_units = 0;
  hw::SpeakerState state;
};

// Something made of the captured frames: a dump, images, a video. The
// frame is taken once a capture for all of them; the machine is there for
// what a frame does not hold (the keyboard buffer, the standard output).
class FrameConsumer {
 public:
  virtual ~FrameConsumer() = default;
  virtual void on_frame(const hw::Machine& machine, const hw::Frame& frame) = 0;
  // True once an output has failed: the run stops at the next capture.
  virtual bool failed() const { return false; }
};

// Something made of the speaker changes as they happen: the speaker log,
// the sound. It sees the speaker at t = 0 first, then every change in the
// order it happened, so that nothing has to keep them.
class SpeakerConsumer {
 public:
  virtual ~SpeakerConsumer() = default;
  virtual void on_speaker(uint64_t t_units, hw::SpeakerState state) = 0;
  virtual bool failed() const { return false; }
};

struct HeadlessOptions {
  std::optional<uint32_t> frames;    // stop after this capture
  std::vector<uint32_t> key_frames;  // one keystroke right after each
  uint32_t bios_ticks = 0;
  std::vector<FrameConsumer*> consumers;
  std::vector<SpeakerConsumer*> speaker_consumers;
  // Told each capture's number, for what needs no frame (a progress
  // line): a run whose outputs take no frames takes none for it.
  std::function<void(uint32_t frame)> on_capture;
  // Whether the result keeps every speaker change too. A run of hours
  // changes the speaker millions of times: render streams them to its
  // consumers and keeps none.
  bool keep_speaker_events = true;
};

struct HeadlessResult {
  uint32_t last_frame = 0;
  bool program_ended = false;
  uint8_t exit_code = 0;
  // The speaker at t = 0, then every change in the order it happened
  // (empty unless keep_speaker_events).
  std::vector<SpeakerEvent> speaker_events;
  std::vector<uint8_t> standard_output;
};

HeadlessResult run_headless(PresentationData& data, const HeadlessOptions& options);

// The same run with another program on the machine in place of the show
// (a DOS program on the model PC): it gets the machine after the keys of
// --key-at 0 and returns when the program has ended.
HeadlessResult run_headless(const std::function<void(hw::Machine&)>& program,
                            const HeadlessOptions& options);

// The speaker log of the events (audio/speaker_log.h), one line each.
std::string format_speaker_log(const std::vector<SpeakerEvent>& events);

// Writes each frame as a dump record: "MQFR", k, t, mode, flags, 0, size,
// body.
class FrameDumpWriter : public FrameConsumer {
 public:
  explicit FrameDumpWriter(std::FILE* out) : out_(out) {}
  void on_frame(const hw::Machine& machine, const hw::Frame& frame) override;
  bool ok() const { return ok_; }
  bool failed() const override { return !ok_; }

 private:
  std::FILE* out_;
  bool ok_ = true;
};

}  // namespace marquee::headless
