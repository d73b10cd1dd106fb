// The allocator's heap on transparent huge pages, for the program and the
// developer tools. A kernel run builds millions of small blocks (lots,
// snapshots, ids); faulting them in 4 KB at a time costs more than the work
// on them. glibc marks its heaps for huge pages only when told so by a
// tunable, which it reads at start: the process restarts itself once with
// it set (an explicit setting of the user's is kept). A larger top pad or
// mmap threshold was faster still but raised the peak of the largest
// ledgers by about 100 MB.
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

// The tunables text to restart with, or none when nothing is to change.
inline std::optional<std::string> tunablesWithHugePages(const char* current) {
  const std::string_view text = current ? std::string_view(current) : std::string_view();
  if (text.find(kHugePageTunable) != std::string_view::npos) return std::nullopt;
  std::string out(text);
  if (!out.empty()) out.push_back(':');
  out.append(kHugePageTunable).append("=1");
  return out;
}

// First thing in main: may restart the process.
inline void configureAllocator(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  const std::optional<std::string> tunables = tunablesWithHugePages(std::getenv("GLIBC_TUNABLES"));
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
