#pragma once
// The date rules of the quote synchronisation: which category an asset is
// in for one run and which window of daily quotes to fetch for it. Pure:
// inputs and the current day in, values out.

#include <QDateTime>

#include <optional>

namespace cindral::quotes {

enum class SyncMode { incremental, backfillHistory };

enum class SyncCategory { active, needsBackfill, needsHistoryBackfill, newSymbol, recentlyClosed, closed };

QString syncModeName(SyncMode mode);
QString syncCategoryName(SyncCategory category);

struct SyncPlanningInputs {
  bool hasOpenPosition = true;
  std::optional<QDateTime> positionClosedAt;
  std::optional<QDateTime> firstActivityDate;
  std::optional<QDateTime> lastActivityDate;
  std::optional<QDateTime> quoteMin;
  std::optional<QDateTime> quoteMax;
};

// Both at UTC midnight; first and last day wanted.
struct SyncWindow {
  QDateTime start;
  QDateTime end;
  friend bool operator==(const SyncWindow&, const SyncWindow&) = default;
};

// UTC midnight of the calendar date the date-time carries in its own zone.
QDateTime syncDateOf(const QDateTime& t);
std::optional<QDateTime> syncAddDays(const std::optional<QDateTime>& t, int days);

SyncCategory determineSyncCategory(const SyncPlanningInputs& inputs, const QDateTime& now);
std::optional<SyncWindow> calculateSyncWindow(SyncCategory category, const SyncPlanningInputs& inputs,
                                              const QDateTime& now);
std::optional<SyncWindow> calculateIncrementalWindow(const SyncPlanningInputs& inputs, const QDateTime& now);
SyncWindow calculateFxIncrementalWindow(const std::optional<QDateTime>& ledgerFirstActivity,
                                        const std::optional<QDateTime>& quoteMax, const QDateTime& now);
// The window of one asset in a run of `mode`; an FX pair is an asset of
// instrument type "fx".
std::optional<SyncWindow> windowFor(bool isFxPair, const std::optional<QDateTime>& ledgerFirstActivity,
                                    const SyncPlanningInputs& inputs, SyncMode mode, const QDateTime& today);

}  // namespace cindral::quotes
