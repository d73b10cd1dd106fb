/*
 * Reduces raw quote rows to one chosen row per calendar date and answers questions about the
 * newest points. fromRecords groups the rows by dayKey, lets prefer settle each clash and fills
 * points_ in ascending date order. latest, change and changePercent rely on that order: they read
 * only the end of the vector and return nothing when it is too short.
 */
#include "features/assets/domain/asset_quote_series.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <map>

namespace cindral::assets {

namespace {

// The stored instant's local calendar date, as midnight UTC.
db::UnixTime dayKey(db::UnixTime day) {
  // fromSecsSinceEpoch yields local time, so the date depends on the machine's zone: at UTC+8,
  // 16:00 UTC on 4 March becomes midnight UTC of 5 March.
  const QDate date = QDateTime::fromSecsSinceEpoch(day.seconds()).date();
  return db::UnixTime::fromSeconds(QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

db::UnixTime timeOf(const db::QuoteRecord& q) { return q.updatedAt.value_or(q.createdAt); }

}  // namespace

bool AssetQuoteSeries::prefer(const db::QuoteRecord& candidate, const db::QuoteRecord& current) {
  const bool candidateManual = candidate.source == "manual";
  const bool currentManual = current.source == "manual";
  if (candidateManual != currentManual) return candidateManual;
  const auto a = timeOf(candidate);
  const auto b = timeOf(current);
  if (a != b) return a.seconds() > b.seconds();
  // Equal sources give false, so in a full tie the row met first stays.
  return candidate.source > current.source;
}

AssetQuoteSeries AssetQuoteSeries::fromRecords(const std::vector<db::QuoteRecord>& records) {
  std::map<std::int64_t, const db::QuoteRecord*> byDay;  // sorted by date
  // The sources of one day share its instant; the local-time conversion is
  // the expensive part, so each instant is converted once.
  std::int64_t lastInstant = 0;
  std::int64_t lastKey = 0;
  // Zero is a valid instant, so a flag rather than a special value marks the first pass.
  bool haveLast = false;
  for (const auto& r : records) {
    if (!haveLast || r.day.seconds() != lastInstant) {
      lastInstant = r.day.seconds();
      lastKey = dayKey(r.day).seconds();
      haveLast = true;
    }
    const auto key = lastKey;
    // The map points into records, which outlives it, so no row is copied while choosing.
    auto [it, inserted] = byDay.emplace(key, &r);
    if (!inserted && prefer(r, *it->second)) it->second = &r;
  }
  AssetQuoteSeries series;
  series.points_.reserve(byDay.size());
  for (const auto& [day, r] : byDay) {
    series.points_.push_back({db::UnixTime::fromSeconds(day), r->open, r->high, r->low, r->close, r->volume});
  }
  return series;
}

std::optional<AssetDailyQuote> AssetQuoteSeries::latest() const {
  if (points_.empty()) return std::nullopt;
  return points_.back();
}

std::optional<Decimal> AssetQuoteSeries::change() const {
  if (points_.size() < 2) return std::nullopt;
  return points_.back().close - points_[points_.size() - 2].close;
}

std::optional<Decimal> AssetQuoteSeries::changePercent() const {
  const auto delta = change();
  if (!delta) return std::nullopt;
  const Decimal& previous = points_[points_.size() - 2].close;
  if (previous == Decimal()) return std::nullopt;
  // From 4 to 5 the quotient is exactly 0.25; from 3 to 4 it never ends and becomes 0.33333333.
  if (auto exact = Decimal::exactQuotient(*delta, previous)) return exact;
  return Decimal::divide(*delta, previous, 8, DecimalRounding::TowardZero);
}

}  // namespace cindral::assets
