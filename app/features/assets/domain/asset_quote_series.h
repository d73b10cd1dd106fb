#pragma once
// One daily price series of an asset: the quote rows of every source merged
// into at most one point per calendar date (a manual row first, then the
// newer row, then the later source text), oldest first. Immutable once built.

#include <optional>
#include <vector>

#include "core/database/tables/quote_records.h"
#include "core/database/unix_time.h"
#include "core/money/decimal.h"

namespace cindral::assets {

struct AssetDailyQuote {
  db::UnixTime day;  // midnight UTC of the quote's local calendar date
  std::optional<Decimal> open;
  std::optional<Decimal> high;
  std::optional<Decimal> low;
  Decimal close;
  std::optional<Decimal> volume;
  friend bool operator==(const AssetDailyQuote&, const AssetDailyQuote&) = default;
};

class AssetQuoteSeries {
 public:
  static AssetQuoteSeries fromRecords(const std::vector<db::QuoteRecord>& records);

  const std::vector<AssetDailyQuote>& points() const noexcept { return points_; }
  bool isEmpty() const noexcept { return points_.empty(); }
  std::optional<AssetDailyQuote> latest() const;
  // Last close minus the one before; nothing with fewer than two points.
  std::optional<Decimal> change() const;
  // change / previous close as a fraction: exact when it terminates, else
  // cut toward zero at 8 places; nothing after a close of 0.
  std::optional<Decimal> changePercent() const;

  // True when `candidate` replaces `current` of the same date.
  static bool prefer(const db::QuoteRecord& candidate, const db::QuoteRecord& current);

 private:
  std::vector<AssetDailyQuote> points_;
};

}  // namespace cindral::assets
