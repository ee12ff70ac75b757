// The studio's event stream: what happened (a file changed on disk, a
// build, its diagnostics, an export's progress), kept in order for every
// page that listens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace marquee::studio {

class Events {
 public:
  // Adds an event: its name and its data, one line of JSON.
  void publish(const std::string& name, const std::string& data);
  // The number of the next event to come, where a new listener starts;
  // one that had event N before it lost the stream starts at N + 1. Each
  // event is sent with its number as its id.
  uint64_t next_number();
  // Waits until an event numbered `from` or later is there, or the timeout
  // passes, then appends every such event to out as server-sent events and
  // moves from past them. False once closed.
  bool wait(uint64_t& from, std::string& out, std::chrono::milliseconds timeout);
  // Wakes every listener for the last time.
  void close();

 private:
  // The events a slow listener can still catch up on.
  static constexpr std::size_t k_kept = 512;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> kept_;  // as written on the stream
  uint64_t first_ = 0;            // the number of kept_.front()
  bool closed_ = false;
};

}  // namespace marquee::studio
