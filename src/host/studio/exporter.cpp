#include "host/studio/exporter.h"

#include <cmath>
#include <filesystem>
#include <memory>

#include "authoring/dos_program.h"
#include "authoring/html_page.h"
#include "core/presentation_codec.h"
#include "files/output_set.h"
#include "host/headless/render.h"
#include "host/studio/json.h"

namespace marquee::studio {

namespace fs = std::filesystem;

namespace {

// The frames of a GIF or video when the page gives none: 20 s of the show.
constexpr uint32_t k_default_frames = 1400;
// The longest export: an hour of frames at 70 a second.
constexpr uint32_t k_max_frames = 70 * 3600;

struct Kind {
  const char* name;
  const char* suffix;  // after the folder's name
};
constexpr Kind k_kinds[] = {
    {"mqp", ".mqp"}, {"html", ".html"}, {"exe", "-player"},
    {"gif", ".gif"}, {"video", ".mp4"}, {"dos", ".exe"},
};

// The DOS program's writer is there once its library is built in.
bool have_dos_player() {
#ifdef MARQUEE_HAVE_DOS_PROGRAM
  return authoring::have_dos_player();
#else
  return false;
#endif
}

std::string progress_json(uint64_t job, uint64_t done, uint64_t total) {
  return "{\"job\":" + std::to_string(job) + ",\"done\":" + std::to_string(done) +
         ",\"total\":" + std::to_string(total) + "}";
}

}  // namespace

Exporter::Exporter(std::string dir, std::string name, Events& events, const Hooks& hooks)
    : dir_(std::move(dir)), name_(std::move(name)), events_(events), hooks_(hooks) {}

Exporter::~Exporter() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

Reply Exporter::start(std::string_view body, std::vector<uint8_t> presentation,
                      std::vector<std::string> inputs) {
  JsonValue request;
  std::string error;
  if (body.size() > 4096) return error_reply(413, "an export request is a small JSON object");
  if (!parse_json(body, request, error))
    return error_reply(400, "the request is not JSON: " + error);
  if (request.kind != JsonValue::Kind::object)
    return error_reply(400, "the request is a JSON object: {\"kind\": \"mqp\"}");
  for (const auto& [key, value] : request.object)
    if (key != "kind" && key != "replace" && key != "frames")
      return error_reply(400, "unknown member \"" + key +
                                  "\": an export takes kind, replace and "
                                  "frames");
  const JsonValue* kind = request.member("kind");
  const JsonValue* replace = request.member("replace");
  const JsonValue* frames = request.member("frames");
  if (kind == nullptr || kind->kind != JsonValue::Kind::string)
    return error_reply(400, "say which export: \"kind\" is mqp, html, exe, gif, video or dos");
  const Kind* found = nullptr;
  for (const Kind& k : k_kinds)
    if (kind->string == k.name) found = &k;
  if (found == nullptr)
    return error_reply(
        400, "unknown kind \"" + kind->string + "\": give mqp, html, exe, gif, video or dos");
  if (replace != nullptr && replace->kind != JsonValue::Kind::boolean)
    return error_reply(400, "\"replace\" is true or false");
  Job job;
  job.kind = found->name;
  job.frames = k_default_frames;
  if (frames != nullptr) {
    if (frames->kind != JsonValue::Kind::number || frames->number < 1 ||
        frames->number > k_max_frames || std::floor(frames->number) != frames->number)
      return error_reply(400,
                         "\"frames\" is a whole number from 1 to " + std::to_string(k_max_frames));
    job.frames = static_cast<uint32_t>(frames->number);
  }
  if (job.kind == "dos" && !have_dos_player())
    return error_reply(501, "this marquee-tool has no DOS player");
  if (job.kind == "html" && !authoring::have_web_player())
    return error_reply(501,
                       "this marquee-tool was built without the web player (install emscripten "
                       "and rebuild)");
  if (job.kind == "exe" && !hooks_.make_player)
    return error_reply(501, "this studio cannot make standalone players");
  if (presentation.empty())
    return error_reply(409, "the show has not built yet: mend the errors first");
  job.path = (fs::path(dir_).parent_path() / (name_ + found->suffix)).string();
  job.presentation = std::move(presentation);
  job.inputs = std::move(inputs);

  const std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.count(job.path) != 0)
    return error_reply(409, job.path + " is being written already; wait for it to end");
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(job.path, ec));
  if (exists && written_.count(job.path) == 0 && (replace == nullptr || !replace->boolean))
    return {409, "{\"exists\":" + json_string(job.path) + "}", "application/json", {}};
  // The threads of the exports that have ended are let go.
  if (running_.load() == 0) {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  job.id = next_job_++;
  const std::string started =
      "{\"job\":" + std::to_string(job.id) + ",\"path\":" + json_string(job.path) + "}";
  pending_.insert(job.path);
  ++running_;
  threads_.emplace_back([this, job = std::move(job)] { run(job); });
  return {202, started, "application/json", {}};
}

void Exporter::run(const Job& job) {
  std::string error;
  const bool ok =
      job.kind == "gif" || job.kind == "video" ? render(job, error) : write_bytes(job, error);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(job.path);
    if (ok) written_.insert(job.path);
  }
  const std::string id = std::to_string(job.id);
  if (ok)
    events_.publish("exported", "{\"job\":" + id + ",\"path\":" + json_string(job.path) + "}");
  else
    events_.publish("exported", "{\"job\":" + id + ",\"error\":" + json_string(error) + "}");
  --running_;
}

bool Exporter::write_bytes(const Job& job, std::string& error) {
  std::vector<uint8_t> bytes;
  files::FileMode mode = files::FileMode::data;
  if (job.kind == "mqp") {
    bytes = job.presentation;
  } else if (job.kind == "html") {
    std::string page;
    if (!authoring::make_html_page(job.presentation, page, error)) return false;
    bytes.assign(page.begin(), page.end());
  } else if (job.kind == "exe") {
    mode = files::FileMode::program;
    if (!hooks_.make_player(job.presentation, bytes, error)) return false;
  } else {
#ifdef MARQUEE_HAVE_DOS_PROGRAM
    if (!authoring::make_dos_program(authoring::dos_player_image(), job.presentation, bytes, error))
      return false;
#else
    error = "this marquee-tool has no DOS player";
    return false;
#endif
  }
  files::OutputSet outputs;
  for (const std::string& input : job.inputs) outputs.add_input(input);
  if (outputs.add(job.path, error, mode) != files::OutputCheck::ok) return false;
  if (!outputs.open(error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), outputs.stream(0)) != bytes.size()) {
    error = job.path + ": cannot write (disk full?); nothing was written";
    return false;
  }
  if (!outputs.commit(error)) return false;
  events_.publish("progress", progress_json(job.id, 1, 1));
  return true;
}

bool Exporter::render(const Job& job, std::string& error) {
  auto data = std::make_unique<PresentationData>();
  if (!decode_presentation(job.presentation, *data, error)) return false;
  headless::RenderRequest request;
  request.run.frames = job.frames;
  request.input_paths = job.inputs;
  request.quiet = true;
  (job.kind == "gif" ? request.gif_path : request.video_path) = job.path;
  // About a hundred progress events, whatever the length.
  const uint32_t every = std::max<uint32_t>(1, job.frames / 100);
  request.run.on_capture = [this, &job, every](uint32_t frame) {
    if (frame % every == 0 || frame == job.frames)
      events_.publish("progress", progress_json(job.id, frame, job.frames));
  };
  return headless::render(*data, request, error) == 0;
}

}  // namespace marquee::studio
