// The studio's exports: the show written beside its folder as a
// presentation file, a web page, a standalone player, a GIF, a video or a
// DOS program, each through the same code as 'build' and 'render', on a
// thread of its own with its progress on the event stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/studio/events.h"
#include "host/studio/studio.h"

namespace marquee::studio {

class Exporter {
 public:
  // dir: the show folder, absolute; name: its last part, which the outputs
  // take.
  Exporter(std::string dir, std::string name, Events& events, const Hooks& hooks);
  // Waits for the exports still being written.
  ~Exporter();
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  // Starts the export that body asks for ({"kind": ..., "replace": bool,
  // "frames": N}) of the presentation file's bytes; inputs are the files it
  // was made from, which no output may replace. 202 with the job, or why
  // not.
  Reply start(std::string_view body, std::vector<uint8_t> presentation,
              std::vector<std::string> inputs);
  bool busy() const { return running_.load() > 0; }

 private:
  struct Job {
    uint64_t id = 0;
    std::string kind, path;
    uint32_t frames = 0;
    std::vector<uint8_t> presentation;
    std::vector<std::string> inputs;
  };
  void run(const Job& job);
  bool write_bytes(const Job& job, std::string& error);
  bool render(const Job& job, std::string& error);

  std::string dir_, name_;
  Events& events_;
  const Hooks& hooks_;
  std::mutex mutex_;
  uint64_t next_job_ = 1;
  std::set<std::string> written_;  // the outputs this studio wrote
  std::set<std::string> pending_;  // the outputs being written now
  std::vector<std::thread> threads_;
  std::atomic<int> running_{0};
};

}  // namespace marquee::studio
