#include "dos/pc_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace marquee::dos_test {

namespace {

uint64_t fnv1a(const uint8_t* p, std::size_t n) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

// The dump writer's own records, each written to memory and taken apart.
class DumpDigests : public headless::FrameConsumer {
 public:
  explicit DumpDigests(std::vector<FrameDigest>& out) : out_(out) {
    stream_ = open_memstream(&buffer_, &size_);
    writer_ = std::make_unique<headless::FrameDumpWriter>(stream_);
  }
  ~DumpDigests() override {
    std::fclose(stream_);
    std::free(buffer_);
  }
  void on_frame(const hw::Machine& machine, const hw::Frame& frame) override {
    std::rewind(stream_);
    writer_->on_frame(machine, frame);
    std::fflush(stream_);
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_);
    FrameDigest d;
    d.number = frame.number;
    d.t_units = frame.t_units;
    constexpr std::size_t k_header = 24, k_dac = 768;
    d.header = fnv1a(p, k_header);
    d.dac = fnv1a(p + k_header, k_dac);
    d.screen = fnv1a(p + k_header + k_dac, size_ - k_header - k_dac);
    out_.push_back(d);
  }
  bool failed() const override { return !writer_->ok(); }

 private:
  std::vector<FrameDigest>& out_;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<headless::FrameDumpWriter> writer_;
};

headless::HeadlessOptions options_for(const RunPlan& plan) {
  headless::HeadlessOptions options;
  options.frames = plan.frames;
  options.key_frames = plan.key_frames;
  options.bios_ticks = plan.bios_ticks;
  return options;
}

void keep(const headless::HeadlessResult& result, RunOutputs& outputs) {
  outputs.speaker_log = headless::format_speaker_log(result.speaker_events);
  outputs.standard_output = result.standard_output;
  outputs.ended = result.program_ended;
  outputs.exit_code = result.exit_code;
}

}  // namespace

RunOutputs run_on_machine(const std::function<void(hw::Machine&)>& program, const RunPlan& plan) {
  RunOutputs outputs;
  DumpDigests dump(outputs.frames);
  headless::HeadlessOptions options = options_for(plan);
  options.consumers.push_back(&dump);
  keep(headless::run_headless(program, options), outputs);
  return outputs;
}

bool run_on_pc(std::span<const uint8_t> exe, const emulated_pc::PcSetup& setup, const RunPlan& plan,
               RunOutputs& outputs, emulated_pc::PcReport& report, std::string& error) {
  std::unique_ptr<emulated_pc::EmulatedPc> pc = emulated_pc::EmulatedPc::create(exe, setup, error);
  if (pc == nullptr) return false;
  DumpDigests dump(outputs.frames);
  headless::HeadlessOptions options = options_for(plan);
  options.consumers.push_back(&dump);
  options.on_capture = [&](uint32_t) {
    outputs.instructions_at_capture.push_back(pc->instructions());
  };
  keep(headless::run_headless([&](hw::Machine& machine) { pc->run(machine); }, options), outputs);
  report = pc->report();
  return true;
}

std::string first_difference(const RunOutputs& expected, const RunOutputs& actual) {
  const std::size_t n = std::min(expected.frames.size(), actual.frames.size());
  for (std::size_t i = 0; i < n; ++i) {
    const FrameDigest& e = expected.frames[i];
    const FrameDigest& a = actual.frames[i];
    if (e == a) continue;
    std::string what;
    if (e.header != a.header) what += " the record's header (mode, blanking or t)";
    if (e.dac != a.dac) what += " the DAC";
    if (e.screen != a.screen) what += " the screen";
    return "frame " + std::to_string(e.number) + " differs in" + what;
  }
  if (expected.frames.size() != actual.frames.size())
    return "the dumps have " + std::to_string(expected.frames.size()) + " and " +
           std::to_string(actual.frames.size()) + " frames";
  if (expected.speaker_log != actual.speaker_log) {
    std::size_t i = 0;
    while (i < expected.speaker_log.size() && i < actual.speaker_log.size() &&
           expected.speaker_log[i] == actual.speaker_log[i])
      ++i;
    const std::size_t line_start = expected.speaker_log.rfind('\n', i) == std::string::npos
                                       ? 0
                                       : expected.speaker_log.rfind('\n', i) + 1;
    const auto line_of = [&](const std::string& log) {
      const std::size_t end = log.find('\n', line_start);
      return line_start >= log.size() ? std::string("(end)")
                                      : log.substr(line_start, end - line_start);
    };
    return "the speaker logs differ: '" + line_of(expected.speaker_log) + "' against '" +
           line_of(actual.speaker_log) + "'";
  }
  if (expected.standard_output != actual.standard_output) return "the standard outputs differ";
  if (expected.ended != actual.ended || expected.exit_code != actual.exit_code)
    return "the ends differ: exit code " + std::to_string(expected.exit_code) + " against " +
           std::to_string(actual.exit_code);
  return {};
}

std::vector<uint8_t> mz_program(std::span<const uint8_t> image, uint16_t sp) {
  constexpr uint32_t k_header = 32;
  const auto size = static_cast<uint32_t>(k_header + image.size());
  std::vector<uint8_t> exe(size, 0);
  const auto put = [&exe](std::size_t at, uint32_t v) {
    exe[at] = static_cast<uint8_t>(v);
    exe[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  exe[0] = 'M';
  exe[1] = 'Z';
  put(2, size % 512);
  put(4, (size + 511) / 512);
  put(8, k_header / 16);
  put(10, 0x1000);  // the stack's paragraphs past the image
  put(12, 0x1000);
  put(16, sp);
  put(24, k_header);
  if (!image.empty()) std::memcpy(exe.data() + k_header, image.data(), image.size());
  return exe;
}

}  // namespace marquee::dos_test
