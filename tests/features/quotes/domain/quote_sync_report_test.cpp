// The summary counters and the stored report: its JSON both ways and the
// lenient reading of what an older or damaged write left.

#include <gtest/gtest.h>

#include "features/quotes/domain/quote_sync_models.h"

namespace cindral::quotes {
namespace {

// Builds summaries and reports by hand and pins what the counters count, the exact text written
// and how much damage the reader puts up with. The helper makes a successful result, and the first
// test turns two of every three into a failure or a skip before the summary becomes a report. That
// report then goes through toJson and fromJson and must come back equal.
AssetSyncResult synced(int i) {
  AssetSyncResult r;
  r.symbol = QStringLiteral("S%1").arg(i);
  r.name = QStringLiteral("Name %1").arg(i);
  r.quotes = 3;
  r.provider = QStringLiteral("YAHOO");
  return r;
}

TEST(QuoteSyncReport, CountsEveryResultButKeepsTheFirstHundredItems) {
  SyncSummary summary;
  for (int i = 0; i < 150; ++i) {
    AssetSyncResult r = synced(i);
    // Each group gets 50 of the 150 results; only i = 0, 3, ... 147 keep their 3 quotes, so
    // quotesSynced ends at 50 * 3 = 150.
    if (i % 3 == 1) {
      r.quotes = 0;
      r.error = QStringLiteral("MarketDataException(noDataForRange: YAHOO)");
    } else if (i % 3 == 2) {
      r.quotes = 0;
      r.skipReason = SyncSkipReason::manualPricing;
      r.error = QStringLiteral("ignored: skipped wins");
    }
    summary.quotesSynced += r.quotes;
    summary.results.push_back(r);
  }
  EXPECT_EQ(summary.synced(), 50);
  EXPECT_EQ(summary.failed(), 50);
  EXPECT_EQ(summary.skipped(), 50);
  EXPECT_EQ(summary.failures().size(), 100u);  // every result that carries an error

  const QDateTime start(QDate(2024, 5, 1), QTime(9, 0, 0));
  // The finish time is passed before the start time, and the duration is their difference.
  const SyncReport report = SyncReport::fromSummary(summary, start.addMSecs(1234), start);
  // The counters cover the whole summary, so they still add up to 150 when only 100 items are
  // kept.
  EXPECT_EQ(report.synced + report.failed + report.skipped, 150);
  EXPECT_EQ(report.quotesSynced, 150);
  EXPECT_EQ(report.duration.count(), 1234);
  ASSERT_EQ(report.items.size(), 100u);
  EXPECT_EQ(report.items[0].status, "success");
  EXPECT_EQ(report.items[1].status, "failed");
  EXPECT_EQ(report.items[2].status, "skipped");
  EXPECT_EQ(report.items[2].skipReason, "manualPricing");

  const std::optional<SyncReport> back = SyncReport::fromJson(report.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, report);
}

TEST(QuoteSyncReport, JsonLayout) {
  SyncReport r;
  r.finishedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 5, 120));
  r.duration = std::chrono::milliseconds(42);
  r.synced = 1;
  SyncReportItem item;
  item.symbol = QStringLiteral("AAPL");
  item.status = QStringLiteral("success");
  item.quotes = 2;
  r.items.push_back(item);
  // Comparing the whole string fixes the key order, the explicit nulls for unset text and a time
  // without a zone suffix.
  EXPECT_EQ(r.toJson(),
            R"({"finishedAt":"2024-05-01T09:30:05.120","durationMs":42,"synced":1,"failed":0,"skipped":0,)"
            R"("quotesSynced":0,"items":[{"symbol":"AAPL","name":null,"status":"success","quotes":2,)"
            R"("provider":null,"error":null,"skipReason":null}]})");
}

TEST(QuoteSyncReport, LenientReading) {
  const QDateTime before = QDateTime::currentDateTime();
  // 2.9 is cut to 2, the item that is not an object is dropped, and the name 7 becomes text.
  auto garbageTime = SyncReport::fromJson(R"({"finishedAt":"yesterday","synced":2.9,"items":[1,{"name":7}]})");
  ASSERT_TRUE(garbageTime);
  EXPECT_GE(garbageTime->finishedAt, before);
  EXPECT_EQ(garbageTime->synced, 2);
  EXPECT_EQ(garbageTime->failed, 0);
  ASSERT_EQ(garbageTime->items.size(), 1u);
  EXPECT_EQ(garbageTime->items[0].symbol, "");
  EXPECT_EQ(garbageTime->items[0].name, "7");
  EXPECT_EQ(garbageTime->items[0].status, "unknown");

  // These cost the whole report: a numeric provider is refused although a numeric name is
  // converted.
  for (const char* unreadable : {R"({"items":5})", R"({"items":[{"provider":3}]})", R"({"synced":"two"})",
                                 "[]", "not json", "", "   "}) {
    SCOPED_TRACE(unreadable);
    EXPECT_EQ(SyncReport::fromJson(QString::fromUtf8(unreadable)), std::nullopt);
  }
  EXPECT_TRUE(SyncReport::fromJson("{}"));
}

}  // namespace
}  // namespace cindral::quotes
