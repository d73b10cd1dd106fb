#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/fresh_memory.h"

namespace cindral::kernel {
namespace {

// Preparing memory is a hint: what a buffer already holds stays, whether
// the range is large, unaligned, small or partly filled.
TEST(FreshMemory, KeepsContentsAndCapacity) {
  std::vector<std::uint32_t> filled(3'000'000);
  std::iota(filled.begin(), filled.end(), 7u);
  prepareFreshMemory(reinterpret_cast<char*>(filled.data()) + 3, filled.size() * sizeof(std::uint32_t) - 5);
  prepareFreshMemory(filled.data(), 100);
  prepareFreshMemory(nullptr, std::size_t(1) << 24);
  for (std::size_t i = 0; i < filled.size(); i += 997) ASSERT_EQ(filled[i], 7u + i) << i;
  EXPECT_EQ(filled.back(), 7u + filled.size() - 1);

  std::vector<std::uint64_t> growing(1000, 42);
  reserveFresh(growing, 4'000'000);
  EXPECT_GE(growing.capacity(), 4'000'000u);
  ASSERT_EQ(growing.size(), 1000u);
  EXPECT_EQ(growing.front(), 42u);
  EXPECT_EQ(growing.back(), 42u);
  growing.resize(4'000'000, 9);
  EXPECT_EQ(growing[3'999'999], 9u);
  EXPECT_EQ(growing[999], 42u);
}

}  // namespace
}  // namespace cindral::kernel
