/*
 * Checks the sync rings from the arithmetic up to the list model. Segments become percentage
 * slices, a side length becomes a geometry, and a clock value becomes a turn. On top of these,
 * builders map the state of the market, mail and events sources to segments, status, icon, badge
 * and tap. DataSyncWidgetViewModel holds four such rings as rows, resets when a source or the
 * palette really changes them, and emits requested when a tappable row is tapped. Expected
 * statuses are the English texts, so tests that read them use RingTest, which installs that
 * localisation first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/data_sync/presentation/cloud_events_ring.h"
#include "features/data_sync/presentation/data_sync_rings.h"
#include "features/data_sync/presentation/sync_ring.h"
#include "features/data_sync/presentation/data_sync_widget_view_model.h"

#include <QSignalSpy>
#include "features/quotes/application/quote_sync_controller.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/model_check.h"

namespace cindral::data_sync {
namespace {

const QColor kA(Qt::red), kB(Qt::blue), kC(Qt::green), kTrack(Qt::gray);

// Seven different shades, one for each palette entry, so a segment comparison also fails when a
// builder picks the wrong entry.
DataSyncPalette palette() {
  return {QColor(1, 1, 1), QColor(2, 2, 2), QColor(3, 3, 3), QColor(4, 4, 4),
          QColor(5, 5, 5), QColor(6, 6, 6), QColor(7, 7, 7)};
}

class RingTest : public ::testing::Test {
 protected:
  // The status builders take their texts as an argument, but the view model is given none, so the
  // English ones have to be installed globally before it is built.
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  const AppLocalizations& texts() { return AppLocalizations::of(); }
};

TEST(SyncRing, SlicesKeepPositiveSegmentsInOrder) {
  // The positive values sum to 4, so 3 becomes 75 percent and 1 becomes 25. The zero segment is
  // dropped, and kC, third in the input, gets number 1: slices are numbered after the filtering.
  const auto slices = syncRingSlices({{3, kA}, {0, kB}, {1, kC}}, kTrack);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0], (SyncRingSlice{0, 75, kA}));
  EXPECT_EQ(slices[1], (SyncRingSlice{1, 25, kC}));
  // A tiny share stays a tiny slice.
  const auto tiny = syncRingSlices({{1e-6, kA}, {1, kB}}, kTrack);
  ASSERT_EQ(tiny.size(), 2u);
  // The share is about 0.0001 percent. It must not be rounded to zero, since a positive segment
  // would then vanish from the ring.
  EXPECT_GT(tiny[0].value, 0);
}

TEST(SyncRing, NothingDrawableGivesTheTrack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty list, zeros, a negative value, NaN and infinity all end in the same single track
  // slice, so the caller has something to draw in each case.
  for (const auto& segments : std::vector<std::vector<SyncRingSegment>>{
           {}, {{0, kA}, {0, kB}}, {{-2, kA}}, {{nan, kA}}, {{std::numeric_limits<double>::infinity(), kA}}}) {
    const auto slices = syncRingSlices(segments, kTrack);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0], (SyncRingSlice{0, 1, kTrack}));
  }
  const auto mixed = syncRingSlices({{nan, kA}, {-1, kB}, {4, kC}}, kTrack);
  ASSERT_EQ(mixed.size(), 1u);
  // Bad values are left out of the total as well: 4 is the whole sum and becomes 100. Had NaN been
  // added in, the share would be NaN too.
  EXPECT_EQ(mixed[0], (SyncRingSlice{0, 100, kC}));
}

// The first argument is a fixed side, which wins over the offered width in the second; the third
// scales the icon. A side of 104 with 0.32 gives an icon of 33.28.
TEST(SyncRing, Geometry) {
  const auto page = syncRingGeometry(104.0, 500, 0.32);
  EXPECT_DOUBLE_EQ(page.side, 104);
  EXPECT_DOUBLE_EQ(page.iconSize, 33.28);
  EXPECT_DOUBLE_EQ(page.fontSize, 13);
  EXPECT_DOUBLE_EQ(page.inset, 13.52);
  EXPECT_DOUBLE_EQ(page.labelGap, 3.12);
  // With no fixed side and an infinite or NaN width there is nothing to measure against, so the
  // side falls back to 72.
  const auto unbounded = syncRingGeometry(std::nullopt, std::numeric_limits<double>::infinity(), 0.32);
  EXPECT_DOUBLE_EQ(unbounded.side, 72);
  EXPECT_DOUBLE_EQ(unbounded.iconSize, 23.04);
  EXPECT_DOUBLE_EQ(unbounded.fontSize, 10.08);
  EXPECT_DOUBLE_EQ(syncRingGeometry(std::nullopt, std::nan(""), 0.3).side, 72);
  const auto offered = syncRingGeometry(std::nullopt, 40, 0.3);
  EXPECT_DOUBLE_EQ(offered.side, 40);
  EXPECT_DOUBLE_EQ(offered.iconSize, 16);  // clamped up
  // The font follows the side within limits: 72 gives 10.08, which is 0.14 of it. The same share
  // of 40 would be 5.6 and is raised to 8, and that of 104 would be 14.56 but stays at 13.
  EXPECT_DOUBLE_EQ(offered.fontSize, 8);
  EXPECT_DOUBLE_EQ(syncRingGeometry(200.0, 0, 0.4).iconSize, 38);  // clamped down
}

// The status text under the icon keeps its corners inside the hole, from
// the smallest widget ring to the page's, at both icon factors.
TEST(SyncRing, TheStatusTextStaysInsideTheHole) {
  for (const double side : {40.0, 56.0, 72.0, 93.0, 104.0, 160.0}) {
    for (const double iconScale : {0.3, 0.32, 0.4}) {
      const auto g = syncRingGeometry(side, 0, iconScale);
      const double hole = kSyncRingHoleRatio * side;
      // Icon, gap and text line form one column centred in the ring, so half its height is the
      // distance from the centre to the bottom of the text.
      const double lowerEdge = (g.iconSize + g.labelGap + kSyncRingLabelLineHeight * g.fontSize) / 2;
      // The lower corners of the text lie farthest out. Their distance from the centre is the
      // hypotenuse of half the label width and the lower edge, and it may not exceed the hole's
      // radius.
      EXPECT_LE(std::hypot(g.labelWidth / 2, lowerEdge), hole) << side << " " << iconScale;
      EXPECT_LE(g.labelWidth, side - 2 * g.inset);
      EXPECT_GE(g.labelWidth, 0);
    }
  }
  // A ring of 93 (a narrow window's 2 x 2 grid) leaves the text more than
  // half its side, but less than the column the text once had.
  const auto g = syncRingGeometry(93.0, 0, 0.3);
  EXPECT_GT(g.labelWidth, 0.5 * 93);
  EXPECT_LT(g.labelWidth, 93 - 2 * g.inset - 10);
  // The map form has to carry the same numbers as the struct, here under the key "labelWidth".
  EXPECT_DOUBLE_EQ(syncRingGeometryMap(93, 0, 0.3).value("labelWidth").toDouble(), g.labelWidth);
}

// Zero and negative counts give an empty text, and counts from 100 up share one text, which bounds
// the badge's width. QString compares null and empty as equal, so either result passes.
TEST(SyncRing, BadgeText) {
  EXPECT_EQ(syncRingBadgeText(0), QString());
  EXPECT_EQ(syncRingBadgeText(-3), QString());
  EXPECT_EQ(syncRingBadgeText(7), "7");
  EXPECT_EQ(syncRingBadgeText(99), "99");
  EXPECT_EQ(syncRingBadgeText(100), "99+");
  EXPECT_EQ(syncRingBadgeText(150), "99+");
}

TEST(SyncRing, ColoursFollowTheTheme) {
  EXPECT_EQ(syncRingSuccessColor(true), QColor("#2E9E5B"));
  EXPECT_EQ(syncRingSuccessColor(false), QColor("#1E8449"));
  EXPECT_EQ(syncRingSkippedColor(true), QColor("#A5D6A7"));
  EXPECT_EQ(syncRingSkippedColor(false), QColor("#81C784"));
  EXPECT_NEAR(syncRingTrackColor(QColor(Qt::white)).alphaF(), 0.7, 0.01);
}

TEST(SyncRing, RotationTurnsWhileRunningAndResetsOnStop) {
  // Times are passed in as milliseconds, so the test needs no real clock. At 2375 the elapsed time
  // is 1375, or 1.25 turns, and the whole turn is cut off.
  SyncRingRotation rotation(true, 1000);
  EXPECT_DOUBLE_EQ(rotation.turn(1000), 0);
  EXPECT_DOUBLE_EQ(rotation.turn(1000 + 550), 0.5);
  EXPECT_DOUBLE_EQ(rotation.turn(1000 + 1100 + 275), 0.25);  // one full turn per 1100 ms
  rotation.setRunning(true, 5000);  // unchanged: the turn goes on
  EXPECT_DOUBLE_EQ(rotation.turn(1000 + 550), 0.5);
  rotation.setRunning(false, 1400);
  EXPECT_DOUBLE_EQ(rotation.turn(1700), 0);
  rotation.setRunning(true, 2000);  // starts again at twelve o'clock
  // The new start counts from 2000. Measured from the old start at 1000, the elapsed time would be
  // 1000 and the turn about 0.91.
  EXPECT_DOUBLE_EQ(rotation.turn(2000), 0);
  EXPECT_DOUBLE_EQ(rotation.turn(2275), 0.25);
}

TEST_F(RingTest, CloudEventsSegmentsAndStatus) {
  // One row gives a state and the three answers derived from it, so a change in precedence shows
  // up in segments, status and error flag together.
  struct Case {
    CloudEventsRingState state;
    std::vector<SyncRingSegment> segments;
    QString status;
    bool hasError;
  };
  // The segments come out in the order success, error, pending. Dead letters and conflicts are
  // added up, so 1 and 1 give {2, kA}; the bare error flag counts as 1 when both are zero. With no
  // counts at all a full success ring of 1 is drawn. In the last row the missing connection
  // decides the status over the running sync and the errors, yet the counts are still drawn.
  const Case cases[] = {
      {{true, false, 0, 0, 0, false, 0}, {{1, kC}}, "Synced", false},
      {{true, false, 0, 0, 0, false, 5}, {{5, kB}}, "Pending upload 5", false},
      {{true, false, 10, 2, 0, false, 0}, {{10, kC}, {2, kA}}, "Dead letters", true},
      {{true, false, 0, 0, 3, false, 0}, {{3, kA}}, "Conflicts", true},
      {{true, false, 4, 1, 1, false, 2}, {{4, kC}, {2, kA}, {2, kB}}, "Dead letters · Conflicts", true},
      {{true, false, 4, 0, 0, true, 2}, {{4, kC}, {1, kA}, {2, kB}}, "Issues found", true},
      {{true, false, 0, 0, 0, true, 0}, {{1, kA}}, "Issues found", true},
      {{true, true, 0, 0, 0, false, 3}, {{3, kB}}, "Syncing", false},
      {{false, true, 0, 4, 4, true, 9}, {{8, kA}, {9, kB}}, "Not connected", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.state.segments(kA, kB, kC), c.segments) << c.status.toStdString();
    EXPECT_EQ(c.state.status(texts()), c.status);
    EXPECT_EQ(c.state.hasError(), c.hasError) << c.status.toStdString();
  }
}

TEST_F(RingTest, MarketRingOnTheWidget) {
  const auto p = palette();
  const MarketRingOptions widget{false};
  // Never synced, nothing pending: the track, no status, tappable.
  auto ring = marketRing({}, widget, p, texts());
  EXPECT_EQ(ring.segments, (std::vector<SyncRingSegment>{{1, p.track}}));
  EXPECT_FALSE(ring.status);
  // With no status set, text() falls back to the ring's label.
  EXPECT_EQ(ring.text(), "Market");
  EXPECT_EQ(ring.tap, RingTap::syncMarket);
  // Three never-synced assets.
  ring = marketRing({nullptr, nullptr, 3}, widget, p, texts());
  // The segment's value is 1, not 3: a lone segment fills the ring whatever its size, and the
  // number goes into the status.
  EXPECT_EQ(ring.segments, (std::vector<SyncRingSegment>{{1, p.pendingQuotes}}));
  EXPECT_EQ(ring.status, "Pending 3");
  EXPECT_EQ(ring.highlight, p.pendingQuotes);
  // A sync of 40 with 10 done: the remainder in the track colour, no tap.
  quotes::QuoteSyncProgress progress;
  progress.phase = quotes::SyncPhase::syncing;
  progress.total = 40;
  progress.completed = 10;
  progress.succeeded = 8;
  progress.failed = 1;
  progress.skipped = 1;
  ring = marketRing({&progress, nullptr, 3}, widget, p, texts());
  EXPECT_EQ(ring.status, "10/40");
  // The outcomes 8, 1 and 1 make up the 10 completed, and 40 - 10 = 30 is left for the track
  // colour.
  EXPECT_EQ(ring.segments,
            (std::vector<SyncRingSegment>{{8, p.success}, {1, p.error}, {1, p.skipped}, {30, p.track}}));
  EXPECT_TRUE(ring.busy);
  EXPECT_EQ(ring.tap, RingTap::none);
  EXPECT_FALSE(ring.highlight);  // running hides pending
  // Totals not known yet.
  quotes::QuoteSyncProgress probing;
  ring = marketRing({&probing}, widget, p, texts());
  // A fresh progress has no total, so the status is a word instead of a fraction over zero.
  EXPECT_EQ(ring.status, "Syncing");
  // Only the app-wide flag says it runs.
  ring = marketRing({nullptr, nullptr, 0, true}, widget, p, texts());
  EXPECT_TRUE(ring.busy);
  EXPECT_EQ(ring.status, "Syncing");
  EXPECT_EQ(ring.tap, RingTap::none);
  // A failed run.
  quotes::QuoteSyncProgress failed = progress;
  // The copy still holds 10 of 40, so this also checks that the failed phase takes the place of
  // the fraction.
  failed.phase = quotes::SyncPhase::failed;
  ring = marketRing({&failed}, widget, p, texts());
  EXPECT_EQ(ring.status, "Failed");
  // The last report alone.
  quotes::SyncReport report;
  report.synced = 12;
  report.failed = 2;
  report.skipped = 1;
  ring = marketRing({nullptr, &report}, widget, p, texts());
  // The total is 12 + 2 + 1 = 15 and the numerator is the synced count alone, so failed and
  // skipped assets show as a gap between the two numbers.
  EXPECT_EQ(ring.status, "12/15");
  EXPECT_EQ(ring.segments, (std::vector<SyncRingSegment>{{12, p.success}, {2, p.error}, {1, p.skipped}}));
}

TEST_F(RingTest, MarketRingOnThePage) {
  const auto p = palette();
  const MarketRingOptions page{true};
  // On the page the label itself is the idle status, where the widget leaves the status unset.
  EXPECT_EQ(marketRing({}, page, p, texts()).status, "Market");
  EXPECT_EQ(marketRing({}, page, p, texts()).segments, (std::vector<SyncRingSegment>{{1, p.track}}));
  quotes::QuoteSyncProgress progress;
  progress.phase = quotes::SyncPhase::syncing;
  progress.total = 10;
  progress.completed = 3;
  const auto running = marketRing({&progress}, page, p, texts());
  EXPECT_EQ(running.status, "3/10");
  // Three are completed but no outcome is recorded for them, so the outcome segments are zero and
  // drop out; only the remaining 10 - 3 = 7 is drawn.
  EXPECT_EQ(running.segments, (std::vector<SyncRingSegment>{{7, p.track}}));
}

TEST_F(RingTest, MailRing) {
  const auto p = palette();
  auto ring = mailRing({}, p, texts());
  EXPECT_EQ(ring.segments, (std::vector<SyncRingSegment>{{1, p.outline}}));
  EXPECT_EQ(ring.status, "Not connected");
  EXPECT_EQ(ring.tap, RingTap::refreshMail);
  ring = mailRing({true, 0}, p, texts());
  EXPECT_EQ(ring.segments, (std::vector<SyncRingSegment>{{1, p.success}}));
  EXPECT_EQ(ring.status, "Read");
  EXPECT_EQ(ring.icon, "mail_outline");
  ring = mailRing({true, 150}, p, texts());
  EXPECT_EQ(ring.segments, (std::vector<SyncRingSegment>{{1, p.error}}));
  EXPECT_EQ(ring.status, "150 unread");
  // The ring keeps the full 150 for its status; the cap is applied when the badge text is made.
  EXPECT_EQ(syncRingBadgeText(ring.badgeCount), "99+");
  EXPECT_EQ(ring.icon, "mail_unread");
  EXPECT_EQ(ring.tap, RingTap::openMailInbox);
  ring = mailRing({true, 150, true}, p, texts());
  EXPECT_EQ(ring.status, "Refreshing");
  EXPECT_TRUE(ring.busy);
  // While a refresh runs the tap is off, although the 150 unread mails would otherwise open the
  // inbox.
  EXPECT_EQ(ring.tap, RingTap::none);
}

TEST_F(RingTest, EventsEnterAndPreview) {
  const auto p = palette();
  auto ring = eventsRing({}, p, texts());
  EXPECT_EQ(ring.status, "Not connected");
  EXPECT_EQ(ring.tap, RingTap::openSyncSettings);
  ring = eventsRing({true, false, 0, 0, 0, false, 4}, p, texts());
  // In this builder pending events take the outline colour, and a connected, idle ring with work
  // waiting starts a sync on tap.
  EXPECT_EQ(ring.segments, (std::vector<SyncRingSegment>{{4, p.outline}}));
  EXPECT_EQ(ring.tap, RingTap::syncEvents);
  ring = eventsRing({true, true}, p, texts());
  EXPECT_TRUE(ring.busy);
  EXPECT_EQ(ring.tap, RingTap::none);

  // Preview rings carry sample values and no action. The same enter ring built with true as its
  // last argument does open the data sync page.
  const auto preview = previewRings(p, texts());
  ASSERT_EQ(preview.size(), 4u);
  QStringList ids;
  for (const auto& r : preview) {
    ids << r.id;
    EXPECT_EQ(r.tap, RingTap::none);
    EXPECT_FALSE(r.busy);
  }
  EXPECT_EQ(ids, (QStringList{"market", "mail", "events", "enter"}));
  EXPECT_EQ(preview[0].text(), "12/15");
  EXPECT_EQ(preview[1].badgeCount, 3);
  EXPECT_EQ(preview[3].text(), "Open");
  EXPECT_FALSE(preview[3].statusInRing);
  EXPECT_EQ(enterRing(p, texts(), true).tap, RingTap::openDataSync);
}

TEST_F(RingTest, WidgetModelLayoutsAndTaps) {
  EXPECT_EQ(dataSyncWidgetAllowedSizes(), (QStringList{"small", "medium"}));
  // The flag tells whether the model is a preview; with false the rings can be tapped.
  DataSyncWidgetViewModel vm(false);
  cindral::testing::checkModel(&vm);
  vm.setPalette(palette());
  ASSERT_EQ(vm.rowCount(), 4);
  {
    // The same colours again change nothing; other ones draw the rings again.
    QSignalSpy resets(&vm, &QAbstractItemModel::modelReset);
    vm.setPalette(palette());
    EXPECT_EQ(resets.size(), 0);
    DataSyncPalette other = palette();
    other.accent = QColor(0x12, 0x34, 0x56);
    vm.setPalette(other);
    EXPECT_EQ(resets.size(), 1);
    // Row 3, the enter ring, is drawn in the accent colour, so it shows whether the new palette
    // reached the rows.
    EXPECT_EQ(vm.data(vm.index(3), DataSyncWidgetViewModel::ColorRole).value<QColor>(), other.accent);
    vm.setPalette(palette());
  }
  EXPECT_TRUE(vm.compact());
  vm.setSize("large");  // not offered
  EXPECT_EQ(vm.size(), "small");
  // Reads through the model on each call, so the checks below see the state after the latest
  // change.
  const auto at = [&](int row, int role) { return vm.data(vm.index(row), role); };
  EXPECT_TRUE(at(0, DataSyncWidgetViewModel::ShowTextRole).toBool());
  EXPECT_FALSE(at(3, DataSyncWidgetViewModel::ShowTextRole).toBool());  // the open ring: icon only
  // The compact layout uses the smaller icon factor because the text shares the ring with the
  // icon; medium moves to 0.4 and takes the text out of the ring.
  EXPECT_DOUBLE_EQ(at(0, DataSyncWidgetViewModel::IconScaleRole).toDouble(), 0.3);
  vm.setSize("medium");
  EXPECT_FALSE(vm.compact());
  EXPECT_FALSE(at(0, DataSyncWidgetViewModel::ShowTextRole).toBool());
  EXPECT_DOUBLE_EQ(at(0, DataSyncWidgetViewModel::IconScaleRole).toDouble(), 0.4);

  {
    // A source read again to the same rings keeps the rings' views; a
    // changed one resets them.
    QSignalSpy resets(&vm, &QAbstractItemModel::modelReset);
    // These are the inputs the model starts with, so the rebuilt rings equal the old ones and no
    // reset may follow.
    vm.setMail({});
    vm.setEvents({});
    vm.setMarket({});
    EXPECT_EQ(resets.size(), 0);
    vm.setMail({true, 150});
    EXPECT_EQ(resets.size(), 1);
    vm.setMail({true, 150});
    EXPECT_EQ(resets.size(), 1);
  }
  EXPECT_EQ(at(1, DataSyncWidgetViewModel::BadgeTextRole).toString(), "99+");
  EXPECT_EQ(at(1, DataSyncWidgetViewModel::TextRole).toString(), "150 unread");

  QSignalSpy requests(&vm, &DataSyncWidgetViewModel::requested);
  vm.tap(1);
  vm.tap(2);  // signed out: opens sync settings
  vm.setEvents({true, true});
  vm.tap(2);  // running: inert
  vm.tap(3);
  // Four taps give three signals, since the tap on the running events ring is swallowed. The order
  // of the signals is the order of the taps.
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0][0].value<RingTap>(), RingTap::openMailInbox);
  EXPECT_EQ(requests[1][0].value<RingTap>(), RingTap::openSyncSettings);
  EXPECT_EQ(requests[2][0].value<RingTap>(), RingTap::openDataSync);

  // The market input is copied: the caller's values may go away.
  {
    // The model is handed a pointer to a local that dies at the end of this block. The read after
    // the block would use freed memory if the pointer were kept.
    quotes::QuoteSyncProgress progress;
    progress.phase = quotes::SyncPhase::syncing;
    progress.total = 40;
    progress.completed = 10;
    vm.setMarket({&progress});
  }
  EXPECT_EQ(at(0, DataSyncWidgetViewModel::TextRole).toString(), "10/40");
  EXPECT_FALSE(at(0, DataSyncWidgetViewModel::TappableRole).toBool());

  DataSyncWidgetViewModel preview(true);
  // The preview flag has to switch off the tap of all four rows, including the open ring.
  for (int row = 0; row < 4; ++row) EXPECT_FALSE(preview.data(preview.index(row), DataSyncWidgetViewModel::TappableRole).toBool());
}

}  // namespace
}  // namespace cindral::data_sync
