#pragma once
// Hash of an id text, eight bytes at a time: the kernel looks up long ids
// (UUIDs) for every activity.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace cindral::kernel {

inline std::uint64_t hashIdText(std::string_view s) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

}  // namespace cindral::kernel
