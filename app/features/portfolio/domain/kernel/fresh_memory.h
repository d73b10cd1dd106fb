#pragma once
// Large buffers the kernel and its readers fill once from start to end
// (quotes, events, valuations). Faulting their fresh pages in one 4 KB page
// at a time costs more than filling them on a virtual machine; asking for
// huge pages and populating them up front takes a fraction of that.
// Shown by bench_kernel BM_NormalizeKernelFacts and bench_valuation BM_ValuePortfolio.

#include <cstddef>
#include <vector>

namespace cindral::kernel {

// Populates the pages of [data, data + bytes) for writing, as huge pages
// where the system allows. A hint only: contents are left as they are and
// small ranges or refusals change nothing.
void prepareFreshMemory(void* data, std::size_t bytes) noexcept;

// v.reserve(n), with the new capacity prepared as above.
template <class T>
void reserveFresh(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  prepareFreshMemory(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace cindral::kernel
