#pragma once
// QuoteDao: quote_records, one close (with optional open, high, low, volume
// and adjusted close) per instrument, day and source. Days are compared with
// the stored instant exactly.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/quote_records.h"

namespace cindral::db {

// The earliest and the latest day of some quotes; both empty without any.
struct QuoteDayBounds {
  std::optional<UnixTime> min;
  std::optional<UnixTime> max;
  friend bool operator==(const QuoteDayBounds&, const QuoteDayBounds&) = default;
};

class QuoteDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  static constexpr int kPageSize = 100;

  // day descending only.
  std::vector<QuoteRecord> getAll(DatabaseSession& s) const;
  // At most 100 after skipping `offset` rows; day descending.
  std::vector<QuoteRecord> getPage(DatabaseSession& s, std::int64_t offset) const;
  // day ascending.
  std::vector<QuoteRecord> getForAsset(DatabaseSession& s, const std::string& assetId) const;
  // asset_id, then day, ascending; each quote once whatever the repeats.
  std::vector<QuoteRecord> getForAssets(DatabaseSession& s, const std::vector<std::string>& assetIds) const;
  std::optional<QuoteRecord> findByAssetDaySource(DatabaseSession& s, const std::string& assetId, UnixTime day,
                                                  const std::string& source, bool includeDeleted = false) const;
  // The live quote with the greatest day at or before `day` (inclusive).
  std::optional<QuoteRecord> latestForAssetBefore(DatabaseSession& s, const std::string& assetId, UnixTime day) const;
  QuoteDayBounds boundsForAsset(DatabaseSession& s, const std::string& assetId, const std::string& source) const;
  // The greatest live day of each asset, in the given order; assets without
  // a live quote are left out. One index probe per asset.
  std::vector<std::pair<std::string, UnixTime>> latestDays(DatabaseSession& s,
                                                           const std::vector<std::string>& assetIds) const;
  // The live quotes of these assets on days that hold more than one live
  // quote of the same asset (several sources): asset_id ascending, day
  // descending, then in the order they were stored.
  std::vector<QuoteRecord> getOnSharedDays(DatabaseSession& s, const std::vector<std::string>& assetIds) const;

  // The companion carries asset id, day and source for the log line.
  void upsert(DatabaseSession& s, const QuoteRecordsCompanion& quote) const;
  // One batch: all rows or none.
  void upsertAll(DatabaseSession& s, const std::vector<QuoteRecordsCompanion>& quotes) const;
  int softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const;
  // Hard delete of the other sources' rows of that asset and day, live or
  // soft-deleted; the kept source's row is untouched. Rows deleted.
  int deleteForAssetDayExceptSource(DatabaseSession& s, const std::string& assetId, UnixTime day,
                                    const std::string& keepSource) const;

  QCoro::Task<std::vector<QuoteRecord>> getAll() const;
  QCoro::Task<std::vector<QuoteRecord>> getPage(std::int64_t offset) const;
  QCoro::Task<std::vector<QuoteRecord>> getForAsset(std::string assetId) const;
  QCoro::Task<std::vector<QuoteRecord>> getForAssets(std::vector<std::string> assetIds) const;
  QCoro::Task<std::optional<QuoteRecord>> findByAssetDaySource(std::string assetId, UnixTime day, std::string source,
                                                               bool includeDeleted = false) const;
  QCoro::Task<std::optional<QuoteRecord>> latestForAssetBefore(std::string assetId, UnixTime day) const;
  QCoro::Task<QuoteDayBounds> boundsForAsset(std::string assetId, std::string source) const;
  QCoro::Task<void> upsert(QuoteRecordsCompanion quote) const;
  QCoro::Task<void> upsertAll(std::vector<QuoteRecordsCompanion> quotes) const;
  QCoro::Task<int> softDeleteById(std::string id, UnixTime at) const;
  QCoro::Task<int> deleteForAssetDayExceptSource(std::string assetId, UnixTime day, std::string keepSource) const;

  Stream<std::vector<QuoteRecord>> watchAll() const;
};

QuoteDao quoteDao(AppDatabase& db);
inline QuoteDao quoteDao(const std::shared_ptr<AppDatabase>& db) { return quoteDao(*db); }

}  // namespace cindral::db
