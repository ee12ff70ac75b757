#include "host/studio/studio.h"

#include <filesystem>
#include <memory>

#include "authoring/diagnostics.h"
#include "authoring/show_folder.h"
#include "core/presentation_codec.h"
#include "files/atomic_file.h"
#include "files/printable.h"
#include "files/read_file.h"
#include "host/studio/exporter.h"
#include "host/studio/json.h"
#include "host/studio/sha256.h"

namespace marquee::studio {

namespace fs = std::filesystem;

namespace {

Reply json_reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

std::string as_text(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

uint64_t cap_of(const ShowFile& f) {
  return f.text ? k_text_body_max_bytes : k_picture_body_max_bytes;
}

// The diagnostics as the page takes them: the file relative to the folder.
std::string diagnostics_json(const authoring::Diagnostics& diag, const std::string& dir) {
  std::string out = "[";
  for (const authoring::Diagnostic& d : diag.all()) {
    std::string file = d.where.file;
    if (file.rfind(dir + "/", 0) == 0) file.erase(0, dir.size() + 1);
    // A folder without show.toml is said of the folder.
    if (file == dir) file = "show.toml";
    if (out.size() > 1) out += ",";
    out += "{\"file\":" + json_string(file) + ",\"line\":" + std::to_string(d.where.line) +
           ",\"column\":" + std::to_string(d.where.column) + ",\"severity\":\"" +
           (d.severity == authoring::Severity::error ? "error" : "warning") +
           "\",\"message\":" + json_string(files::printable(d.message)) + "}";
  }
  return out + "]";
}

int status_of(NameCheck check) {
  switch (check) {
    case NameCheck::ok: return 200;
    case NameCheck::malformed: return 400;
    case NameCheck::unknown: return 404;
    case NameCheck::outside: return 403;
  }
  return 400;
}

}  // namespace

Reply error_reply(int status, const std::string& message) {
  return json_reply(status, "{\"error\":" + json_string(files::printable(message)) + "}");
}

Studio::Studio(const std::string& dir, Hooks hooks) : hooks_(std::move(hooks)) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  dir_ = p.string();
  name_ = p.filename().string();
  exporter_ = std::make_unique<Exporter>(dir_, name_, events_, hooks_);
  const std::lock_guard<std::mutex> lock(mutex_);
  remember_versions(show_files(dir_));
  rebuild();
}

Studio::~Studio() = default;

void Studio::remember_versions(const std::vector<ShowFile>& files) {
  known_.clear();
  for (const ShowFile& f : files) {
    std::string path, error;
    ShowFile checked;
    if (check_name(dir_, files, f.name, checked, path, error) == NameCheck::ok)
      known_[f.name] = versions_.of(path);
  }
}

void Studio::rebuild() {
  auto data = std::make_unique<PresentationData>();
  authoring::Diagnostics diag;
  built_ = authoring::build_show_folder(dir_, *data, diag);
  ++generation_;
  diagnostics_json_ = diagnostics_json(diag, dir_);
  if (built_) {
    presentation_ = encode_presentation(*data);
    presentation_generation_ = generation_;
  }
  const std::string g = std::to_string(generation_);
  events_.publish("built",
                  "{\"generation\":" + g + ",\"built\":" + (built_ ? "true" : "false") + "}");
  events_.publish("diagnostics",
                  "{\"generation\":" + g + ",\"diagnostics\":" + diagnostics_json_ + "}");
}

std::string Studio::build_json() const {
  return "\"generation\":" + std::to_string(generation_) + ",\"diagnostics\":" + diagnostics_json_ +
         ",\"built\":" + (built_ ? "true" : "false");
}

Reply Studio::folder() {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<ShowFile> files = show_files(dir_);
  std::string list;
  for (const ShowFile& f : files) {
    if (!f.exists && !f.named) continue;
    std::string path, error;
    ShowFile checked;
    if (check_name(dir_, files, f.name, checked, path, error) != NameCheck::ok) continue;
    std::string entry = "\"role\":" + json_string(f.role);
    std::vector<uint8_t> bytes;
    if (!fs::exists(path)) {
      entry += ",\"version\":\"new\",\"missing\":true";
      if (f.text)
        entry += ",\"text\":\"\"";
      else
        entry += ",\"binary\":true,\"bytes\":0";
    } else if (files::read_whole_file(path, bytes, error, cap_of(f))) {
      const std::string text = as_text(bytes);
      entry += ",\"version\":" + json_string(sha256_hex(bytes));
      if (f.text && is_utf8(text))
        entry += ",\"text\":" + json_string(text);
      else
        entry += ",\"binary\":true,\"bytes\":" + std::to_string(bytes.size());
    } else {
      entry += ",\"version\":" + json_string(versions_.of(path)) +
               ",\"binary\":true,\"error\":" + json_string(files::printable(error));
    }
    if (!list.empty()) list += ",";
    list += json_string(f.name) + ":{" + entry + "}";
  }
  return json_reply(
      200, "{\"folder\":" + json_string(name_) + ",\"files\":{" + list + "}," + build_json() + "}");
}

Reply Studio::read_file(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<ShowFile> files = show_files(dir_);
  ShowFile f;
  std::string path, error;
  const NameCheck check = check_name(dir_, files, name, f, path, error);
  if (check != NameCheck::ok) return error_reply(status_of(check), error);
  std::vector<uint8_t> bytes;
  std::error_code ec;
  if (!fs::exists(path, ec)) return error_reply(404, name + ": not there yet");
  if (!files::read_whole_file(path, bytes, error, cap_of(f))) return error_reply(409, error);
  Reply r;
  const std::string version = sha256_hex(bytes);
  r.body = as_text(bytes);
  r.type = f.text                                 ? "text/plain; charset=utf-8"
           : fs::path(name).extension() == ".png" ? "image/png"
                                                  : "application/octet-stream";
  r.headers = {{"ETag", "\"" + version + "\""}, {"X-Version", version}};
  return r;
}

Reply Studio::write_file(const std::string& name, const std::string& version,
                         std::string_view body) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<ShowFile> files = show_files(dir_);
  ShowFile f;
  std::string path, error;
  const NameCheck check = check_name(dir_, files, name, f, path, error);
  if (check != NameCheck::ok) return error_reply(status_of(check), error);
  if (body.size() > cap_of(f))
    return error_reply(413, name + ": " + std::to_string(body.size()) + " bytes, more than the " +
                                std::to_string(cap_of(f)) + " a file of this kind may be");
  if (version.empty())
    return error_reply(
        400, "say which version of " + name + " the edit was made on: version=V, or version=new");
  const std::string current = versions_.of(path);
  if (version != current) return json_reply(409, "{\"version\":" + json_string(current) + "}");
  std::error_code ec;
  if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
    return error_reply(409, name + " is not a regular file; only a file is replaced");
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!files::write_file_durably(path, as_bytes(body), error)) return error_reply(500, error);
  const std::string written = sha256_hex(as_bytes(body));
  versions_.written(path, written);
  // show.toml may name other files now: they are as they are on disk.
  remember_versions(show_files(dir_));
  known_[name] = written;
  rebuild();
  return json_reply(200, "{\"version\":" + json_string(written) + "," + build_json() + "}");
}

Reply Studio::write_picture(const std::string& version, std::string_view body) {
  if (body.size() > k_picture_body_max_bytes)
    return error_reply(413, "the image is larger than the " +
                                std::to_string(k_picture_body_max_bytes) + " bytes taken");
  if (!hooks_.convert_picture) return error_reply(501, "this studio cannot convert images");
  std::string name;
  {
    // The version is checked before the image is read, and again at the
    // write.
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<ShowFile> files = show_files(dir_);
    for (const ShowFile& f : files)
      if (f.role == "picture") name = f.name;
    if (name.empty()) return error_reply(409, "show.toml's [picture] file cannot be read");
    if (fs::path(name).extension() != ".png")
      return error_reply(409, "the show's picture is " + name +
                                  ", not a PNG; name a .png file in show.toml's [picture] file "
                                  "to drop images on it");
    ShowFile f;
    std::string path, error;
    const NameCheck check = check_name(dir_, files, name, f, path, error);
    if (check != NameCheck::ok) return error_reply(status_of(check), error);
    const std::string current = versions_.of(path);
    if (version != current) return json_reply(409, "{\"version\":" + json_string(current) + "}");
  }
  std::vector<uint8_t> png;
  std::string error;
  if (!hooks_.convert_picture(as_bytes(body), png, error)) return error_reply(400, error);
  return write_file(name, version,
                    std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

Reply Studio::presentation() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (presentation_.empty())
    return error_reply(404, "the show has not built yet: see the diagnostics");
  Reply r;
  r.body = as_text(presentation_);
  r.type = "application/octet-stream";
  r.headers = {{"X-Generation", std::to_string(presentation_generation_)}};
  return r;
}

Reply Studio::check() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return json_reply(200, "{" + build_json() + "}");
}

Reply Studio::start_export(std::string_view body) {
  std::vector<uint8_t> presentation;
  std::vector<std::string> inputs;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    presentation = presentation_;
    const std::vector<ShowFile> files = show_files(dir_);
    for (const ShowFile& f : files) {
      std::string path, error;
      ShowFile checked;
      inputs.push_back(dir_ + "/" + f.name);
      if (check_name(dir_, files, f.name, checked, path, error) == NameCheck::ok)
        inputs.push_back(path);
    }
  }
  return exporter_->start(body, std::move(presentation), std::move(inputs));
}

void Studio::refresh() {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<ShowFile> files = show_files(dir_);
  bool changed = false;
  std::map<std::string, std::string> now;
  for (const ShowFile& f : files) {
    std::string path, error;
    ShowFile checked;
    if (check_name(dir_, files, f.name, checked, path, error) != NameCheck::ok) continue;
    now[f.name] = versions_.of(path);
    const auto it = known_.find(f.name);
    const std::string before = it == known_.end() ? "new" : it->second;
    if (before == now[f.name]) continue;
    changed = true;
    events_.publish("changed", "{\"name\":" + json_string(f.name) +
                                   ",\"version\":" + json_string(now[f.name]) + "}");
  }
  // A file that show.toml no longer names is no change to the show.
  known_ = std::move(now);
  if (changed) rebuild();
}

std::vector<std::string> Studio::watched_folders() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> folders = {dir_, dir_ + "/fonts"};
  const std::vector<ShowFile> files = show_files(dir_);
  for (const ShowFile& f : files) {
    std::string path, error;
    ShowFile checked;
    for (const std::string& p : {dir_ + "/" + f.name, std::string()}) {
      std::string where = p;
      if (where.empty()) {
        if (check_name(dir_, files, f.name, checked, path, error) != NameCheck::ok) continue;
        where = path;
      }
      const std::string parent = fs::path(where).parent_path().string();
      bool have = false;
      for (const std::string& g : folders) have = have || g == parent;
      if (!have) folders.push_back(parent);
    }
  }
  return folders;
}

bool Studio::exporting() const { return exporter_->busy(); }

}  // namespace marquee::studio
