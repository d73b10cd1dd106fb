// Categories and windows of the quote synchronisation against a fixed day.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "features/quotes/domain/quote_sync_window.h"

namespace cindral::quotes {
// Feeds hand-made planning inputs to the window functions and compares the category and the start
// and end dates with values worked out by hand. The table test lets the inputs choose the
// category; the checks after it pass a category in directly, to reach window rules by themselves.
// The later tests cover currency pairs, the history mode and the date helpers, all without a
// database or the real clock. The printer sits in the namespace of SyncWindow because GoogleTest
// finds it by argument-dependent lookup, and it makes a failed comparison show readable dates.
inline void PrintTo(const SyncWindow& w, std::ostream* os) {
  *os << w.start.toString(Qt::ISODate).toStdString() << "~" << w.end.toString(Qt::ISODate).toStdString();
}
}  // namespace cindral::quotes

namespace cindral::quotes {
namespace {

// Fixed to UTC, so the expected days do not shift with the time zone of the machine.
QDateTime utc(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); }

// Ten in the morning rather than midnight, so windows that end at kToday also show that the time
// of day is dropped.
const QDateTime kNow = utc(2023, 6, 15, 10);
const QDateTime kToday = utc(2023, 6, 15);

QDateTime daysBefore(int n) { return kToday.addDays(-n); }

TEST(QuoteSyncWindow, CategoriesAndWindows) {
  struct Case {
    const char* name;
    SyncPlanningInputs in;
    SyncCategory category;
    std::optional<SyncWindow> window;
  };
  SyncPlanningInputs closedLongAgo;
  closedLongAgo.hasOpenPosition = false;
  closedLongAgo.positionClosedAt = utc(2019, 3, 1);
  // Without quotes the window starts 45 days before the first activity: 1 January 2018 gives 17
  // November 2017.
  closedLongAgo.firstActivityDate = utc(2018, 1, 1);
  closedLongAgo.lastActivityDate = utc(2019, 3, 1);

  SyncPlanningInputs openOld;
  openOld.firstActivityDate = utc(2020, 6, 1, 9);
  SyncPlanningInputs openRecent;
  // 30 + 45 days reach back only 75 days, so the minimum of 372 days for an open position decides
  // the start.
  openRecent.firstActivityDate = daysBefore(30);

  SyncPlanningInputs shortHistory;
  // The quotes already reach past the first activity less 45 days (300 against 145 days back), so
  // it is the short history alone that asks for a backfill.
  shortHistory.firstActivityDate = daysBefore(100);
  shortHistory.quoteMin = daysBefore(300);
  shortHistory.quoteMax = daysBefore(1);

  SyncPlanningInputs backfill;  // closed, first activity 1 March, earliest quote 20 January
  backfill.hasOpenPosition = false;
  backfill.positionClosedAt = utc(2023, 4, 1);
  backfill.firstActivityDate = utc(2023, 3, 1);
  backfill.lastActivityDate = utc(2023, 4, 1);
  // The first activity less 45 days is 15 January, and the quotes start after that. The window
  // runs from 52 days before the activity, 8 January, to the day before the earliest quote, 19
  // January.
  backfill.quoteMin = utc(2023, 1, 20);
  backfill.quoteMax = utc(2023, 6, 1);

  SyncPlanningInputs stretched = backfill;  // end one day after start: stretched to five
  stretched.quoteMin = utc(2023, 1, 10);

  SyncPlanningInputs recent30;
  recent30.hasOpenPosition = false;
  // 30 days is the last day that counts as recently closed; closed31 moves the same asset one day
  // past the limit and gets no window.
  recent30.positionClosedAt = daysBefore(30);
  recent30.firstActivityDate = utc(2022, 1, 1);
  recent30.lastActivityDate = daysBefore(30);
  recent30.quoteMin = utc(2021, 11, 1);
  recent30.quoteMax = daysBefore(3);
  SyncPlanningInputs closed31 = recent30;
  closed31.positionClosedAt = daysBefore(31);
  closed31.lastActivityDate = daysBefore(31);

  SyncPlanningInputs active;
  active.firstActivityDate = utc(2021, 1, 1);
  active.quoteMin = utc(2020, 11, 1);
  // The window overlaps stored quotes by five days: 10 June gives a start of 5 June.
  active.quoteMax = utc(2023, 6, 10);
  SyncPlanningInputs activeFuture = active;
  // A latest quote after today counts as today, so the start is 10 June; 20 June less five days
  // would leave a window of no length.
  activeFuture.quoteMax = utc(2023, 6, 20);
  SyncPlanningInputs noActivities;  // open, never traded: needs a year of quotes

  const std::vector<Case> cases = {
      {"no quotes, closed years ago", closedLongAgo, SyncCategory::newSymbol,
       SyncWindow{utc(2017, 11, 17), kToday}},
      {"new, open, first activity three years ago", openOld, SyncCategory::newSymbol,
       SyncWindow{utc(2020, 4, 17), kToday}},
      {"new, open, first activity last month", openRecent, SyncCategory::newSymbol,
       SyncWindow{daysBefore(372), kToday}},
      {"new, no activities", noActivities, SyncCategory::newSymbol, SyncWindow{daysBefore(372), kToday}},
      {"open with 300 days of quotes", shortHistory, SyncCategory::needsHistoryBackfill,
       SyncWindow{daysBefore(372), kToday}},
      {"closed, quotes start after the first activity", backfill, SyncCategory::needsBackfill,
       SyncWindow{utc(2023, 1, 8), utc(2023, 1, 19)}},
      {"closed 30 days ago", recent30, SyncCategory::recentlyClosed, SyncWindow{daysBefore(8), kToday}},
      {"closed 31 days ago", closed31, SyncCategory::closed, std::nullopt},
      {"active", active, SyncCategory::active, SyncWindow{utc(2023, 6, 5), kToday}},
      {"active, latest quote in the future", activeFuture, SyncCategory::active,
       SyncWindow{daysBefore(5), kToday}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(determineSyncCategory(c.in, kNow), c.category);
    EXPECT_EQ(calculateIncrementalWindow(c.in, kNow), c.window);
  }
  // A backfill window ending less than five days after its start (or before
  // it) ends exactly five days after it.
  EXPECT_EQ(calculateSyncWindow(SyncCategory::needsBackfill, stretched, kNow),
            (SyncWindow{utc(2023, 1, 8), utc(2023, 1, 13)}));
  SyncPlanningInputs before = stretched;
  // The end would be 30 November, before the start on 8 January, and the same five-day minimum
  // applies.
  before.quoteMin = utc(2022, 12, 1);
  EXPECT_EQ(calculateSyncWindow(SyncCategory::needsBackfill, before, kNow),
            (SyncWindow{utc(2023, 1, 8), utc(2023, 1, 13)}));
  // With no dates to work from, even a backfill falls back to the 372-day window.
  EXPECT_EQ(calculateSyncWindow(SyncCategory::needsBackfill, SyncPlanningInputs{}, kNow),
            (SyncWindow{daysBefore(372), kToday}));
}

TEST(QuoteSyncWindow, FxPairsAndBackfillHistory) {
  const QDateTime ledgerFirst = utc(2022, 3, 10, 15);
  // Quotes up to 10 days old are continued with the five-day overlap: 9 gives 14 days back and 10
  // gives 15. At 11 days the window starts afresh, 45 days before the first ledger date.
  EXPECT_EQ(calculateFxIncrementalWindow(ledgerFirst, daysBefore(9), kNow), (SyncWindow{daysBefore(14), kToday}));
  EXPECT_EQ(calculateFxIncrementalWindow(ledgerFirst, daysBefore(10), kNow), (SyncWindow{daysBefore(15), kToday}));
  EXPECT_EQ(calculateFxIncrementalWindow(ledgerFirst, daysBefore(11), kNow),
            (SyncWindow{utc(2022, 1, 24), kToday}));
  // Without a ledger date the fresh start is 1825 days back, whether the old quotes are stale or
  // absent.
  EXPECT_EQ(calculateFxIncrementalWindow(std::nullopt, daysBefore(11), kNow), (SyncWindow{daysBefore(1825), kToday}));
  EXPECT_EQ(calculateFxIncrementalWindow(std::nullopt, std::nullopt, kNow), (SyncWindow{daysBefore(1825), kToday}));

  SyncPlanningInputs fx;
  fx.quoteMax = daysBefore(2);
  // The first argument marks a currency pair; its latest quote is 2 days old, so the start is 2 +
  // 5 days back.
  EXPECT_EQ(windowFor(true, ledgerFirst, fx, SyncMode::incremental, kToday), (SyncWindow{daysBefore(7), kToday}));

  // Backfill: 45 days before the anchor instant itself, whatever the category.
  SyncPlanningInputs closed;
  closed.hasOpenPosition = false;
  closed.firstActivityDate = utc(2020, 5, 1, 8);
  closed.lastActivityDate = utc(2020, 6, 1);
  closed.positionClosedAt = utc(2020, 6, 1);
  closed.quoteMin = utc(2020, 1, 1);
  // The closed asset gets no incremental window, so the window below can come only from the mode.
  ASSERT_EQ(windowFor(false, ledgerFirst, closed, SyncMode::incremental, kToday), std::nullopt);
  EXPECT_EQ(windowFor(false, ledgerFirst, closed, SyncMode::backfillHistory, kToday),
            (SyncWindow{utc(2020, 3, 17, 8), kToday}));
  // A currency pair is anchored at the first ledger date and not at the activity in the inputs;
  // the 15:00 carries over.
  EXPECT_EQ(windowFor(true, ledgerFirst, closed, SyncMode::backfillHistory, kToday),
            (SyncWindow{utc(2022, 1, 24, 15), kToday}));
  EXPECT_EQ(windowFor(false, ledgerFirst, SyncPlanningInputs{}, SyncMode::backfillHistory, kToday),
            (SyncWindow{daysBefore(1825), kToday}));
}

TEST(QuoteSyncWindow, DatesAreTheCalendarDateTheTimeCarries) {
  // 23:30 at UTC+8 is 15:30 UTC of the same date; the date is the carried one.
  const QDateTime east(QDate(2024, 2, 29), QTime(23, 30), QTimeZone(8 * 3600));
  // The result is midnight UTC of the carried date, not the instant moved to UTC.
  EXPECT_EQ(syncDateOf(east), utc(2024, 2, 29));
  EXPECT_EQ(syncAddDays(east, -1), utc(2024, 2, 28));
  // A missing date stays missing instead of turning into some default day.
  EXPECT_EQ(syncAddDays(std::nullopt, 3), std::nullopt);
}

}  // namespace
}  // namespace cindral::quotes
