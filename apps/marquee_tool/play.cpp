#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "authoring/manifest.h"
#include "authoring/show_folder.h"
#include "commands.h"
#include "core/metadata.h"
#include "core/presentation_codec.h"
#include "files/folder_watch.h"
#include "files/printable.h"
#include "sources.h"

#ifdef MARQUEE_HAVE_SDL
#include "host/sdl/player.h"
#endif

namespace marquee::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_play_help =
    "usage: marquee-tool play FILE.mqp\n"
    "       marquee-tool play DIR\n"
    "       marquee-tool play SOURCE --watch\n\n"
    "Plays a presentation file, or the show folder DIR as 'marquee-tool build' would\n"
    "make it, in a window with sound, exactly as a player built from it would: any key\n"
    "ends the show, and its closing line is then written to the terminal.\n"
    "F11 or Alt+Enter switches between the window and full screen. F12 writes the\n"
    "frame on the screen as marquee-NNNNNN.png (NNNNNN its frame number, as 'render\n"
    "--screenshot' writes it); Shift+F12 starts a GIF, marquee-NNNNNN.gif, and ends it\n"
    "when pressed again. Captures go into the working folder, or MARQUEE_CAPTURE_DIR,\n"
    "and never replace a file. None of these keys reach the show.\n\n"
    "options:\n"
    "  --watch   follow the sources while they are edited: 50 ms after a file of the\n"
    "            show is saved (show.toml, the files it names or the usual ones, or\n"
    "            FILE.mqp itself) the show is built again and starts from the\n"
    "            beginning in the same window, and one line says so. A save that\n"
    "            does not build prints its diagnostics and the last good show goes on\n"
    "            playing.\n\n"
    "Exit codes: 0 the show ended or the window was closed, 1 no window could be opened\n"
    "(use 'marquee-tool render' to run a show without a display), 2 bad usage or an\n"
    "invalid presentation file or show folder, 128 + the signal after Ctrl+C, SIGTERM\n"
    "or SIGHUP.\n";

// The files a show folder is built from where the manifest names none, and
// the fonts folder, whose arrival counts as a change.
constexpr const char* k_usual_files[] = {
    "show.toml",  "picture.png", "picture.lbm", "picture.iff",   "picture.pcx",
    "script.txt", "tune.txt",    "tune.notes",  "gradients.txt", "fonts"};

void add_file(std::vector<files::WatchedFolder>& folders, const fs::path& file) {
  const std::string dir = file.has_parent_path() ? file.parent_path().string() : ".";
  const std::string name = file.filename().string();
  if (name.empty()) return;
  for (files::WatchedFolder& f : folders)
    if (f.path == dir) {
      f.names.push_back(name);
      return;
    }
  folders.push_back({dir, {name}});
}

// Each file a show.toml names, both where the manifest says and where it
// leads once symlinks are resolved: an editor saves the file it opened.
void add_manifest_files(const std::string& dir, std::vector<files::WatchedFolder>& folders) {
  authoring::Manifest manifest;
  authoring::Diagnostics ignored;  // the build reports them
  authoring::read_folder_manifest(dir, manifest, ignored);
  std::vector<const authoring::Key<std::string>*> keys = {&manifest.picture_file, &manifest.script,
                                                          &manifest.gradients, &manifest.tune_file};
  for (const auto& font : manifest.fonts) keys.push_back(&font);
  for (const authoring::Key<std::string>* key : keys) {
    if (!*key) continue;
    std::string resolved;
    if (!authoring::resolve_manifest_path(dir, **key, resolved, ignored)) continue;
    add_file(folders, fs::path(dir) / (*key)->value);
    add_file(folders, resolved);
  }
}

// What to watch for a source: a show folder's files, or a presentation
// file in its folder (and in the folder its symlink leads to).
std::vector<files::WatchedFolder> watched_folders(const std::string& source) {
  std::vector<files::WatchedFolder> folders;
  std::error_code ec;
  // A show folder, or its show.toml, stands for the whole folder.
  if (const std::string dir = show_folder_of(source); !dir.empty()) {
    folders.push_back({dir, {std::begin(k_usual_files), std::end(k_usual_files)}});
    for (int bank = 0; bank < 5; ++bank) {
      const fs::path font = fs::path(dir) / "fonts" / ("bank" + std::to_string(bank));
      add_file(folders, font.string() + ".txt");
      add_file(folders, font.string() + ".png");
    }
    add_manifest_files(dir, folders);
    return folders;
  }
  add_file(folders, source);
  const fs::path real = fs::weakly_canonical(source, ec);
  if (!ec && real != fs::path(source)) add_file(folders, real);
  return folders;
}

#ifdef MARQUEE_HAVE_SDL
// Builds the source again after each save, on a thread of its own so that
// the show plays on while it builds; the player takes each good build at
// its next frame.
class SourceWatcher : public sdl_host::ReloadSource {
 public:
  explicit SourceWatcher(std::string source) : source_(std::move(source)) {}
  ~SourceWatcher() override {
    watch_.interrupt();
    if (thread_.joinable()) thread_.join();
  }
  SourceWatcher(const SourceWatcher&) = delete;
  SourceWatcher& operator=(const SourceWatcher&) = delete;

  // Starts watching; what is saved from now on is seen. False with a line
  // on stderr when the system cannot watch folders.
  bool open() {
    std::string error;
    if (!watch_.open(error)) {
      std::fprintf(stderr, "marquee-tool: %s; play without --watch\n",
                   files::printable(error).c_str());
      return false;
    }
    update_folders();
    return true;
  }

  void start() {
    thread_ = std::thread([this] { follow(); });
  }

  sdl_host::Reload poll() override {
    if (!ready_.load(std::memory_order_acquire)) return {};
    const std::lock_guard<std::mutex> lock(mutex_);
    ready_.store(false, std::memory_order_relaxed);
    return std::move(next_);
  }

 private:
  void follow() {
    // Ctrl+C and SIGTERM are the player's to handle, on its own thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    files::FolderWatch::Wait result;
    while ((result = watch_.wait()) == files::FolderWatch::Wait::changed) {
      // The folders first: a file named by a new manifest that is saved
      // while this build runs is seen.
      update_folders();
      auto data = std::make_unique<PresentationData>();
      if (load_source(source_, *data, false) != 0) {
        std::fprintf(stderr,
                     "marquee-tool: %s does not build; the last good show goes on until it is "
                     "saved again\n",
                     files::printable(source_).c_str());
        continue;
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      // A build the player has not taken yet gives way to the newer one.
      next_ = {std::move(data), watch_.last_change_ns(), source_};
      ready_.store(true, std::memory_order_release);
    }
    if (result == files::FolderWatch::Wait::failed)
      std::fprintf(stderr,
                   "marquee-tool: the watch on %s failed; saves are no longer seen: run play "
                   "again to follow them\n",
                   files::printable(source_).c_str());
  }

  void update_folders() {
    watch_.set_folders(watched_folders(source_));
    // Each folder that cannot be watched is said once, not at every save.
    for (const std::string& problem : watch_.unwatched()) {
      if (std::find(told_.begin(), told_.end(), problem) != told_.end()) continue;
      std::fprintf(stderr, "marquee-tool: cannot watch %s; saves there are not seen\n",
                   files::printable(problem).c_str());
      told_.push_back(problem);
    }
  }

  std::string source_;
  files::FolderWatch watch_;
  std::thread thread_;
  std::mutex mutex_;
  sdl_host::Reload next_;
  std::atomic<bool> ready_{false};
  std::vector<std::string> told_;
};
#endif

int play(const std::string& input, bool watch) {
  auto data = std::make_unique<PresentationData>();
#ifdef MARQUEE_HAVE_SDL
  std::unique_ptr<SourceWatcher> watcher;
  if (watch) {
    // Watched before the first build, so that no save after it is missed.
    watcher = std::make_unique<SourceWatcher>(input);
    if (!watcher->open()) return 1;
  }
  if (const int status = load_source(input, *data, false); status != 0) return status;
  sdl_host::PlayerOptions options;
  options.program_name = "marquee-tool";
  const std::string caption = show_caption(data->metadata);
  options.title = "Marquee - " + (caption.empty() ? fs::path(input).filename().string() : caption);
  if (watcher) {
    watcher->start();
    options.reload = watcher.get();
  }
  return sdl_host::run_player(*data, options);
#else
  (void)watch;
  if (const int status = load_source(input, *data, false); status != 0) return status;
  std::fprintf(stderr,
               "marquee-tool: this build cannot open windows (SDL2 was not found when it was "
               "built); install libsdl2-dev and build again, or run the show headless with "
               "'marquee-tool render %s'\n",
               files::printable(input).c_str());
  return 1;
#endif
}

}  // namespace

Command add_play_command(CLI::App& app) {
  CLI::App* command = add_command(
      app, "play", "play a presentation file or show folder in a window with sound", k_play_help);
  auto inputs = std::make_shared<std::vector<std::string>>();
  auto watch = std::make_shared<bool>(false);
  command->add_option("SOURCE", *inputs);
  add_switch(*command, "--watch", *watch);
  return {command, [command, inputs, watch] {
            if (const int status = refuse_extras(*command, "play takes one presentation file"))
              return status;
            if (inputs->empty())
              return usage_error(
                  "play needs a presentation file: marquee-tool play FILE.mqp (to see the "
                  "built-in show, run marquee, or write it with 'marquee-tool builtin "
                  "FILE.mqp')");
            if (inputs->size() > 1)
              return usage_error("play takes one presentation file, got '" + (*inputs)[0] +
                                 "' and '" + (*inputs)[1] + "'");
            return play((*inputs)[0], *watch);
          }};
}

}  // namespace marquee::tool
