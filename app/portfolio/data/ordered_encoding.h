#pragma once
// Texts of a large write made on a few threads while the calling thread
// writes the ones made before, in order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace cindral::projection {

// Texts of about this many bytes in all are made on threads of their own;
// smaller ones take less time than starting the threads and waiting for
// them (on a busy machine more so).
inline constexpr std::size_t kThreadedBytes = std::size_t(8) << 20;

// The processors this process may run on (fewer than the machine's when it
// is bound to some): threads beyond them only take turns.
inline unsigned usableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs `encode(i)` for i in [0, n) on a few threads of their own and hands
// each result to `take(i, result)` on the calling thread, in order; no more
// than `window` results are made or wait at a time (and no more threads
// run), so that the texts of a large write are never all held at once: one
// per processor stood beside the rest of a never-computed ledger's write
// (bench_window BM_Window/200k/cold/offline). An exception of `encode` surfaces from its
// `take`; one of `take` stops the threads. Below kThreadedBytes of
// `estimate`, or without threads, it runs inline.
template <class Encode, class Take>
void encodeInOrder(std::size_t n, std::size_t estimate, std::size_t window, const Encode& encode, const Take& take) {
  using Result = std::decay_t<decltype(encode(std::size_t{}))>;
  if (n == 0) return;
  // One processor alone writes the texts itself.
  const unsigned processors = usableProcessors();
  window = std::max<std::size_t>(window, 1);
  const std::size_t workers =
      estimate < kThreadedBytes || processors < 2
          ? 0
          : std::min<std::size_t>({n, std::size_t{std::clamp(processors, 2u, 9u) - 1}, window});
  std::vector<std::optional<Result>> done(n);
  std::vector<std::exception_ptr> failed(n);
  std::mutex m;
  std::condition_variable ready;
  std::condition_variable room;
  std::size_t next = 0;
  std::size_t taken = 0;
  bool stop = false;
  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(m);
        room.wait(lock, [&] { return stop || next >= n || next < taken + window; });
        if (stop || next >= n) return;
        i = next++;
      }
      std::optional<Result> out;
      std::exception_ptr error;
      try {
        out.emplace(encode(i));
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(m);
        if (error) {
          failed[i] = error;
        } else {
          done[i] = std::move(out);
        }
      }
      ready.notify_all();
    }
  };
  std::vector<std::thread> threads;
  struct Joiner {
    std::vector<std::thread>& threads;
    std::mutex& m;
    bool& stop;
    std::condition_variable& room;
    ~Joiner() {
      {
        std::lock_guard lock(m);
        stop = true;
      }
      room.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } joiner{threads, m, stop, room};
  try {
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads (or none: below) do the same work.
  }
  if (threads.empty()) {
    for (std::size_t i = 0; i < n; ++i) take(i, encode(i));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<Result> result;
    {
      std::unique_lock lock(m);
      ready.wait(lock, [&] { return done[i].has_value() || failed[i]; });
      if (failed[i]) std::rethrow_exception(failed[i]);
      result = std::move(done[i]);
      done[i].reset();
      taken = i + 1;
    }
    room.notify_all();
    take(i, std::move(*result));
  }
}

}  // namespace cindral::projection
