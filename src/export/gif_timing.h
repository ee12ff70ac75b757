// When an animated GIF's frames start and how long each stays, in whole
// hundredths of a second (the only delay a GIF can carry).
//
// The GIF's clock starts with capture 1, since nothing is on the screen
// before it: capture k covers GIF time [(k-1)/70, k/70) s, so captures 1..N
// last N/70 s. GIF frame j is due at j/F s of that clock and shows the last
// capture that has started by then. Every time is an exact integer count of
// 1/(70 F) s and is rounded to hundredths only once, from the start, so the
// delays of a run of any length add up to its length within half a
// hundredth: no error accumulates frame by frame.
#pragma once

#include <cstdint>
#include <optional>

namespace marquee::exports {

// The fastest frame rate a GIF keeps: a delay of 1 cs is shown as 10 cs by
// many viewers, so no frame may be shorter than 2 cs.
inline constexpr uint32_t k_gif_max_fps = 50;
inline constexpr uint64_t k_gif_min_delay_cs = 2;

// What a GIF is made at unless asked otherwise: twice 320x240, at 10
// frames a second. Each GIF frame is then 7 show frames on, so a chase of
// 3 entries stepping every frame (the built-in sign's) moves one entry
// forwards every GIF frame, evenly, where at 50 it would step back and
// forth; and the built-in show takes about 60 KB a second.
inline constexpr uint32_t k_gif_default_scale = 2;
inline constexpr uint32_t k_gif_default_fps = 10;

class GifClock {
 public:
  // fps is clamped to 1..k_gif_max_fps.
  explicit GifClock(uint32_t fps);
  uint32_t fps() const { return fps_; }

  // The start, in hundredths of a second rounded to nearest, of the first
  // GIF frame that shows capture k (k >= 1), or nothing when every frame
  // skips it (the GIF is slower than 70 frames a second).
  std::optional<uint64_t> frame_start_cs(uint32_t k) const;
  // The GIF frame due at j/F s, rounded to hundredths.
  uint64_t due_cs(uint64_t j) const;
  // The capture that GIF frame j shows: floor(70 j / F) + 1.
  uint64_t capture_of(uint64_t j) const;
  // How many GIF frames fall within captures 1..n (those due before n/70 s).
  uint64_t frames_within(uint32_t n) const;

  // The end of captures 1..n, n/70 s, rounded to hundredths.
  static uint64_t end_cs(uint32_t n);

 private:
  uint32_t fps_;
};

// The delays of the frames a GIF keeps, from their starts. A frame is kept
// when it starts at least k_gif_min_delay_cs after the last kept frame; its
// delay runs to the start of the next kept one. A delay is final only once
// two more frames are kept (or the run has ended): a last frame that would
// show for less than 2 cs is dropped at the end and its time given to the
// frame before it.
class GifDelays {
 public:
  // Whether a frame starting at start_cs would be kept.
  bool keeps(uint64_t start_cs) const;
  // Keeps a frame starting at start_cs (keeps() was true). Returns the
  // final delay of the frame kept two before it, when there is one.
  std::optional<uint64_t> keep(uint64_t start_cs);

  struct Ending {
    std::optional<uint64_t> before_last_cs;  // the delay of the last frame but one, if kept
    uint64_t last_cs = 0;                    // the delay of the last frame (if not dropped)
    bool drop_last = false;                  // the last frame is dropped
  };
  // The delays of the (up to) two frames still open when the run ends at
  // end_cs. The first frame is never dropped.
  Ending finish(uint64_t end_cs) const;

  uint64_t kept() const { return kept_; }

 private:
  uint64_t previous_cs_ = 0;  // the start of the last kept frame but one
  uint64_t last_cs_ = 0;      // the start of the last kept frame
  uint64_t kept_ = 0;
};

}  // namespace marquee::exports
