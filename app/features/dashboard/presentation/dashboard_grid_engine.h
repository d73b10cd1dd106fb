#pragma once
// The dashboard grid's layout engine, free of any UI toolkit: items on a
// fixed number of square slots per row, growing downwards without end.
//
// Collisions resolve by pushing: the item that was moved, resized or updated
// keeps its place and every item it overlaps goes down until it is free,
// which may push further items in turn. Nothing ever floats up into a gap
// (no compaction), so a user's arrangement only changes where they changed it.
//
// Every change the engine makes, an import included, ends with one call of
// the layout-changed callback carrying the whole item list in its order.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindral::dashboard {

struct DashboardGridItem {
  std::string id;
  int x = 0;
  int y = 0;
  int w = 1;
  int h = 1;
  int minW = 1;
  int minH = 1;
  bool resizable = true;

  bool overlaps(const DashboardGridItem& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
  friend bool operator==(const DashboardGridItem&, const DashboardGridItem&) = default;
};

class DashboardGridEngine {
 public:
  // Asked before every resize and before a colliding item is shrunk; false
  // leaves the item as it was.
  using SizePolicy = std::function<bool(const DashboardGridItem& item, int w, int h)>;
  using LayoutChanged = std::function<void(const std::vector<DashboardGridItem>& items)>;

  DashboardGridEngine(std::vector<DashboardGridItem> items, int slotCount, LayoutChanged onChanged = {});

  const std::vector<DashboardGridItem>& items() const { return items_; }
  const DashboardGridItem* find(const std::string& id) const;
  int slotCount() const { return slots_; }
  // One past the lowest occupied row; 0 when empty.
  int rowCount() const;
  bool isFree(int x, int y) const;

  void setSizePolicy(SizePolicy policy) { policy_ = std::move(policy); }
  void setLayoutChanged(LayoutChanged onChanged) { onChanged_ = std::move(onChanged); }
  bool editing() const { return editing_; }
  void setEditing(bool on) { editing_ = on; }

  // Items wider than the new count are shrunk to it when the policy allows;
  // every item is then kept inside the row and collisions resolved.
  void setSlotCount(int columns);
  // Replaces every item; overlaps among the new items are resolved in
  // reading order (top to bottom, then left to right).
  void importItems(std::vector<DashboardGridItem> items);
  // The item of `id` replaced by what `change` makes of it (its id kept).
  // False when there is no such item or the policy refused the new size.
  bool updateItem(const std::string& id, const std::function<DashboardGridItem(DashboardGridItem)>& change);
  // A drag's drop: the item's new top-left slot, kept inside the row.
  bool moveItem(const std::string& id, int x, int y);
  // A resize handle's release; refused for items that are not resizable,
  // below their minimum or beyond the row, and by the policy.
  bool resizeItem(const std::string& id, int w, int h);
  // Whether resizeItem would accept the size (the handle's live preview).
  bool canResize(const std::string& id, int w, int h) const;
  // The size a keyboard or screen reader steps to: the next accepted size
  // by area (then width), after the largest the smallest again. Nothing
  // when no other size is accepted.
  std::optional<std::pair<int, int>> nextSize(const std::string& id) const;

 private:
  std::optional<std::size_t> indexOf(const std::string& id) const;
  void clampIntoRow(DashboardGridItem& item) const;
  bool allowed(const DashboardGridItem& item, int w, int h) const;
  // Pushes items down until none overlaps; `fixed` (an index) stays put.
  void resolve(std::optional<std::size_t> fixed);
  void report();

  std::vector<DashboardGridItem> items_;
  int slots_;
  bool editing_ = false;
  SizePolicy policy_;
  LayoutChanged onChanged_;
};

}  // namespace cindral::dashboard
