#include "host/web/web_player.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "audio/speaker_log.h"
#include "core/presentation_codec.h"
#include "hw/scale.h"
#include "show/run_show.h"
#include "show/tune_alone.h"

namespace marquee::web {

namespace {

// A 0xRRGGBB colour as the opaque RGBA pixel the canvas takes, bytes R, G,
// B, A in memory, in one word.
uint32_t rgba_word(uint32_t rgb) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb), 255};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// Source pixels into RGBA output pixels of one line: DAC indices through a
// palette already made of RGBA words, or 0xRRGGBB colours made into them.
struct RgbaRow {
  const uint8_t* indices;  // null when the source is 32-bit pixels
  const uint32_t* rgba_palette;
  const uint32_t* pixels;
  uint8_t* out;
  uint32_t source(uint32_t s) const {
    return indices != nullptr ? rgba_palette[indices[s]] : rgba_word(pixels[s]);
  }
  void put(uint32_t x, uint32_t word) const { std::memcpy(out + std::size_t{x} * 4, &word, 4); }
};

}  // namespace

bool WebPlayer::load(std::span<const uint8_t> file, std::string& error) {
  std::unique_ptr<PresentationData> data = decode_for_run(file, error);
  if (data == nullptr) return false;
  start_machine(std::move(data));
  return true;
}

bool WebPlayer::replace(std::span<const uint8_t> file, std::string& error) {
  std::unique_ptr<PresentationData> data = decode_for_run(file, error);
  if (data == nullptr) return false;
  // What the last run left: its frame (the next capture is compared with
  // a fresh one, so the first frame is drawn whole), the converter that saw
  // its captures, its sound and its keys.
  frame_ = std::make_unique<hw::Frame>();
  converter_ = player::FrameConverter();
  synth_ = audio::SpeakerSynth(synth_.speaker_filter());
  keys_.clear();
  stop_requested_ = false;
  quiet_ = false;
  main_loop_frame_ = 0;
  last_capture_units_ = 0;
  changed_all_ = true;
  start_machine(std::move(data));
  return true;
}

std::unique_ptr<PresentationData> WebPlayer::decode_for_run(std::span<const uint8_t> file,
                                                            std::string& error) const {
  // A suspended run still holds the machine and the records on its stack.
  if (state_ == RunState::suspended) {
    error = "a show is already running in this page";
    return nullptr;
  }
  auto data = std::make_unique<PresentationData>();
  if (!decode_presentation(file, *data, error)) return nullptr;
  return data;
}

void WebPlayer::start_machine(std::unique_ptr<PresentationData> data) {
  data_ = std::move(data);
  machine_ = std::make_unique<hw::Machine>();
  machine_->set_observer(this);
  // The speaker's state at power-on opens the log, as render's does.
  log_.clear();
  log_.push_back({0, {}});
  state_ = RunState::loaded;
}

template <typename Body>
void WebPlayer::run_body(Body body) {
  if (machine_ == nullptr || state_ != RunState::loaded) return;
  state_ = RunState::suspended;
  try {
    body();
    state_ = RunState::ended;
  } catch (const hw::RunStopped&) {
    state_ = RunState::stopped;
  }
}

void WebPlayer::run() {
  run_body([this] {
    run_show(*machine_, *data_);
    machine_->run_final_captures();
  });
}

void WebPlayer::run_tune() {
  run_body([this] { run_tune_alone(*machine_, *data_); });
}

void WebPlayer::run_quietly_to(uint32_t frame, bool main_loop) {
  quiet_to_ = frame;
  quiet_main_loop_ = main_loop;
  quiet_ = true;
}

// The sound of the frames passed in virtual time is never heard: the
// synthesiser is run past it, so that what the page plays next starts now.
void WebPlayer::drop_samples() {
  if (last_capture_units_ <= audio::k_lookahead_units) return;
  constexpr std::size_t k_chunk = 16384;
  samples_.resize(k_chunk);
  while (synth_.render_until(last_capture_units_ - audio::k_lookahead_units, samples_.data(),
                             k_chunk) == k_chunk) {
  }
}

void WebPlayer::put_key(uint16_t keystroke) {
  // The BIOS buffer holds 15 keystrokes; more than that between two frames
  // would be dropped by the card's BIOS too, so the queue stays small.
  if (keys_.size() < 16) keys_.push_back(keystroke);
}

void WebPlayer::put_key_before_start(uint16_t keystroke) {
  if (machine_ != nullptr && state_ == RunState::loaded) machine_->push_key(keystroke);
}

void WebPlayer::on_capture(hw::Machine& machine, uint32_t frame, uint64_t t_units) {
  last_capture_units_ = t_units;
  if (main_loop_frame_ == 0 && machine.key_polls() > 0) main_loop_frame_ = frame;
  // A frame passed in virtual time is never drawn, so it is not taken: the
  // capture that ends the quiet run compares the whole card with the frame
  // held (and the converter with its image), so it is exact all the same.
  const bool passing = quiet_ && !stop_requested_ &&
                       (frame < quiet_to_ || (quiet_main_loop_ && main_loop_frame_ == 0));
  if (!passing) {
    hw::capture_frame(machine, frame, t_units, *frame_);
    converter_.update(*frame_);
    note_changes();
  }
  for (const uint16_t key : keys_) machine.push_key(key);
  keys_.clear();
  if (stop_requested_) {
    machine.request_stop();
    return;
  }
  if (passing) return;
  if (quiet_) {
    quiet_ = false;
    drop_samples();
  }
  if (yield_ != nullptr) yield_();
}

void WebPlayer::on_speaker(uint64_t t_units, hw::SpeakerState state) {
  synth_.push(t_units, state);
  if (keep_log_) log_.push_back({t_units, state});
}

void WebPlayer::note_changes() {
  if (converter_.redraw_all() || converter_.width() != src_width_ ||
      converter_.height() != src_height_) {
    changed_all_ = true;
    return;
  }
  if (changed_pieces_.size() != src_height_) {
    changed_pieces_.assign(src_height_, 0);
    changed_all_ = true;
    return;
  }
  const uint32_t piece = piece_width();
  for (const player::PixelRun& run : converter_.runs()) {
    const uint32_t x1 = std::min(run.x1, src_width_);
    if (run.y >= src_height_ || run.x0 >= x1) continue;
    changed_pieces_[run.y] |=
        (~uint64_t{0} << (run.x0 / piece)) & (~uint64_t{0} >> (63 - (x1 - 1) / piece));
  }
}

std::span<const uint8_t> WebPlayer::frame_body() {
  body_.resize(hw::frame_body_bytes(frame_->video_mode));
  hw::write_frame_body(*frame_, body_.data());
  return body_;
}

std::span<const int16_t> WebPlayer::take_samples(std::size_t max_samples) {
  // A sample is exact once every change up to the synthesiser's lookahead
  // past it is known: all changes up to the latest capture are.
  if (last_capture_units_ <= audio::k_lookahead_units) return {};
  samples_.resize(max_samples);
  const std::size_t n = synth_.render_until(last_capture_units_ - audio::k_lookahead_units,
                                            samples_.data(), max_samples);
  return {samples_.data(), n};
}

std::string WebPlayer::speaker_log() const {
  std::string out;
  for (const Change& c : log_) audio::append_speaker_log_line(out, c.t_units, c.state);
  return out;
}

const uint8_t* WebPlayer::draw(uint32_t width, uint32_t height, SourceRect& dirty) {
  dirty = {};
  bands_.clear();
  const uint32_t sw = converter_.width(), sh = converter_.height();
  if (width == 0 || height == 0 || sw == 0 || sh == 0) return rgba_.data();
  const bool reshaped =
      width != out_width_ || height != out_height_ || sw != src_width_ || sh != src_height_;
  if (reshaped) {
    out_width_ = width;
    out_height_ = height;
    src_width_ = sw;
    src_height_ = sh;
    rgba_.assign(std::size_t{width} * height * 4, 0);
    columns_.build(width, sw);
    rows_.build(height, sh);
  }
  if (reshaped || changed_all_ || changed_pieces_.size() != sh) {
    changed_pieces_.assign(sh, 0);
    changed_all_ = false;
    add_band({0, 0, sw, sh});
  } else {
    // A changed row joins the group of rows above it where drawing the
    // group's pieces over all its rows, this one and those between too,
    // redraws at most this many pieces that did not change: a put costs
    // the page about as much as drawing that many.
    constexpr int k_join_waste_pieces = 64;
    uint64_t group = 0;  // the pieces changed in rows [top, bottom)
    uint32_t top = 0, bottom = 0;
    int changed = 0;  // the pieces changed row by row there
    for (uint32_t y = 0; y < sh; ++y) {
      const uint64_t row = std::exchange(changed_pieces_[y], 0);
      if (row == 0) continue;
      const int pieces = std::popcount(row);
      if (group != 0) {
        const int waste =
            std::popcount(group | row) * static_cast<int>(y + 1 - top) - changed - pieces;
        if (waste <= k_join_waste_pieces) {
          group |= row;
          bottom = y + 1;
          changed += pieces;
          continue;
        }
        add_pieces(group, top, bottom);
      }
      group = row;
      top = y;
      bottom = y + 1;
      changed = pieces;
    }
    add_pieces(group, top, bottom);
  }
  for (const SourceRect& out : bands_) {
    if (dirty.empty()) {
      dirty = out;
      continue;
    }
    dirty.x0 = std::min(dirty.x0, out.x0);
    dirty.y0 = std::min(dirty.y0, out.y0);
    dirty.x1 = std::max(dirty.x1, out.x1);
    dirty.y1 = std::max(dirty.y1, out.y1);
  }
  return rgba_.data();
}

uint32_t WebPlayer::piece_width() const { return (src_width_ + 63) / 64; }

// Source rows [y0, y1) of the pieces set in `pieces`, as one band for each
// run of them; runs fewer than a few pieces apart go into one.
void WebPlayer::add_pieces(uint64_t pieces, uint32_t y0, uint32_t y1) {
  constexpr uint32_t k_join_gap_pieces = 4;
  const uint32_t piece = piece_width();
  while (pieces != 0) {
    const auto first = static_cast<uint32_t>(std::countr_zero(pieces));
    uint32_t end = first + 1;
    while (end < 64 && (pieces >> end) != 0 &&
           static_cast<uint32_t>(std::countr_zero(pieces >> end)) < k_join_gap_pieces)
      end += static_cast<uint32_t>(std::countr_zero(pieces >> end)) + 1;
    add_band({first * piece, y0, end * piece, y1});
    pieces = end < 64 ? pieces & (~uint64_t{0} << end) : 0;
  }
}

// Scales source pixels `source` into the image and keeps the output pixels
// they cover as a band; a band that shrinking drops entirely is none.
void WebPlayer::add_band(const SourceRect& source) {
  if (source.empty()) return;
  const uint32_t x1 = std::min(source.x1, src_width_), y1 = std::min(source.y1, src_height_);
  const SourceRect out{columns_.first_of(source.x0), rows_.first_of(source.y0),
                       columns_.first_of(x1), rows_.first_of(y1)};
  if (out.empty()) return;
  scale(out);
  bands_.push_back(out);
}

const uint8_t* WebPlayer::draw_cover(uint32_t width, uint32_t height) {
  if (data_ == nullptr || width == 0 || height == 0) return nullptr;
  constexpr uint32_t k_picture_width = 320, k_picture_height = 200;
  // The maps are the cover's now: the next draw makes its own again.
  out_width_ = out_height_ = 0;
  rgba_.assign(std::size_t{width} * height * 4, 0);
  columns_.build(width, k_picture_width);
  rows_.build(height, k_picture_height);
  const Picture& picture = data_->picture;
  uint32_t palette[256];
  for (uint32_t e = 0; e < 256; ++e) {
    const uint8_t* entry = picture.palette.data() + 3 * e;
    palette[e] = rgba_word(uint32_t{hw::dac_to_8bit(entry[0])} << 16 |
                           uint32_t{hw::dac_to_8bit(entry[1])} << 8 | hw::dac_to_8bit(entry[2]));
  }
  const std::size_t row_bytes = std::size_t{width} * 4;
  hw::nearest_rows(
      rows_, 0, height,
      [&](uint32_t y, uint32_t sy) {
        hw::nearest_row(columns_, 0, width,
                        RgbaRow{picture.pixels.data() + std::size_t{sy} * k_picture_width, palette,
                                nullptr, rgba_.data() + y * row_bytes});
      },
      [&](uint32_t y, uint32_t from) {
        std::copy_n(rgba_.data() + from * row_bytes, row_bytes, rgba_.data() + y * row_bytes);
      });
  return rgba_.data();
}

const uint32_t* WebPlayer::source_map(uint32_t dest_n, uint32_t source_n) {
  asked_map_.build(dest_n, source_n);
  return asked_map_.sources();
}

void WebPlayer::scale(const SourceRect& out) {
  const uint32_t sw = src_width_;
  const bool indexed = converter_.indexed();
  const std::size_t row_bytes = std::size_t{out_width_} * 4;
  uint32_t rgba_palette[256];
  if (indexed)
    for (uint32_t e = 0; e < 256; ++e) rgba_palette[e] = rgba_word(converter_.palette()[e]);
  hw::nearest_rows(
      rows_, out.y0, out.y1,
      [&](uint32_t y, uint32_t sy) {
        const std::size_t at = std::size_t{sy} * sw;
        hw::nearest_row(
            columns_, out.x0, out.x1,
            RgbaRow{indexed ? converter_.indices() + at : nullptr, rgba_palette,
                    indexed ? nullptr : converter_.pixels() + at, rgba_.data() + y * row_bytes});
      },
      [&](uint32_t y, uint32_t from) {
        const std::size_t x0_bytes = std::size_t{out.x0} * 4;
        std::copy_n(rgba_.data() + from * row_bytes + x0_bytes, std::size_t{out.x1 - out.x0} * 4,
                    rgba_.data() + y * row_bytes + x0_bytes);
      });
}

}  // namespace marquee::web
