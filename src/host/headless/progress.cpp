#include "host/headless/progress.h"

#include <cmath>

namespace marquee::headless {

namespace {

// Capture k is shown at k/70 s, the card's vertical refresh.
constexpr uint64_t k_frames_per_second = 70;

constexpr auto k_update_interval = std::chrono::milliseconds(100);

// Whole seconds as m:ss, or h:mm:ss from an hour.
std::string clock_text(uint64_t seconds) {
  char text[48];
  const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(m),
                  static_cast<unsigned long long>(s));
  return text;
}

}  // namespace

std::string show_time_text(uint64_t frames) {
  const uint64_t hundredths = frames * 100 / k_frames_per_second;
  char cs[8];
  std::snprintf(cs, sizeof cs, ".%02llu", static_cast<unsigned long long>(hundredths % 100));
  return clock_text(hundredths / 100) + cs;
}

std::string progress_text(uint32_t frame, double seconds, const RunLength& length) {
  const double rate = seconds > 0 ? frame / seconds : 0;
  std::string text =
      "frame " + std::to_string(frame) +
      (length.frames && !length.at_most ? " of " + std::to_string(*length.frames) : std::string()) +
      ", " + std::to_string(static_cast<uint64_t>(std::llround(rate))) + " frames/s";
  if (length.frames && rate > 0) {
    const uint32_t left = *length.frames > frame ? *length.frames - frame : 0;
    text += std::string(", ") + (length.at_most ? "at most " : "") +
            clock_text(static_cast<uint64_t>(std::ceil(left / rate))) + " left";
  }
  return text;
}

std::string summary_text(uint32_t frames, const std::vector<std::string>& outputs) {
  std::string text = "wrote " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
                     " (" + show_time_text(frames) + " of show)";
  for (size_t i = 0; i < outputs.size(); ++i) text += (i == 0 ? ": " : ", ") + outputs[i];
  return text;
}

ProgressLine::ProgressLine(std::FILE* terminal, RunLength length)
    : terminal_(terminal), length_(length), start_(Clock::now()), last_shown_(start_) {}

void ProgressLine::on_capture(uint32_t frame) {
  const Clock::time_point now = Clock::now();
  if (now - last_shown_ < k_update_interval) return;
  last_shown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Back to the start of the line, the text, and the rest of the line
  // cleared of a longer text before it.
  std::fprintf(terminal_, "\r%s\x1b[K", progress_text(frame, seconds, length_).c_str());
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}

}  // namespace marquee::headless
