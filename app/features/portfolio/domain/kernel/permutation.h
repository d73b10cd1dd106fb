#pragma once
// Reorders a list in place so that element i becomes the one that stood at
// order[i], cycle by cycle, so large elements are never held twice.
// `order` is consumed (left as the identity).

#include <cstddef>
#include <utility>
#include <vector>

namespace cindral::kernel {

template <class T>
void applyPermutationInPlace(std::vector<T>& list, std::vector<std::size_t>& order) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    T held = std::move(list[i]);
    std::size_t at = i;
    while (order[at] != i) {
      const std::size_t from = order[at];
      list[at] = std::move(list[from]);
      order[at] = at;
      at = from;
    }
    list[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace cindral::kernel
