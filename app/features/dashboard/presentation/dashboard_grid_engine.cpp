/*
 * Keeps a list of grid rectangles free of overlaps. A layout change runs through the same stages:
 * write the new values, make sure they fit the row, let resolve push colliding items down, then
 * report the list. Only y values change in a push; the order of items_ stays as given, so an index
 * found by indexOf remains valid through resolve. Size changes may also have to pass the policy,
 * which is asked before anything is written.
 */
#include "features/dashboard/presentation/dashboard_grid_engine.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace cindral::dashboard {

DashboardGridEngine::DashboardGridEngine(std::vector<DashboardGridItem> items, int slotCount, LayoutChanged onChanged)
    : items_(std::move(items)), slots_(std::max(1, slotCount)), onChanged_(std::move(onChanged)) {
  for (auto& item : items_) clampIntoRow(item);
  resolve(std::nullopt);
}

const DashboardGridItem* DashboardGridEngine::find(const std::string& id) const {
  const auto i = indexOf(id);
  // Points into items_, so importItems, which replaces the list, leaves it dangling.
  return i ? &items_[*i] : nullptr;
}

std::optional<std::size_t> DashboardGridEngine::indexOf(const std::string& id) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // With duplicate ids the first one in the list wins.
    if (items_[i].id == id) return i;
  }
  return std::nullopt;
}

int DashboardGridEngine::rowCount() const {
  int rows = 0;
  for (const auto& item : items_) rows = std::max(rows, item.y + item.h);
  return rows;
}

bool DashboardGridEngine::isFree(int x, int y) const {
  const DashboardGridItem probe{.x = x, .y = y, .w = 1, .h = 1};
  // There is no lower limit for y: slots below the last used row are free because the grid grows
  // downwards.
  return x >= 0 && x < slots_ && y >= 0 &&
         std::none_of(items_.begin(), items_.end(), [&](const auto& item) { return item.overlaps(probe); });
}

void DashboardGridEngine::clampIntoRow(DashboardGridItem& item) const {
  item.w = std::max(1, item.w);
  item.h = std::max(1, item.h);
  // With 4 slots an item 2 wide dropped at x 3 lands at x 2. One 6 wide goes to x 0 and keeps its
  // width; the inner max keeps the clamp bounds in order for it.
  item.x = std::clamp(item.x, 0, std::max(0, slots_ - item.w));
  item.y = std::max(0, item.y);
}

bool DashboardGridEngine::allowed(const DashboardGridItem& item, int w, int h) const {
  return !policy_ || policy_(item, w, h);
}

// Places items one by one, the fixed one first and the rest in reading order, each checked only
// against those already placed. If B (2x1) is dropped at y 1 onto A (2x2 at y 0), B stays and A
// goes to y 2; row 0 is left empty.
void DashboardGridEngine::resolve(std::optional<std::size_t> fixed) {
  std::vector<std::size_t> order(items_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (fixed && (a == *fixed || b == *fixed)) return a == *fixed && b != *fixed;
    const auto& l = items_[a];
    const auto& r = items_[b];
    return l.y != r.y ? l.y < r.y : l.x < r.x;
  });
  std::vector<std::size_t> placed;
  placed.reserve(items_.size());
  for (std::size_t i : order) {
    DashboardGridItem& item = items_[i];
    // Each pass moves the item strictly down, so this ends.
    for (bool moved = true; moved;) {
      // Scanned again after a move, because stepping below one placed item can land on another
      // that this scan had already passed.
      moved = false;
      for (std::size_t p : placed) {
        if (item.overlaps(items_[p])) {
          item.y = items_[p].y + items_[p].h;
          moved = true;
        }
      }
    }
    placed.push_back(i);
  }
}

void DashboardGridEngine::report() {
  // The callback gets items_ itself by reference, so a receiver that wants to keep the list must
  // copy it.
  if (onChanged_) onChanged_(items_);
}

void DashboardGridEngine::setSlotCount(int columns) {
  slots_ = std::max(1, columns);
  for (auto& item : items_) {
    // Shrinking precedes clamping because the x limit depends on the width. Going from 6 slots to
    // 4, a full-width item becomes 4 wide; returning to 6 does not widen it again.
    if (item.w > slots_ && item.resizable && allowed(item, slots_, item.h)) item.w = slots_;
    clampIntoRow(item);
  }
  resolve(std::nullopt);
  report();
}

void DashboardGridEngine::importItems(std::vector<DashboardGridItem> items) {
  items_ = std::move(items);
  for (auto& item : items_) clampIntoRow(item);
  resolve(std::nullopt);
  report();
}

bool DashboardGridEngine::updateItem(const std::string& id,
                                     const std::function<DashboardGridItem(DashboardGridItem)>& change) {
  const auto i = indexOf(id);
  if (!i) return false;
  DashboardGridItem next = change(items_[*i]);
  // The id is put back in case `change` altered it, so later lookups still find the item.
  next.id = id;
  const DashboardGridItem& current = items_[*i];
  // The policy is asked only when the size differs, so a change of position alone cannot be
  // refused.
  if ((next.w != current.w || next.h != current.h) && !allowed(current, next.w, next.h)) return false;
  clampIntoRow(next);
  items_[*i] = std::move(next);
  resolve(*i);
  report();
  return true;
}

bool DashboardGridEngine::moveItem(const std::string& id, int x, int y) {
  const auto i = indexOf(id);
  if (!i) return false;
  DashboardGridItem& item = items_[*i];
  item.x = x;
  item.y = y;
  clampIntoRow(item);
  resolve(*i);
  report();
  return true;
}

bool DashboardGridEngine::canResize(const std::string& id, int w, int h) const {
  const auto i = indexOf(id);
  if (!i) return false;
  const DashboardGridItem& item = items_[*i];
  // x stays where it is, so an item grows only to the right and down. Neighbours do not count as
  // obstacles, since resolve pushes them away.
  if (!item.resizable || w < item.minW || h < item.minH || w < 1 || h < 1 || item.x + w > slots_) return false;
  if (w == item.w && h == item.h) return false;
  return allowed(item, w, h);
}

std::optional<std::pair<int, int>> DashboardGridEngine::nextSize(const std::string& id) const {
  const auto i = indexOf(id);
  if (!i) return std::nullopt;
  const DashboardGridItem& item = items_[*i];
  // Heights have no natural end; twice the row is beyond any widget's size.
  const int maxH = std::max(item.h, 2 * slots_);
  // Orders sizes by area, then width. With 3 slots and every size accepted, an item 2 wide and 1
  // high at x 0 steps to 1x3, then to 3x1; after 3x6, the largest tried, it returns to 1x1.
  const auto key = [](int w, int h) { return std::tuple(w * h, w, h); };
  const auto current = key(item.w, item.h);
  std::optional<std::pair<int, int>> smallest, next;
  for (int w = std::max(1, item.minW); item.x + w <= slots_; ++w) {
    for (int h = std::max(1, item.minH); h <= maxH; ++h) {
      // The current size is rejected here as well, so an item with no other choice leaves both
      // results empty.
      if (!canResize(id, w, h)) continue;
      const auto k = key(w, h);
      if (!smallest || k < key(smallest->first, smallest->second)) smallest = std::pair(w, h);
      if (k > current && (!next || k < key(next->first, next->second))) next = std::pair(w, h);
    }
  }
  return next ? next : smallest;
}

bool DashboardGridEngine::resizeItem(const std::string& id, int w, int h) {
  if (!canResize(id, w, h)) return false;
  // canResize has already ruled out an unknown id and a width beyond the row, so the lookup
  // succeeds and no clamping is needed.
  DashboardGridItem& item = items_[*indexOf(id)];
  item.w = w;
  item.h = h;
  resolve(indexOf(id));
  report();
  return true;
}

}  // namespace cindral::dashboard
