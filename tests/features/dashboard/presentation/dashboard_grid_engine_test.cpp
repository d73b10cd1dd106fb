/*
 * Exercises DashboardGridEngine on its own, with rows of 4 and 18 columns and items given as
 * rectangles in cells. An operation changes one item, and whatever it then overlaps moves down;
 * gaps are left open. Small hand-made layouts pin exact results for moving, resizing, importing
 * and stepping through sizes, while a long random run checks only the rules that must hold after
 * each operation. Most tests judge a layout through two helpers: noOverlaps decides whether it is
 * legal, and positions reduces it to plain rectangles in list order.
 */
#include <gtest/gtest.h>

#include <random>

#include "features/dashboard/presentation/dashboard_grid_engine.h"

namespace cindral::dashboard {
namespace {

using Items = std::vector<DashboardGridItem>;

DashboardGridItem gridItem(std::string id, int x, int y, int w, int h, bool resizable = true) {
  return DashboardGridItem{.id = std::move(id), .x = x, .y = y, .w = w, .h = h, .resizable = resizable};
}

::testing::AssertionResult noOverlaps(const Items& items, int columns) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& a = items[i];
    // An item wider than the row is excused from the right edge, because a policy may refuse to
    // shrink it. With 4 columns, a width of 6 passes at x = 0, while a width of 2 at x = 3 fails.
    if (a.x < 0 || a.y < 0 || (a.w <= columns && a.x + a.w > columns)) {
      return ::testing::AssertionFailure() << a.id << " lies outside the row";
    }
    // Starting after i visits each pair once and keeps an item from being compared with itself.
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (a.overlaps(items[j])) return ::testing::AssertionFailure() << a.id << " overlaps " << items[j].id;
    }
  }
  return ::testing::AssertionSuccess();
}

struct Pos {
  int x, y, w, h;
  friend bool operator==(const Pos&, const Pos&) = default;
};
std::vector<Pos> positions(const Items& items) {
  std::vector<Pos> out;
  for (const auto& i : items) out.push_back({i.x, i.y, i.w, i.h});
  return out;
}

TEST(DashboardGridEngineTest, PushesOverlappedItemsDownAndNeverCompacts) {
  struct Case {
    const char* name;
    Items start;
    std::function<bool(DashboardGridEngine&)> op;
    std::vector<Pos> expected;
  };
  // Rectangles read x, y, w, h, and op returns whether the engine answered as intended, so
  // refusals are negated. In the cascade, "a" grows to three rows and covers row 2, "b" moves from
  // 2 to 3 and now ends at row 5, so "c" moves from 4 to 5. In the drop past the end, x = 3 with
  // width 2 would need five columns, so x becomes 2, and the negative row becomes 0.
  const std::vector<Case> cases = {
      {"growing item pushes the one below",
       {gridItem("a", 0, 0, 4, 2), gridItem("b", 0, 2, 2, 2)},
       [](auto& g) { return g.resizeItem("a", 4, 4); },
       {{0, 0, 4, 4}, {0, 4, 2, 2}}},
      {"push cascades through a column",
       {gridItem("a", 0, 0, 2, 2), gridItem("b", 0, 2, 2, 2), gridItem("c", 0, 4, 2, 2)},
       [](auto& g) { return g.resizeItem("a", 2, 3); },
       {{0, 0, 2, 3}, {0, 3, 2, 2}, {0, 5, 2, 2}}},
      {"shrinking leaves a gap below",
       {gridItem("a", 0, 0, 4, 4), gridItem("b", 0, 4, 4, 2)},
       [](auto& g) { return g.resizeItem("a", 4, 2); },
       {{0, 0, 4, 2}, {0, 4, 4, 2}}},
      {"dragging onto an item pushes it under the dragged one",
       {gridItem("a", 0, 0, 2, 2), gridItem("b", 2, 0, 2, 2)},
       [](auto& g) { return g.moveItem("a", 2, 0); },
       {{2, 0, 2, 2}, {2, 2, 2, 2}}},
      {"dragging away leaves the others where they are",
       {gridItem("a", 0, 0, 2, 2), gridItem("b", 0, 2, 2, 2)},
       [](auto& g) { return g.moveItem("a", 0, 6); },
       {{0, 6, 2, 2}, {0, 2, 2, 2}}},
      {"a drop past the row's end is kept inside it",
       {gridItem("a", 0, 0, 2, 2)},
       [](auto& g) { return g.moveItem("a", 3, -2); },
       {{2, 0, 2, 2}}},
      {"a resize beyond the row is refused",
       {gridItem("a", 2, 0, 2, 2)},
       [](auto& g) { return !g.resizeItem("a", 4, 2); },
       {{2, 0, 2, 2}}},
      {"an item that is not resizable keeps its size",
       {gridItem("a", 0, 0, 2, 2, false)},
       [](auto& g) { return !g.resizeItem("a", 4, 4); },
       {{0, 0, 2, 2}}},
      {"an update by id resolves around the updated item",
       {gridItem("a", 0, 0, 4, 2), gridItem("b", 0, 2, 4, 2)},
       [](auto& g) {
         // The updated item keeps the place it asked for: "b" takes rows 1 and 2, so "a" gives way
         // and lands on row 3 although it started higher.
         return g.updateItem("b", [](DashboardGridItem i) {
           i.y = 1;
           return i;
         });
       },
       {{0, 3, 4, 2}, {0, 1, 4, 2}}},
      {"an unknown id changes nothing",
       {gridItem("a", 0, 0, 2, 2)},
       [](auto& g) { return !g.moveItem("zz", 1, 1) && !g.resizeItem("zz", 1, 1); },
       {{0, 0, 2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardGridEngine grid(c.start, 4);
    EXPECT_TRUE(c.op(grid));
    EXPECT_EQ(positions(grid.items()), c.expected);
    EXPECT_TRUE(noOverlaps(grid.items(), 4));
  }
}

TEST(DashboardGridEngineTest, AsksThePolicyBeforeEveryResize) {
  DashboardGridEngine grid({gridItem("a", 0, 0, 4, 2), gridItem("b", 0, 2, 2, 2)}, 4);
  std::vector<Pos> asked;
  // The policy receives the item as it is before the change, plus the wanted size. Logging both
  // shows when it was asked and about what.
  grid.setSizePolicy([&](const DashboardGridItem& item, int w, int h) {
    asked.push_back({item.w, item.h, w, h});
    return (w == 4 && h == 2) || (w == 4 && h == 4);
  });
  int reports = 0;
  grid.setLayoutChanged([&](const Items&) { ++reports; });

  EXPECT_FALSE(grid.resizeItem("a", 3, 2));
  EXPECT_EQ(positions(grid.items())[0], (Pos{0, 0, 4, 2}));
  EXPECT_EQ(reports, 0);
  // Changing the width through updateItem must pass the same policy as resizeItem, or an edit
  // could bring in a refused size.
  EXPECT_FALSE(grid.updateItem("a", [](DashboardGridItem i) {
    i.w = 2;
    return i;
  }));
  EXPECT_TRUE(grid.resizeItem("a", 4, 4));
  EXPECT_EQ(positions(grid.items())[1], (Pos{0, 4, 2, 2}));
  // Growing "a" also moved "b" from row 2 to row 4, yet listeners hear of it once, after the whole
  // change.
  EXPECT_EQ(reports, 1);
  // The first two requests were refused, so the item is still 4 x 2 each time the policy is asked.
  EXPECT_EQ(asked, (std::vector<Pos>{{4, 2, 3, 2}, {4, 2, 2, 2}, {4, 2, 4, 4}}));

  // A narrower row shrinks a wide item only when the policy accepts.
  DashboardGridEngine wide({gridItem("w", 0, 0, 6, 3), gridItem("n", 0, 3, 3, 3)}, 18);
  wide.setSizePolicy([](const DashboardGridItem&, int, int) { return false; });
  // The refused shrink leaves the width at 6, wider than the row, so the item is set at column 0.
  wide.setSlotCount(4);
  EXPECT_EQ(wide.items()[0].w, 6);
  EXPECT_EQ(wide.items()[0].x, 0);
  EXPECT_EQ(wide.items()[1].x, 0);
  EXPECT_TRUE(noOverlaps(wide.items(), 4));
  // An empty policy accepts any size. Setting the same slot count again still refits the items,
  // and the width now drops from 6 to 4.
  wide.setSizePolicy({});
  wide.setSlotCount(4);
  EXPECT_EQ(wide.items()[0].w, 4);
}

// The step a screen reader's Press takes: through the accepted sizes by
// area, back to the smallest after the largest; nothing when there is no
// other size.
TEST(DashboardGridEngineTest, StepsThroughTheAcceptedSizes) {
  DashboardGridEngine grid({gridItem("a", 0, 0, 2, 2), gridItem("b", 0, 2, 2, 2), gridItem("fixed", 2, 2, 2, 2, false)},
                           4);
  // The accepted areas are 4, 8 and 16, so from 2 x 2 the steps lead to 4 x 2, then 4 x 4, then
  // back to 2 x 2.
  grid.setSizePolicy([](const DashboardGridItem&, int w, int h) {
    return (w == 2 && h == 2) || (w == 4 && h == 2) || (w == 4 && h == 4);
  });
  std::vector<std::pair<int, int>> steps;
  for (int i = 0; i < 3; ++i) {
    const auto next = grid.nextSize("a");
    ASSERT_TRUE(next);
    steps.push_back(*next);
    // nextSize only proposes a size; the resize must be applied or the following call would
    // propose the same one.
    ASSERT_TRUE(grid.resizeItem("a", next->first, next->second));
  }
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{4, 2}, {4, 4}, {2, 2}}));
  EXPECT_TRUE(noOverlaps(grid.items(), 4));

  EXPECT_FALSE(grid.nextSize("fixed"));
  EXPECT_FALSE(grid.nextSize("missing"));
  // Only the current size is accepted now, so there is nothing to step to.
  grid.setSizePolicy([](const DashboardGridItem& item, int w, int h) { return w == item.w && h == item.h; });
  EXPECT_FALSE(grid.nextSize("a"));
}

TEST(DashboardGridEngineTest, ImportResolvesOverlapsAndReportsTheWholeList) {
  DashboardGridEngine grid({}, 4);
  std::vector<Items> reports;
  grid.setLayoutChanged([&](const Items& items) { reports.push_back(items); });
  grid.importItems({gridItem("b", 0, 1, 4, 2), gridItem("a", 0, 0, 4, 2), gridItem("c", 2, 9, 2, 2)});
  ASSERT_EQ(reports.size(), 1u);
  // Reading order decides: "a" sits higher, so "b" goes under it; "c"
  // keeps its far-away row (no compaction). The list keeps its order.
  EXPECT_EQ(positions(reports[0]), (std::vector<Pos>{{0, 2, 4, 2}, {0, 0, 4, 2}, {2, 9, 2, 2}}));
  EXPECT_EQ(reports[0][0].id, "b");
  // The count reaches to the bottom of the lowest item, empty rows included: "c" starts at row 9
  // and is 2 high, giving 11.
  EXPECT_EQ(grid.rowCount(), 11);
  EXPECT_FALSE(grid.isFree(0, 0));
  EXPECT_TRUE(grid.isFree(0, 5));
  // Column 4 is beyond the last column, 3, and so is not free although no item lies there.
  EXPECT_FALSE(grid.isFree(4, 5));
}

TEST(DashboardGridEngineTest, RandomOperationsNeverLeaveOverlaps) {
  // The fixed seed makes a failing step repeatable with the same standard library; the
  // distribution's algorithm may differ in another one.
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int columns : {4, 18}) {
    DashboardGridEngine grid({}, columns);
    // Refuses widths of 0 and 5, so the run also meets refusals and not just accepted sizes.
    grid.setSizePolicy([&](const DashboardGridItem&, int w, int) { return w % 5 != 0; });
    Items seed;
    for (int i = 0; i < 12; ++i) {
      // The ranges are inclusive and x ignores the width, so seeds may overlap or stick out of the
      // row; the import has to sort that out. Every fourth item, from i0 on, is not resizable.
      seed.push_back(gridItem("i" + std::to_string(i), pick(0, columns), pick(0, 10), pick(1, 6), pick(1, 6), i % 4 != 0));
    }
    grid.importItems(seed);
    ASSERT_TRUE(noOverlaps(grid.items(), columns));
    for (int step = 0; step < 400; ++step) {
      // Twelve items are seeded as i0 to i11, so i12 is an unknown id and must leave the grid
      // intact.
      const std::string id = "i" + std::to_string(pick(0, 12));
      // Copied before the operation, since the row check below needs the old places.
      const Items before = grid.items();
      switch (pick(0, 4)) {
        case 0:
          grid.moveItem(id, pick(-2, columns + 2), pick(-2, 20));
          break;
        case 1:
          grid.resizeItem(id, pick(0, 7), pick(0, 7));
          break;
        case 2:
          grid.updateItem(id, [&](DashboardGridItem i) {
            i.x = pick(0, columns);
            i.h = pick(1, 4);
            return i;
          });
          break;
        case 3:
          grid.setSlotCount(pick(0, 1) ? 4 : 18);
          // Keeps the later random columns in step with the new row width; the list being looped
          // over is not affected.
          columns = grid.slotCount();
          break;
        default:
          // Importing the layout the grid already has must not lift items or create overlaps.
          grid.importItems(before);
          break;
      }
      ASSERT_TRUE(noOverlaps(grid.items(), grid.slotCount())) << "step " << step;
      // Nothing floats up: every item but the one acted on stays at or below its row.
      for (const auto& b : before) {
        const auto* now = grid.find(b.id);
        ASSERT_NE(now, nullptr);
        // The item acted on may move up, so it is exempt. The others may only be pushed down, also
        // when the row width changes or the list is imported again.
        if (b.id != id) EXPECT_GE(now->y, b.y) << b.id << " at step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace cindral::dashboard
