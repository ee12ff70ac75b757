#include "host/sdl/player.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

#include "files/temporaries.h"
#include "host/sdl/audio_out.h"
#include "host/sdl/captures.h"
#include "host/sdl/window.h"
#include "hw/frame.h"
#include "hw/machine.h"
#include "player/frame_converter.h"
#include "player/keymap.h"
#include "player/pacer.h"
#include "player/terminal_text.h"
#include "show/run_show.h"

namespace marquee::sdl_host {

namespace {

volatile std::sig_atomic_t g_signal = 0;

// The signals that end the show at its next frame.
constexpr int k_end_signals[] = {SIGINT, SIGTERM, SIGHUP};

// How long the player has to end by itself after such a signal. A display
// that stops answering (a stopped X server, a frozen link) holds it in a
// call that only the server's answer ends: then the grace runs out, the
// temporaries of unfinished captures go, and the process ends all the same.
constexpr long k_grace_ns = 750'000'000;

timer_t g_grace_timer{};
volatile std::sig_atomic_t g_grace_timer_made = 0;

extern "C" void on_signal(int sig) {
  if (g_signal != 0) return;
  g_signal = sig;
  if (g_grace_timer_made != 0) {
    itimerspec grace{};
    grace.it_value.tv_nsec = k_grace_ns;
    timer_settime(g_grace_timer, 0, &grace, nullptr);
  }
}

extern "C" void on_grace_over(int) {
  files::remove_all_temporaries();
  _exit(128 + g_signal);
}

// SIGINT, SIGTERM and SIGHUP end the show at its next frame, and within
// the grace in any case; the previous handlers come back when the player
// returns.
class SignalGuard {
 public:
  SignalGuard() {
    g_signal = 0;
    sigevent when_over{};
    when_over.sigev_notify = SIGEV_SIGNAL;
    when_over.sigev_signo = SIGALRM;
    struct sigaction action {};
    action.sa_handler = on_grace_over;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGALRM, &action, &old_alarm_) == 0 &&
        timer_create(CLOCK_MONOTONIC, &when_over, &g_grace_timer) == 0)
      g_grace_timer_made = 1;
    action.sa_handler = on_signal;
    for (size_t i = 0; i < std::size(k_end_signals); ++i)
      sigaction(k_end_signals[i], &action, &old_[i]);
  }
  ~SignalGuard() {
    for (size_t i = 0; i < std::size(k_end_signals); ++i)
      sigaction(k_end_signals[i], &old_[i], nullptr);
    if (g_grace_timer_made != 0) {
      g_grace_timer_made = 0;
      timer_delete(g_grace_timer);
    }
    sigaction(SIGALRM, &old_alarm_, nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  struct sigaction old_[std::size(k_end_signals)]{};
  struct sigaction old_alarm_ {};
};

player::HostNs host_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

player::KeyModifiers modifiers_of(uint16_t mod) {
  player::KeyModifiers m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.caps_lock = (mod & KMOD_CAPS) != 0;
  m.num_lock = (mod & KMOD_NUM) != 0;
  return m;
}

enum class Stop { none, window_closed, signal, reload };

class RealTimeHost : public hw::MachineObserver {
 public:
  RealTimeHost(Window& window, AudioOut& audio, Captures& captures, ReloadSource* reload)
      : window_(window), audio_(audio), captures_(captures), reload_(reload) {
    keys_.reserve(32);
  }

  void start() { pacer_.start(0, host_now()); }

  // The presentation that stopped the run (Stop::reload), taken once.
  Reload take_reload() { return std::move(next_); }

  // After a run stopped for a new presentation, before the fresh machine
  // runs. The sound goes on from where the stopped machine's clock was, so
  // the speaker's samples stay in order, with the speaker as the new
  // machine holds it (off).
  void restart(const hw::Machine& stopped, const hw::Machine& fresh, int64_t changed_ns) {
    audio_base_units_ += stopped.now_units();
    audio_.on_speaker(audio_base_units_, fresh.speaker());
    keys_.clear();
    ending_ = false;
    keys_left_ = 0;
    screenshot_ = toggle_recording_ = false;
    // A GIF shows one show: it ends where this one stopped.
    captures_.end_recording();
    stop_ = Stop::none;
    changed_ns_ = changed_ns;
    ++reloads_;
  }

  void on_capture(hw::Machine& machine, uint32_t frame_number, uint64_t t_units) override {
    player::HostNs now = host_now();
    const player::HostNs due = pacer_.due(t_units, now);
    if (due > now && g_signal == 0) {
      window_.sleep_until(due);
      now = host_now();
    }
    max_late_ns_ = std::max(max_late_ns_, now - due);
    poll_events(frame_number);
    if (g_signal != 0) stop_ = Stop::signal;
    // The show reads a key only to end: once the buffer holds fewer than
    // were left in it, one was read. From then on, and once the show has
    // ended, it goes on to its closing line and exit as always; a key that
    // waits in the buffer (the show held in a long delay) is no ending yet.
    if (machine.keys_buffered() < keys_left_) ending_ = true;
    if (stop_ == Stop::none && reload_ != nullptr && !ending_ && !machine.ended()) {
      next_ = reload_->poll();
      if (next_.data) stop_ = Stop::reload;
    }
    if (stop_ != Stop::none) {
      machine.request_stop();
      return;
    }
    for (uint16_t key : keys_) machine.push_key(key);
    keys_.clear();
    keys_left_ = machine.keys_buffered();
    audio_.play_until(audio_base_units_ + t_units);
    hw::capture_frame(machine, frame_number, t_units, *captured_);
    converter_.update(*captured_);
    window_.present(converter_);
    ++presented_;
    captures_.on_frame(*captured_, screenshot_, toggle_recording_);
    screenshot_ = toggle_recording_ = false;
    if (changed_ns_ != 0) {
      // The new show's first frame is on the screen.
      reload_ns_ = host_now() - changed_ns_;
      max_reload_ns_ = std::max(max_reload_ns_, reload_ns_);
      changed_ns_ = 0;
    }
  }

  void on_speaker(uint64_t t_units, hw::SpeakerState state) override {
    audio_.on_speaker(audio_base_units_ + t_units, state);
  }

  Stop stop() const { return g_signal != 0 ? Stop::signal : stop_; }
  uint32_t presented() const { return presented_; }
  uint32_t rebases() const { return pacer_.rebases(); }
  player::HostNs max_late_ns() const { return max_late_ns_; }
  uint32_t reloads() const { return reloads_; }
  // From the change a new presentation was made from to its first frame
  // on the screen: the latest and the longest.
  player::HostNs reload_ns() const { return reload_ns_; }
  player::HostNs max_reload_ns() const { return max_reload_ns_; }
  const hw::Frame& last_frame() const { return *captured_; }

 private:
  void poll_events(uint32_t frame_number) {
    // One look at the display connection per frame, then the queue alone.
    // The event loop runs when the display sent something for it, and
    // once a second in any case (it keeps the screen saver away).
    if (!window_.events_waiting() && frame_number % 70 != 0) return;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      switch (e.type) {
        case SDL_QUIT: stop_ = Stop::window_closed; break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) stop_ = Stop::window_closed;
          window_.on_window_event(e.window);
          break;
        case SDL_SYSWMEVENT: window_.on_system_event(*e.syswm.msg); break;
        case SDL_KEYDOWN: on_key(e.key); break;
        default: break;
      }
    }
  }

  void on_key(const SDL_KeyboardEvent& key) {
    const auto hid = static_cast<uint32_t>(key.keysym.scancode);
    const player::KeyModifiers mods = modifiers_of(key.keysym.mod);
    // The host's own keys: they switch between window and full screen and
    // never reach the show.
    const bool enter =
        key.keysym.scancode == SDL_SCANCODE_RETURN || key.keysym.scancode == SDL_SCANCODE_KP_ENTER;
    if (hid == player::k_hid_f11 || (enter && mods.alt)) {
      if (key.repeat == 0) window_.toggle_fullscreen();
      return;
    }
    // F12 takes the frame on the screen, Shift+F12 starts or stops a GIF;
    // the BIOS gives neither a keystroke.
    if (hid == player::k_hid_f12) {
      if (key.repeat != 0) return;
      if (mods.shift)
        toggle_recording_ = !toggle_recording_;
      else
        screenshot_ = true;
      return;
    }
    if (const auto word = player::bios_keystroke(hid, mods)) keys_.push_back(*word);
  }

  Window& window_;
  AudioOut& audio_;
  Captures& captures_;
  ReloadSource* reload_;
  Reload next_;
  bool ending_ = false;            // the show has read a key
  size_t keys_left_ = 0;           // the keys in the buffer after the last were pushed
  bool screenshot_ = false;        // F12 since the last frame
  bool toggle_recording_ = false;  // Shift+F12
  // Where the running machine's clock starts on the sound's clock.
  uint64_t audio_base_units_ = 0;
  player::HostNs changed_ns_ = 0;
  player::HostNs reload_ns_ = 0;
  player::HostNs max_reload_ns_ = 0;
  uint32_t reloads_ = 0;
  player::Pacer pacer_;
  // The latest capture; 77 KB, on the heap as the other large records are.
  std::unique_ptr<hw::Frame> captured_ = std::make_unique<hw::Frame>();
  // The latest capture in the form the window scales from, with what changed.
  player::FrameConverter converter_;
  std::vector<uint16_t> keys_;
  Stop stop_ = Stop::none;
  uint32_t presented_ = 0;
  player::HostNs max_late_ns_ = 0;
};

// A lost display connection (the X server ended, the link to it broke)
// ends the program from inside the window system's library: what was
// being captured is written first, then one line says what happened.
std::string g_program_name;
Captures* g_captures = nullptr;

[[noreturn]] void on_display_lost(const char* display) {
  std::fprintf(stderr,
               "%s: the connection to the display %s was lost (its X server ended or the link to "
               "it broke); the show has stopped\n",
               g_program_name.c_str(), display);
  if (g_captures != nullptr) g_captures->finish();
  std::fflush(stderr);
  _exit(1);
}

class DisplayLossHook {
 public:
  DisplayLossHook(const std::string& program_name, Captures& captures) {
    g_program_name = program_name;
    g_captures = &captures;
  }
  ~DisplayLossHook() { g_captures = nullptr; }
  DisplayLossHook(const DisplayLossHook&) = delete;
  DisplayLossHook& operator=(const DisplayLossHook&) = delete;
};

bool env_empty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr || *v == 0;
}

// Sound and display libraries print their own diagnostics while SDL probes
// them; the player says what failed in one line of its own instead.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

bool write_all(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

// The window and the sound the show plays in.
struct Devices {
  std::unique_ptr<Window> window;
  std::unique_ptr<AudioOut> audio;
};

// Opens SDL's video, the window and the audio device. False, after one
// line on stderr, when no window can be opened; without sound the show
// plays silently after a warning.
bool open_devices(const PlayerOptions& options, Devices& devices) {
  const char* name = options.program_name.c_str();
  // The player handles SIGINT and SIGTERM itself. The window is never
  // drawn through a GL renderer: on X only the changed rectangles go to the
  // server, elsewhere it is drawn in software straight into the display's
  // frame buffer, the cheapest ways to update a few rows.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const bool have_display = !env_empty("DISPLAY") || !env_empty("WAYLAND_DISPLAY");
  // Without SDL_VIDEODRIVER, only a real display will do: SDL would
  // otherwise fall back to drawing into memory where nobody sees it.
  if (env_empty("SDL_VIDEODRIVER")) {
    std::string drivers;
    if (!env_empty("DISPLAY")) drivers += "x11,";
    if (!env_empty("WAYLAND_DISPLAY")) drivers += "wayland,";
    if (drivers.empty()) drivers = "KMSDRM";
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  }
  bool video_ok;
  {
    QuietStderr quiet;
    video_ok = SDL_Init(SDL_INIT_VIDEO) == 0;
  }
  if (!video_ok) {
    const std::string why =
        have_display ? std::string(SDL_GetError()) : "neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::fprintf(stderr,
                 "%s: cannot open a window: no display available (%s); to run the show without "
                 "one, use 'marquee-tool render'\n",
                 name, why.c_str());
    return false;
  }
  std::string error;
  devices.window = std::make_unique<Window>();
  if (!devices.window->open(options.title, on_display_lost, error)) {
    std::fprintf(stderr,
                 "%s: cannot open a window (%s); to run the show without one, use "
                 "'marquee-tool render'\n",
                 name, error.c_str());
    devices.window.reset();
    SDL_Quit();
    return false;
  }
  SDL_StopTextInput();
  devices.audio = std::make_unique<AudioOut>();
  bool audio_ok;
  {
    QuietStderr quiet;
    audio_ok = devices.audio->open(error);
  }
  if (!audio_ok)
    std::fprintf(stderr,
                 "%s: no sound: cannot open an audio device (%s); the show plays silently\n", name,
                 error.c_str());
  return true;
}

void close_devices(Devices& devices) {
  devices.audio->close();
  devices.window->close();
  SDL_Quit();
}

// The show from the start until its end, the window's closing or a signal.
void run_in_window(hw::Machine& machine, PresentationData& data, RealTimeHost& host) {
  machine.set_observer(&host);
  host.start();
  try {
    run_show(machine, data);
    machine.run_final_captures();
  } catch (const hw::RunStopped&) {
  }
  machine.set_observer(nullptr);
}

// What the run leaves: with MARQUEE_PLAYER_STATS a line of figures on
// stderr; at the show's own end the closing line and the program's output on
// stdout. Returns the process exit code.
int report(const PlayerOptions& options, const hw::Machine& machine, const RealTimeHost& host,
           const AudioOut& audio) {
  if (std::getenv("MARQUEE_PLAYER_STATS") != nullptr)
    std::fprintf(stderr,
                 "%s: %u frames presented, %u time-base moves, latest frame %.1f ms late; audio "
                 "queue %.1f ms before each frame on average, %u times empty, device blocks of "
                 "%u samples\n",
                 options.program_name.c_str(), host.presented(), host.rebases(),
                 static_cast<double>(host.max_late_ns()) / 1e6,
                 audio.mean_depth() * 1000.0 / audio::k_sample_rate_hz, audio.starved(),
                 audio.block_samples());
  if (std::getenv("MARQUEE_PLAYER_STATS") != nullptr && host.reloads() > 0)
    std::fprintf(stderr,
                 "%s: started again %u times for a change; the new show's first frame came "
                 "%.1f ms after the change the last time, %.1f ms at the slowest\n",
                 options.program_name.c_str(), host.reloads(),
                 static_cast<double>(host.reload_ns()) / 1e6,
                 static_cast<double>(host.max_reload_ns()) / 1e6);
  switch (host.stop()) {
    case Stop::signal: return 128 + g_signal;
    case Stop::window_closed: return 0;
    case Stop::none:
    case Stop::reload: break;
  }
  if (!write_all(player::closing_terminal_output(host.last_frame(), machine.standard_output())))
    return 1;
  return machine.exit_code();
}

}  // namespace

int run_player(PresentationData& data, const PlayerOptions& options) {
  SignalGuard signals;
  Captures captures(options.program_name, capture_folder());
  const DisplayLossHook loss(options.program_name, captures);
  Devices devices;
  if (!open_devices(options, devices)) return 1;
  auto machine = std::make_unique<hw::Machine>();
  RealTimeHost host(*devices.window, *devices.audio, captures, options.reload);
  run_in_window(*machine, data, host);
  while (host.stop() == Stop::reload) {
    // The stopped show has unwound: nothing refers to its records now.
    Reload next = host.take_reload();
    data = *next.data;
    auto fresh = std::make_unique<hw::Machine>();
    host.restart(*machine, *fresh, next.changed_ns);
    machine = std::move(fresh);
    if (!next.source.empty())
      std::fprintf(stderr, "%s: %s: rebuilt, playing from the start\n",
                   options.program_name.c_str(), next.source.c_str());
    run_in_window(*machine, data, host);
  }
  close_devices(devices);
  // The window is gone; what was captured from it is written before the
  // closing line.
  captures.finish();
  return report(options, *machine, host, *devices.audio);
}

}  // namespace marquee::sdl_host
