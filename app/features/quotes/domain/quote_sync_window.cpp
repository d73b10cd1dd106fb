/*
 * Works out which span of daily quotes to request for an asset, using date arithmetic on UTC
 * midnights. windowFor serves both modes: an incremental run sorts an ordinary asset into a
 * category and derives the window from that, an FX pair goes by the age of its newest quote, and a
 * history backfill looks at the first activity date alone. The margins that choose a category are
 * smaller than those that set the fetch, so the day counts in determineSyncCategory and
 * calculateSyncWindow depend on each other.
 */
#include "features/quotes/domain/quote_sync_window.h"

namespace cindral::quotes {

namespace {

constexpr qint64 kDay = 86'400;

// An absent date takes no part; the result is empty only when both are absent.
std::optional<QDateTime> earlier(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

// Whole days from a to b, truncated towards zero.
qint64 daysBetween(const QDateTime& a, const QDateTime& b) { return a.secsTo(b) / kDay; }

// Fixed 86,400-second days stay on midnight because UTC has no clock changes.
QDateTime addDays(const QDateTime& t, int days) { return syncDateOf(t).addSecs(qint64{days} * kDay); }

}  // namespace

QString syncModeName(SyncMode mode) {
  return mode == SyncMode::incremental ? QStringLiteral("incremental") : QStringLiteral("backfillHistory");
}

QString syncCategoryName(SyncCategory category) {
  switch (category) {
    case SyncCategory::active: return QStringLiteral("active");
    case SyncCategory::needsBackfill: return QStringLiteral("needsBackfill");
    case SyncCategory::needsHistoryBackfill: return QStringLiteral("needsHistoryBackfill");
    case SyncCategory::newSymbol: return QStringLiteral("newSymbol");
    case SyncCategory::recentlyClosed: return QStringLiteral("recentlyClosed");
    case SyncCategory::closed: return QStringLiteral("closed");
  }
  return {};
}

// 00:30 on 5 May in UTC+2 becomes 5 May 00:00 UTC, although that instant is still 4 May in UTC.
QDateTime syncDateOf(const QDateTime& t) { return QDateTime(t.date(), QTime(0, 0), Qt::UTC); }

std::optional<QDateTime> syncAddDays(const std::optional<QDateTime>& t, int days) {
  if (!t) return std::nullopt;
  return addDays(*t, days);
}

SyncCategory determineSyncCategory(const SyncPlanningInputs& in, const QDateTime& now) {
  const QDateTime today = syncDateOf(now);
  if (!in.quoteMin) return SyncCategory::newSymbol;
  // The backfill fetches 372 days but 358 satisfy this test, so a provider whose first quote comes
  // up to 14 days after the requested start does not cause the same backfill on every run.
  if (in.hasOpenPosition && *in.quoteMin > addDays(today, -358)) return SyncCategory::needsHistoryBackfill;
  // Same slack for old activity: 52 days before it are fetched, 45 (-52 + 7) are enough here.
  if (in.firstActivityDate && addDays(addDays(*in.firstActivityDate, -52), 7) < *in.quoteMin) {
    return SyncCategory::needsBackfill;
  }
  if (in.hasOpenPosition) return SyncCategory::active;
  const auto longAgo = [&](const std::optional<QDateTime>& t) {
    return !t || daysBetween(syncDateOf(*t), today) > 30;
  };
  // Both dates must be absent or over 30 days old: closed 40 days ago with activity 30 days ago is
  // still recentlyClosed.
  return longAgo(in.positionClosedAt) && longAgo(in.lastActivityDate) ? SyncCategory::closed
                                                                       : SyncCategory::recentlyClosed;
}

std::optional<SyncWindow> calculateSyncWindow(SyncCategory category, const SyncPlanningInputs& in,
                                              const QDateTime& now) {
  const QDateTime today = syncDateOf(now);
  const std::optional<QDateTime> yearFloor =
      in.hasOpenPosition ? std::optional<QDateTime>(addDays(today, -372)) : std::nullopt;
  switch (category) {
    case SyncCategory::active:
    case SyncCategory::recentlyClosed: {
      QDateTime start = in.quoteMax            ? addDays(*in.quoteMax, -5)
                        : in.firstActivityDate ? addDays(*in.firstActivityDate, -45)
                                               : addDays(today, -45);
      // A newest quote dated six days ahead would put the start at tomorrow, after the end; this
      // falls back to the last five days.
      if (!(start < today)) start = addDays(today, -5);
      return SyncWindow{start, today};
    }
    case SyncCategory::needsBackfill: {
      const QDateTime start = earlier(syncAddDays(in.firstActivityDate, -52), yearFloor).value_or(today);
      QDateTime end = in.quoteMin ? addDays(*in.quoteMin, -1) : today;
      // Keeps the window at least five days long: with quoteMin two days after start, end moves
      // from start + 1 to start + 5.
      if (start.secsTo(end) < 5 * kDay) end = start.addSecs(5 * kDay);
      return SyncWindow{start, end};
    }
    case SyncCategory::needsHistoryBackfill: return SyncWindow{addDays(today, -372), today};
    case SyncCategory::newSymbol: {
      // An open position first active 10 days ago starts at 372 days back, not 55; without a
      // position or activity it is 45.
      const QDateTime start =
          earlier(syncAddDays(in.firstActivityDate, -45), yearFloor).value_or(addDays(today, -45));
      return SyncWindow{start, today};
    }
    case SyncCategory::closed: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SyncWindow> calculateIncrementalWindow(const SyncPlanningInputs& inputs, const QDateTime& now) {
  return calculateSyncWindow(determineSyncCategory(inputs, now), inputs, now);
}

SyncWindow calculateFxIncrementalWindow(const std::optional<QDateTime>& ledgerFirstActivity,
                                        const std::optional<QDateTime>& quoteMax, const QDateTime& now) {
  const QDateTime today = syncDateOf(now);
  // A newest quote 10 days old resumes 15 days back; at 11 days the whole range is fetched again.
  if (quoteMax && !(syncDateOf(*quoteMax) < addDays(today, -10))) return SyncWindow{addDays(*quoteMax, -5), today};
  return SyncWindow{ledgerFirstActivity ? addDays(*ledgerFirstActivity, -45) : addDays(today, -1825), today};
}

std::optional<SyncWindow> windowFor(bool isFxPair, const std::optional<QDateTime>& ledgerFirstActivity,
                                    const SyncPlanningInputs& inputs, SyncMode mode, const QDateTime& today) {
  if (mode == SyncMode::incremental) {
    if (isFxPair) return calculateFxIncrementalWindow(ledgerFirstActivity, inputs.quoteMax, today);
    return calculateIncrementalWindow(inputs, today);
  }
  // Stored quotes and categories are not consulted here, so a closed asset gets a window too,
  // unlike in an incremental run.
  const std::optional<QDateTime> anchor = isFxPair ? ledgerFirstActivity : inputs.firstActivityDate;
  // The anchor instant itself, not its date.
  const QDateTime start = anchor ? anchor->addSecs(-45 * kDay) : addDays(today, -1825);
  return SyncWindow{start, syncDateOf(today)};
}

}  // namespace cindral::quotes
