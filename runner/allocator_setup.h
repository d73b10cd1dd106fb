// The allocator's heap on transparent huge pages, for the program and the
// developer tools. A kernel run builds millions of small blocks (lots,
// snapshots, ids); faulting them in 4 KB at a time costs more than the work
// on them. glibc marks its heaps for huge pages only when told so by a
// tunable, which it reads at start: the process restarts itself once with
// it set (an explicit setting of the user's is kept). A larger top pad was
// faster still but raised the peak of the largest ledgers by about 100 MB.
// The heap is also kept to two arenas: the worker threads that come and go
// around a run otherwise each take an arena of their own, whose freed pages
// the next run on another thread cannot reuse (a 50,000-activity ledger
// peaked about 300 MB higher and its refold faulted its pages in again).
// One arena was slower still for the largest ledgers' peak.
// Freed memory is kept for reuse: blocks of up to 32 MB come from the heap
// and up to 1 GiB free at its top stays there (glibc's own thresholds only
// reach these after the first large frees, and trim in between): a run lets
// its inputs and stages go in bulk, and the next stage, the write or the
// next run would otherwise fault the same amount in fresh. Places that mean
// to give memory back call malloc_trim. The 200,000-activity full run
// peaked about 10 MB higher with it (780 to 790 MB).
// Shown by bench_projection BM_FullRunAndPersist (its tool restarts the same way).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>

#include <cstdlib>
#endif

namespace cindral::runner {

inline constexpr std::string_view kHugePageTunable = "glibc.malloc.hugetlb";
inline constexpr std::string_view kArenaTunable = "glibc.malloc.arena_max";
inline constexpr std::string_view kTrimTunable = "glibc.malloc.trim_threshold";
inline constexpr std::string_view kMmapTunable = "glibc.malloc.mmap_threshold";

// The tunables text to restart with, or none when nothing is to change.
inline std::optional<std::string> allocatorTunables(const char* current) {
  const std::string_view text = current ? std::string_view(current) : std::string_view();
  std::string out(text);
  bool changed = false;
  auto add = [&](std::string_view name, std::string_view value) {
    if (text.find(name) != std::string_view::npos) return;
    if (!out.empty()) out.push_back(':');
    out.append(name).append("=").append(value);
    changed = true;
  };
  add(kHugePageTunable, "1");
  add(kArenaTunable, "2");
  add(kTrimTunable, "1073741824");
  add(kMmapTunable, "33554432");
  if (!changed) return std::nullopt;
  return out;
}

// First thing in main: may restart the process.
inline void configureAllocator(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  const std::optional<std::string> tunables = allocatorTunables(std::getenv("GLIBC_TUNABLES"));
  if (tunables && argv != nullptr && argv[0] != nullptr && setenv("GLIBC_TUNABLES", tunables->c_str(), 1) == 0) {
    // On failure the process goes on without; the variable, left set, keeps
    // children from trying again.
    execv("/proc/self/exe", argv);
  }
#else
  (void)argv;
#endif
}

}  // namespace cindral::runner
