/*
 * Linux is advised to back the whole pages inside a buffer with huge pages and to fault them in at
 * once; elsewhere the call does nothing.
 */
#include "features/portfolio/domain/kernel/fresh_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace cindral::kernel {

void prepareFreshMemory(void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  // Below this, faulting page by page is cheap enough.
  constexpr std::size_t kSmallest = std::size_t(1) << 20;
  if (!data || bytes < kSmallest) return;
  static const std::uintptr_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t(4096);
  }();
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end rounds down, so the advice covers only pages wholly inside the buffer:
  // with 4096-byte pages, address 5000 becomes 8192. The masks need a power-of-two page size.
  const std::uintptr_t begin = (at + page - 1) & ~(page - 1);
  const std::uintptr_t end = (at + bytes) & ~(page - 1);
  if (end <= begin) return;
  void* start = reinterpret_cast<void*>(begin);
  // Huge pages are requested before populating, because pages already faulted in would be small
  // ones.
  const std::size_t length = end - begin;
#if defined(MADV_HUGEPAGE)
  (void)madvise(start, length, MADV_HUGEPAGE);
#endif
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it
#endif
  (void)madvise(start, length, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace cindral::kernel
