#pragma once
// PartPrefetcher: builds the parts of a long write on a thread of its own, a
// few ahead of the caller that takes them in order. A commit's database job
// then spends the worker's time on writing only, while the rows, their JSON
// and their sync payloads for the next statements are made beside it.
//
// Parts are taken in order with next(), each once. A part whose build threw
// gives that exception to the next() that would have taken it, after every
// earlier part. Destroying the prefetcher stops the thread after the part it
// is building and waits for it, so the builder may refer to anything that
// outlives the prefetcher.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace cindral::csvimport {

template <class Part>
class PartPrefetcher {
 public:
  // build(0), build(1), ... build(count - 1), at most `ahead` parts built
  // and not yet taken.
  PartPrefetcher(std::size_t count, std::function<Part(std::size_t)> build, std::size_t ahead = 2)
      : count_(count), ahead_(ahead < 1 ? 1 : ahead), build_(std::move(build)) {
    if (count_ > 0) thread_ = std::thread([this] { work(); });
  }
  ~PartPrefetcher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  PartPrefetcher(const PartPrefetcher&) = delete;
  PartPrefetcher& operator=(const PartPrefetcher&) = delete;

  Part next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken_ >= count_) throw std::logic_error("PartPrefetcher: every part was taken");
    changed_.wait(lock, [this] { return !ready_.empty() || failure_; });
    if (ready_.empty()) std::rethrow_exception(failure_);
    Part part = std::move(ready_.front());
    ready_.pop_front();
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return part;
  }

 private:
  void work() {
    for (std::size_t i = 0; i < count_; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || ready_.size() < ahead_; });
        if (stopping_) return;
      }
      try {
        Part part = build_(i);
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(part));
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
      }
      changed_.notify_all();
      if (failure_) return;  // written under the lock above, read by this thread only here
    }
  }

  const std::size_t count_;
  const std::size_t ahead_;
  const std::function<Part(std::size_t)> build_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Part> ready_;
  std::exception_ptr failure_;
  std::size_t taken_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // started in the constructor's body, after every member
};

}  // namespace cindral::csvimport
