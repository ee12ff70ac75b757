#include "host/web/web_player.h"

#include <algorithm>
#include <cstdio>

#include "core/presentation_codec.h"
#include "hw/scale.h"
#include "show/run_show.h"

namespace marquee::web {

bool WebPlayer::load(std::span<const uint8_t> file, std::string& error) {
  // A suspended run still holds the machine and the records on its stack.
  if (state_ == RunState::suspended) {
    error = "a show is already running in this page";
    return false;
  }
  auto data = std::make_unique<PresentationData>();
  if (!decode_presentation(file, *data, error)) return false;
  data_ = std::move(data);
  machine_ = std::make_unique<hw::Machine>();
  machine_->set_observer(this);
  // The speaker's state at power-on opens the log, as render's does.
  log_.clear();
  log_.push_back({0, {}});
  state_ = RunState::loaded;
  return true;
}

void WebPlayer::run() {
  if (machine_ == nullptr || state_ != RunState::loaded) return;
  state_ = RunState::suspended;
  try {
    run_show(*machine_, *data_);
    machine_->run_final_captures();
    state_ = RunState::ended;
  } catch (const hw::RunStopped&) {
    state_ = RunState::stopped;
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
  hw::capture_frame(machine, frame, t_units, *frame_);
  converter_.update(*frame_);
  note_changes();
  last_capture_units_ = t_units;
  for (const uint16_t key : keys_) machine.push_key(key);
  keys_.clear();
  if (stop_requested_) {
    machine.request_stop();
    return;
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
  for (const player::PixelRun& run : converter_.runs()) {
    if (changed_.empty()) {
      changed_ = {run.x0, run.y, run.x1, run.y + 1};
      continue;
    }
    changed_.x0 = std::min(changed_.x0, run.x0);
    changed_.x1 = std::max(changed_.x1, run.x1);
    changed_.y0 = std::min(changed_.y0, run.y);
    changed_.y1 = std::max(changed_.y1, run.y + 1);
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
  char line[64];
  for (const Change& c : log_) {
    const int n =
        std::snprintf(line, sizeof line, "%llu %u %u\n", static_cast<unsigned long long>(c.t_units),
                      unsigned{c.state.gate}, unsigned{c.state.divisor});
    out.append(line, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

// For each of dest_n output pixels the source pixel it shows, and for each
// source pixel (and one past the last) the first output pixel showing it or
// a later one.
void make_maps(uint32_t dest_n, uint32_t source_n, std::vector<uint32_t>& source_of,
               std::vector<uint32_t>& first_of) {
  source_of.resize(dest_n);
  for (uint32_t i = 0; i < dest_n; ++i)
    source_of[i] = std::min(hw::nearest_source(i, dest_n, source_n), source_n - 1);
  first_of.assign(source_n + 1, dest_n);
  uint32_t s = 0;
  for (uint32_t i = 0; i < dest_n; ++i)
    while (s <= source_of[i]) first_of[s++] = i;
}

}  // namespace

const uint8_t* WebPlayer::draw(uint32_t width, uint32_t height, SourceRect& dirty) {
  dirty = {};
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
    make_maps(width, sw, col_source_, col_first_);
    make_maps(height, sh, row_source_, row_first_);
  }
  SourceRect source = changed_;
  if (reshaped || changed_all_) source = {0, 0, sw, sh};
  changed_ = {};
  changed_all_ = false;
  if (source.empty()) return rgba_.data();
  source.x1 = std::min(source.x1, sw);
  source.y1 = std::min(source.y1, sh);
  dirty = {col_first_[source.x0], row_first_[source.y0], col_first_[source.x1],
           row_first_[source.y1]};
  scale(dirty);
  return rgba_.data();
}

const uint8_t* WebPlayer::draw_cover(uint32_t width, uint32_t height) {
  if (data_ == nullptr || width == 0 || height == 0) return nullptr;
  constexpr uint32_t k_picture_width = 320, k_picture_height = 200;
  // The maps are the cover's now: the next draw makes its own again.
  out_width_ = out_height_ = 0;
  rgba_.assign(std::size_t{width} * height * 4, 0);
  make_maps(width, k_picture_width, col_source_, col_first_);
  make_maps(height, k_picture_height, row_source_, row_first_);
  const Picture& picture = data_->picture;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* line = rgba_.data() + std::size_t{y} * width * 4;
    const uint8_t* source = picture.pixels.data() + std::size_t{row_source_[y]} * k_picture_width;
    for (uint32_t x = 0; x < width; ++x, line += 4) {
      const uint8_t* entry = picture.palette.data() + 3 * source[col_source_[x]];
      for (int c = 0; c < 3; ++c) line[c] = hw::dac_to_8bit(entry[c]);
      line[3] = 255;
    }
  }
  return rgba_.data();
}

void WebPlayer::scale(const SourceRect& out) {
  const uint32_t sw = src_width_;
  const bool indexed = converter_.indexed();
  const uint8_t* indices = converter_.indices();
  const uint32_t* palette = converter_.palette();
  const uint32_t* pixels = converter_.pixels();
  uint32_t last_row = UINT32_MAX;
  for (uint32_t y = out.y0; y < out.y1; ++y) {
    uint8_t* line = rgba_.data() + (std::size_t{y} * out_width_ + out.x0) * 4;
    const uint32_t sy = row_source_[y];
    if (sy == last_row) {
      // The same source row as the line above: a copy of it.
      std::copy_n(line - std::size_t{out_width_} * 4, std::size_t{out.x1 - out.x0} * 4, line);
      continue;
    }
    last_row = sy;
    for (uint32_t x = out.x0; x < out.x1; ++x, line += 4) {
      const std::size_t at = std::size_t{sy} * sw + col_source_[x];
      const uint32_t rgb = indexed ? palette[indices[at]] : pixels[at];
      line[0] = static_cast<uint8_t>(rgb >> 16);
      line[1] = static_cast<uint8_t>(rgb >> 8);
      line[2] = static_cast<uint8_t>(rgb);
      line[3] = 255;
    }
  }
}

}  // namespace marquee::web
