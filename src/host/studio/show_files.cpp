#include "host/studio/show_files.h"

#include <sys/stat.h>

#include <filesystem>

#include "authoring/manifest.h"
#include "authoring/show_folder.h"
#include "files/read_file.h"
#include "host/studio/sha256.h"

namespace marquee::studio {

namespace fs = std::filesystem;

namespace {

// A name as the listing writes it: relative, '/' between parts, no "." or
// "..". Empty for a path that is absolute or climbs out.
std::string listed_name(const std::string& value) {
  const fs::path p = fs::path(value).lexically_normal();
  if (value.empty() || p.is_absolute() || p.empty()) return {};
  const std::string name = p.generic_string();
  if (name == "." || name.rfind("..", 0) == 0 || name.back() == '/') return {};
  return name;
}

bool is_text_name(const std::string& name) {
  const std::string ext = fs::path(name).extension().string();
  return ext != ".png" && ext != ".lbm" && ext != ".iff" && ext != ".pcx";
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::vector<ShowFile> show_files(const std::string& dir) {
  std::vector<ShowFile> files;
  files.push_back({"show.toml", "show.toml", true, true, is_file(fs::path(dir) / "show.toml")});
  authoring::Manifest manifest;
  authoring::Diagnostics ignored;  // the build reports them
  authoring::read_folder_manifest(dir, manifest, ignored);
  struct Part {
    const authoring::Key<std::string>* key;
    std::string role;
    std::vector<std::string> usual;
  };
  std::vector<Part> parts = {
      {&manifest.picture_file,
       "picture",
       {"picture.png", "picture.lbm", "picture.iff", "picture.pcx"}},
      {&manifest.script, "script", {"script.txt"}},
      {&manifest.tune_file, "tune", {"tune.txt", "tune.notes"}},
      {&manifest.gradients, "gradients", {"gradients.txt"}},
  };
  for (int bank = 0; bank < 5; ++bank) {
    const std::string b = "bank" + std::to_string(bank);
    parts.push_back({&manifest.fonts[bank], b, {"fonts/" + b + ".txt", "fonts/" + b + ".png"}});
  }
  for (const Part& part : parts) {
    ShowFile f;
    f.role = part.role;
    if (*part.key) {
      f.name = listed_name((*part.key)->value);
      if (f.name.empty()) continue;  // an error of the manifest; check says so
      f.named = true;
    } else {
      f.name = part.usual[0];
      for (const std::string& usual : part.usual)
        if (is_file(fs::path(dir) / usual)) {
          f.name = usual;
          break;
        }
    }
    // Two parts may name one file; it is listed once.
    bool twice = false;
    for (const ShowFile& g : files) twice = twice || g.name == f.name;
    if (twice) continue;
    f.text = part.role != "picture" && is_text_name(f.name);
    f.exists = is_file(fs::path(dir) / f.name);
    files.push_back(f);
  }
  return files;
}

NameCheck check_name(const std::string& dir, const std::vector<ShowFile>& files,
                     const std::string& name, ShowFile& file, std::string& path,
                     std::string& error) {
  bool malformed = name.empty() || name.size() > 1024 || name.front() == '/';
  std::size_t start = 0;
  while (!malformed && start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    malformed = part.empty() || part == "." || part == "..";
    start = end + 1;
  }
  for (const char c : name) malformed = malformed || static_cast<unsigned char>(c) < 0x20;
  if (malformed) {
    error = "'" + name + "' is not a file name inside the show folder";
    return NameCheck::malformed;
  }
  const ShowFile* found = nullptr;
  for (const ShowFile& f : files)
    if (f.name == name) found = &f;
  if (found == nullptr) {
    error = "'" + name + "' is not a file of this show: only show.toml and the files it names";
    return NameCheck::unknown;
  }
  authoring::Diagnostics diag;
  if (!authoring::resolve_manifest_path(dir, {name, {name, 0, 0}}, path, diag)) {
    error = diag.all().empty() ? name + ": cannot be resolved" : diag.all()[0].message;
    return NameCheck::outside;
  }
  file = *found;
  return NameCheck::ok;
}

bool Versions::look(const std::string& path, Seen& now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  now.dev = st.st_dev;
  now.ino = st.st_ino;
  now.size = static_cast<uint64_t>(st.st_size);
  now.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  now.ctime_ns = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  return true;
}

void Versions::written(const std::string& path, const std::string& digest) {
  Seen now;
  if (!look(path, now)) return;
  now.digest = digest;
  seen_[path] = now;
}

std::string Versions::of(const std::string& path) {
  Seen now;
  if (!look(path, now)) {
    seen_.erase(path);
    return "new";
  }
  const auto it = seen_.find(path);
  if (it != seen_.end() && it->second.dev == now.dev && it->second.ino == now.ino &&
      it->second.size == now.size && it->second.mtime_ns == now.mtime_ns &&
      it->second.ctime_ns == now.ctime_ns)
    return it->second.digest;
  std::vector<uint8_t> bytes;
  std::string error;
  // A file larger than any the studio takes is named by what stat says of
  // it, unread.
  if (now.size > 2 * k_picture_body_max_bytes)
    now.digest = "large-" + std::to_string(now.size) + "-" + std::to_string(now.ino) + "-" +
                 std::to_string(now.mtime_ns) + "-" + std::to_string(now.ctime_ns);
  else if (!files::read_whole_file(path, bytes, error))
    return "unreadable";
  else
    now.digest = sha256_hex(bytes);
  seen_[path] = now;
  return now.digest;
}

}  // namespace marquee::studio
