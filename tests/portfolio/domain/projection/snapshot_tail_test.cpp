// The tail of a payload found from where its objects start, as reading the
// whole text finds it.

#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/projection_fixtures.h"
#include "portfolio/domain/projection/snapshot_payload.h"

namespace cindral::projection {
namespace {

using kernel::AccountTotals;
using kernel::DailyAccountSnapshot;
using kernel::KernelDate;
using kernel::PositionSnapshot;
using kernel::testing::D;
using kernel::testing::day;

PositionSnapshot position(const char* id, const std::string& quantity) {
  PositionSnapshot p;
  p.assetId = id;
  p.currency = "USD";
  p.quantity = D(quantity);
  p.costBasis = D("10");
  p.bookCostAccount = D("10");
  p.bookCostBase = D("10");
  return p;
}

// Days every `step` days over `span` days, positions opening and closing,
// runs of unchanged days that the payload compacts.
std::vector<DailyAccountSnapshot> history(int span, int step) {
  std::vector<DailyAccountSnapshot> days;
  const KernelDate first = day(2020, 2, 28);
  for (int i = 0; i <= span; i += step) {
    std::vector<PositionSnapshot> positions = {position("X", i < span / 2 ? "1" : "2")};
    if (i >= span / 5 && i < span - span / 5) positions.push_back(position("Y", std::to_string(i / 90)));
    days.push_back(DailyAccountSnapshot::make(first.plusDays(i), {{"USD", D(std::to_string(i / 30))}}, {},
                                              std::move(positions), AccountTotals{}));
  }
  return days;
}

TEST(SnapshotTail, FromTheObjectsAsFromTheText) {
  const std::vector<std::vector<DailyAccountSnapshot>> cases = {
      {}, history(0, 1), history(200, 1), history(366, 1), history(367, 1), history(1500, 1), history(1500, 7),
      history(3000, 3)};
  for (const auto& days : cases) {
    SCOPED_TRACE(days.size());
    const SnapshotPayload payload = snapshotPayload(days);
    EXPECT_EQ(payload.text, snapshotPayloadText(days));
    for (int window : {0, 30, kSnapshotTailDays, 5000}) {
      const auto fromText = snapshotPayloadTail(payload.text, window);
      const auto fromObjects = snapshotPayloadTail(payload, window);
      ASSERT_TRUE(fromText && fromObjects) << window;
      EXPECT_EQ(fromObjects->text, fromText->text) << window;
      EXPECT_EQ(fromObjects->from, fromText->from) << window;
    }
  }
  // A window of the last day alone: that day written whole, and it reads back
  // as the payload does from that day.
  const std::vector<DailyAccountSnapshot> days = history(800, 1);
  const std::string text = snapshotPayloadText(days);
  const auto last = snapshotPayloadTail(text, 0);
  ASSERT_TRUE(last && last->from);
  EXPECT_EQ(*last->from, days.back().date());
  EXPECT_EQ(decodeSnapshotPayloadTextFrom(last->text, days.back().date()),
            decodeSnapshotPayloadTextFrom(text, days.back().date()));
  // Places that do not fit the text: read from the text instead.
  SnapshotPayload wrong = snapshotPayload(history(1500, 1));
  for (auto& [at, date] : wrong.objects) ++at;
  EXPECT_EQ(snapshotPayloadTail(wrong)->text, snapshotPayloadTail(wrong.text)->text);
}

}  // namespace
}  // namespace cindral::projection
