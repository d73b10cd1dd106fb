#pragma once
// The cells of a stored row read as they stand, for writers that put a
// record's text together straight from the statement instead of mapping
// the row first. A writer takes this way only for cells the record's own
// reading would take unchanged (text as text, times and flags as integers,
// decimals already in their canonical text); for any other row ok() turns
// false and it maps the row, so its text and every failure stay those of
// the mapped record.

#include <optional>
#include <string_view>

#include "core/database/sqlite_connection.h"
#include "core/database/table.h"
#include "core/database/tables/activity_records.h"
#include "core/database/unix_time.h"

namespace cindral::exporting {

// The text Decimal gives back for itself: an optional "-", digits without a
// leading zero, an optional fraction without a trailing zero, never "-0".
inline bool canonicalDecimalText(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  const bool negative = i < n && s[i] == '-';
  if (negative) ++i;
  const std::size_t start = i;
  bool nonZero = false;
  while (i < n && s[i] >= '0' && s[i] <= '9') nonZero |= s[i++] != '0';
  if (i == start || (i - start > 1 && s[start] == '0')) return false;
  if (i == n) return !(negative && !nonZero);
  if (s[i] != '.' || i + 1 == n || s[n - 1] == '0') return false;
  for (++i; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Over the statement itself, or any other row of the same cells.
template <class Row>
class StoredCellsOf {
 public:
  StoredCellsOf(const Row& row, const db::ColumnPlan& plan) : row_(row), plan_(plan) {}
  bool ok() const { return ok_; }

  std::string_view text(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type != db::SqlType::Text) ok_ = false;
    return v.text;
  }
  std::optional<std::string_view> optText(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type == db::SqlType::Null) return std::nullopt;
    if (v.type != db::SqlType::Text) ok_ = false;
    return v.text;
  }
  std::string_view decimal(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type != db::SqlType::Text || !canonicalDecimalText(v.text)) ok_ = false;
    return v.text;
  }
  std::optional<std::string_view> optDecimal(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type == db::SqlType::Null) return std::nullopt;
    if (v.type != db::SqlType::Text || !canonicalDecimalText(v.text)) ok_ = false;
    return v.text;
  }
  db::UnixTime time(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type != db::SqlType::Integer) ok_ = false;
    return db::UnixTime(v.integer);
  }
  std::optional<db::UnixTime> optTime(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type == db::SqlType::Null) return std::nullopt;
    if (v.type != db::SqlType::Integer) ok_ = false;
    return db::UnixTime(v.integer);
  }
  bool flag(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type != db::SqlType::Integer) ok_ = false;
    return v.integer != 0;
  }
  std::optional<bool> optFlag(std::size_t col) {
    const db::SqlValueView v = at(col);
    if (v.type == db::SqlType::Null) return std::nullopt;
    if (v.type != db::SqlType::Integer) ok_ = false;
    return v.integer != 0;
  }

 private:
  db::SqlValueView at(std::size_t col) const {
    const int index = plan_.indexOf(col);
    return index < 0 ? db::SqlValueView{} : row_.valueAt(index);
  }
  const Row& row_;
  const db::ColumnPlan& plan_;
  bool ok_ = true;
};

using StoredCells = StoredCellsOf<db::SqliteStatement>;

// An activity row's cells in the table's column order, as both writers take
// them; ok() of the reader tells whether they can be used as they stand.
struct ActivityCells {
  std::string_view id;
  std::string_view accountId;
  std::optional<std::string_view> assetId;
  std::string_view type;
  std::optional<std::string_view> subtype;
  std::string_view status;
  db::UnixTime activityDate;
  std::optional<std::string_view> quantity;
  std::optional<std::string_view> unitPrice;
  std::optional<std::string_view> amount;
  std::optional<std::string_view> fee;
  std::optional<std::string_view> tax;
  std::optional<std::string_view> splitRatio;
  std::string_view currency;
  std::optional<std::string_view> notes;
  std::optional<std::string_view> sourceGroupId;
  std::optional<std::string_view> idempotencyKey;
  std::optional<std::string_view> sourceRecordId;
  std::optional<std::string_view> sourceSystem;
  std::optional<std::string_view> metadataJson;
  std::optional<bool> isExternal;
  std::optional<std::string_view> fxRate;
  std::optional<std::string_view> activityTypeOverride;
  bool needsReview = false;
  bool isUserModified = false;
  db::UnixTime createdAt;
  db::UnixTime updatedAt;
};

template <class Row>
ActivityCells readActivityCells(StoredCellsOf<Row>& c) {
  using Col = db::ActivityRecordsTable::Col;
  ActivityCells a;
  a.id = c.text(Col::id);
  a.accountId = c.text(Col::accountId);
  a.assetId = c.optText(Col::assetId);
  a.type = c.text(Col::type);
  a.subtype = c.optText(Col::subtype);
  a.status = c.text(Col::status);
  a.activityDate = c.time(Col::activityDate);
  (void)c.optTime(Col::settlementDate);  // read by the record, not written
  a.quantity = c.optDecimal(Col::quantity);
  a.unitPrice = c.optDecimal(Col::unitPrice);
  a.amount = c.optDecimal(Col::amount);
  a.fee = c.optDecimal(Col::fee);
  a.tax = c.optDecimal(Col::tax);
  a.splitRatio = c.optDecimal(Col::splitRatio);
  a.currency = c.text(Col::currency);
  a.notes = c.optText(Col::notes);
  a.sourceGroupId = c.optText(Col::sourceGroupId);
  a.idempotencyKey = c.optText(Col::idempotencyKey);
  a.sourceRecordId = c.optText(Col::sourceRecordId);
  a.sourceSystem = c.optText(Col::sourceSystem);
  a.metadataJson = c.optText(Col::metadataJson);
  a.isExternal = c.optFlag(Col::isExternal);
  a.fxRate = c.optDecimal(Col::fxRate);
  a.activityTypeOverride = c.optText(Col::activityTypeOverride);
  a.needsReview = c.flag(Col::needsReview);
  a.isUserModified = c.flag(Col::isUserModified);
  a.createdAt = c.time(Col::createdAt);
  a.updatedAt = c.time(Col::updatedAt);
  (void)c.optTime(Col::deletedAt);
  return a;
}

}  // namespace cindral::exporting
