#include "host/studio/events.h"

namespace marquee::studio {

void Events::publish(const std::string& name, const std::string& data) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The id lets a page that reconnects go on after the last it had.
    kept_.push_back("id: " + std::to_string(first_ + kept_.size()) + "\nevent: " + name +
                    "\ndata: " + data + "\n\n");
    if (kept_.size() > k_kept) {
      kept_.pop_front();
      ++first_;
    }
  }
  arrived_.notify_all();
}

uint64_t Events::next_number() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return first_ + kept_.size();
}

bool Events::wait(uint64_t& from, std::string& out, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return closed_ || first_ + kept_.size() > from; });
  if (closed_) return false;
  // A listener that fell behind what is kept goes on from the oldest kept.
  if (from < first_) from = first_;
  for (; from < first_ + kept_.size(); ++from) out += kept_[from - first_];
  return true;
}

void Events::close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

}  // namespace marquee::studio
