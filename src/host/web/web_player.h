// The page's player: one machine running one presentation, stopped at
// every capture so that the page's frame callback decides when the next one
// runs. The show is straight-line code that waits inside the machine; at a
// capture the player hands control back to the page through its yield
// function (in the browser an Asyncify suspension) and carries on where it
// stopped when the page resumes it.
//
// Each capture the player takes the frame, brings the frame converter up to
// date (it must see every capture in turn) and adds what changed to the
// region the next draw repaints; keys the page put since the last capture
// enter the keyboard buffer right after it, as on the card, at the first
// retrace after the key.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/speaker_synth.h"
#include "core/presentation.h"
#include "hw/frame.h"
#include "hw/machine.h"
#include "hw/scale.h"
#include "player/frame_converter.h"

namespace marquee::web {

enum class RunState { loaded, suspended, ended, stopped };

// Source pixels [x0, x1) x [y0, y1) of the frame.
struct SourceRect {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

class WebPlayer : public hw::MachineObserver {
 public:
  using YieldFn = void (*)();

  // Takes the presentation from a whole file's bytes; false with a message
  // for a file that is not one.
  bool load(std::span<const uint8_t> file, std::string& error);
  // Takes another presentation in place of the one loaded, for a page that
  // plays one show after another without reloading: the last run's frame,
  // sound, keys and stop are dropped with it. Refused while a run is
  // suspended (stop it first); the old show stays loaded when refused.
  bool replace(std::span<const uint8_t> file, std::string& error);
  void set_yield(YieldFn yield) { yield_ = yield; }
  // Keep every speaker change (a test reads them back); off, only the
  // sound is made of them.
  void set_keep_speaker_log(bool keep) { keep_log_ = keep; }

  // Runs the show from its start: returns at the end of the program (after
  // the captures that show the screen after it), or when a stop asked for
  // at a capture unwinds it. Each capture calls the yield function.
  void run();
  // The next run passes its captures without yielding (virtual time, no
  // drawing asked for) up to capture `frame`, and with `main_loop` on
  // until the show's main loop has begun too; the sound made on the way is
  // dropped, and the run yields as usual from there.
  void run_quietly_to(uint32_t frame, bool main_loop);
  // The first capture after the show first looked for a key, i.e. with its
  // main loop running; 0 before that.
  uint32_t main_loop_frame() const { return main_loop_frame_; }
  // Runs only the tune (run_tune_alone) instead of the show, until a stop.
  void run_tune();
  // The time of the latest capture.
  uint64_t capture_units() const { return last_capture_units_; }

  // The run ends at the next capture (the machine's stop).
  void request_stop() { stop_requested_ = true; }

  // A keystroke for the BIOS buffer, entered right after the next capture.
  void put_key(uint16_t keystroke);
  // A keystroke in the buffer before the program starts; nothing once the
  // run has begun.
  void put_key_before_start(uint16_t keystroke);

  RunState state() const { return state_; }
  uint32_t frame_number() const { return frame_->number; }
  // The time of the next capture the run will make.
  uint64_t next_capture_units() const { return hw::retrace_start(uint64_t{frame_->number} + 1); }
  const hw::Frame& frame() const { return *frame_; }
  const player::FrameConverter& converter() const { return converter_; }

  // The dump body of the latest frame (DAC, then pixels or cells and font).
  std::span<const uint8_t> frame_body();

  // Sound: the samples exact so far (every change up to the lookahead past
  // them is known), at most max_samples. The page calls it after captures.
  std::span<const int16_t> take_samples(std::size_t max_samples);
  void set_speaker_filter(bool on) { synth_.set_speaker_filter(on); }

  // "t gate divisor" lines from t = 0, as render's speaker log.
  std::string speaker_log() const;

  // The image drawn at width x height (RGBA, row by row), repainting what
  // changed since the last draw; the region repainted, in output pixels,
  // goes to dirty (empty when nothing changed).
  const uint8_t* draw(uint32_t width, uint32_t height, SourceRect& dirty);
  // The rectangles of output pixels the latest draw repainted, by their
  // top rows and none overlapping another, each around changed pieces of
  // its rows; together they hold every pixel it wrote, inside dirty. None
  // when nothing changed.
  const std::vector<SourceRect>& dirty_bands() const { return bands_; }
  // The presentation's picture through its palette at width x height
  // (RGBA), the page's cover before the show starts, by the same scaling;
  // the next draw repaints the whole image. Null before a load.
  const uint8_t* draw_cover(uint32_t width, uint32_t height);

  // The source pixel of each of dest_n output pixels when source_n are
  // spread over them (hw/scale.h), for a test to check a drawing by: dest_n
  // numbers, valid until the next call.
  const uint32_t* source_map(uint32_t dest_n, uint32_t source_n);

  void on_capture(hw::Machine& machine, uint32_t frame, uint64_t t_units) override;
  void on_speaker(uint64_t t_units, hw::SpeakerState state) override;

 private:
  // Fresh records from file, or null with error (also while a run is
  // suspended, which still holds the old ones).
  std::unique_ptr<PresentationData> decode_for_run(std::span<const uint8_t> file,
                                                   std::string& error) const;
  // A new machine for data, loaded and not yet run.
  void start_machine(std::unique_ptr<PresentationData> data);
  void note_changes();
  void scale(const SourceRect& out);
  void add_band(const SourceRect& source);
  uint32_t piece_width() const;
  void add_pieces(uint64_t pieces, uint32_t y0, uint32_t y1);
  template <typename Body>
  void run_body(Body body);
  void drop_samples();

  std::unique_ptr<PresentationData> data_;
  std::unique_ptr<hw::Machine> machine_;
  std::unique_ptr<hw::Frame> frame_ = std::make_unique<hw::Frame>();
  player::FrameConverter converter_;
  audio::SpeakerSynth synth_{true};
  std::vector<int16_t> samples_;
  std::vector<uint16_t> keys_;
  YieldFn yield_ = nullptr;
  RunState state_ = RunState::loaded;
  bool stop_requested_ = false;
  bool keep_log_ = false;
  uint32_t quiet_to_ = 0;
  bool quiet_main_loop_ = false;
  bool quiet_ = false;
  uint32_t main_loop_frame_ = 0;
  uint64_t last_capture_units_ = 0;
  struct Change {
    uint64_t t_units;
    hw::SpeakerState state;
  };
  std::vector<Change> log_;
  std::vector<uint8_t> body_;

  // What changed since the last draw: for each source row, which of 64
  // equal pieces of its width (bit i for piece i); the image's shape and
  // mode when it was last drawn.
  std::vector<uint64_t> changed_pieces_;
  bool changed_all_ = true;
  std::vector<SourceRect> bands_;
  uint32_t out_width_ = 0, out_height_ = 0, src_width_ = 0, src_height_ = 0;
  std::vector<uint8_t> rgba_;
  // The source column of each output column and row of each output row.
  hw::NearestMap columns_, rows_;
  hw::NearestMap asked_map_;
};

}  // namespace marquee::web
