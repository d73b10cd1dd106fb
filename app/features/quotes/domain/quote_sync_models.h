#pragma once
// What one quote synchronisation run gives back: one result per asset and
// the summary of the run, and the compact report stored after it.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

#include "core/money/decimal.h"

namespace cindral::quotes {

// Stored by name in the reports; declaration order is part of nothing else.
enum class SyncSkipReason { manualPricing, cashPlaceholder, tooManyErrors, noQuoteWindow, noDataForRange, syncInProgress };

QString syncSkipReasonName(SyncSkipReason reason);

struct AssetSyncResult {
  QString symbol;
  QString name;
  int quotes = 0;
  std::optional<QString> error;
  std::optional<SyncSkipReason> skipReason;
  std::optional<QString> provider;
  std::optional<QDateTime> firstDay;
  std::optional<QDateTime> lastDay;
  std::optional<Decimal> lastClose;
  std::optional<QString> currency;

  bool isSkipped() const { return skipReason.has_value(); }
  bool isFailed() const { return !skipReason && error; }
  bool isSynced() const { return !skipReason && !error; }
  friend bool operator==(const AssetSyncResult&, const AssetSyncResult&) = default;
};

struct SyncSummary {
  // In the order the assets finished.
  std::vector<AssetSyncResult> results;
  int quotesSynced = 0;

  int synced() const;
  int failed() const;
  int skipped() const;
  std::vector<AssetSyncResult> failures() const;
  friend bool operator==(const SyncSummary&, const SyncSummary&) = default;
};

struct SyncReportItem {
  QString symbol;
  std::optional<QString> name;
  // "success", "failed", "skipped"; "unknown" when read without one.
  QString status;
  int quotes = 0;
  std::optional<QString> provider;
  std::optional<QString> error;
  std::optional<QString> skipReason;

  static SyncReportItem fromResult(const AssetSyncResult& result);
  friend bool operator==(const SyncReportItem&, const SyncReportItem&) = default;
};

struct SyncReport {
  static constexpr std::size_t kMaxItems = 100;

  QDateTime finishedAt;
  std::chrono::milliseconds duration{0};
  int synced = 0;
  int failed = 0;
  int skipped = 0;
  int quotesSynced = 0;
  std::vector<SyncReportItem> items;

  static SyncReport fromSummary(const SyncSummary& summary, const QDateTime& finishedAt, const QDateTime& startedAt);
  // One JSON object (the text stored under "quote.last_report").
  QString toJson() const;
  // Nothing when the text is empty or not a readable report.
  static std::optional<SyncReport> fromJson(const QString& text);
  friend bool operator==(const SyncReport&, const SyncReport&) = default;
};

inline const QString kQuoteLastReportKey = QStringLiteral("quote.last_report");

}  // namespace cindral::quotes
