#pragma once
// The compact stored form of one account's valuation series: the values its
// daily valuation rows read back as (each decimal as the exact coefficient
// and scale its text parses to, the status and currency texts as written),
// so that a cache hit builds the series without reading and parsing every
// cell of those rows. The rows stay the authority; this form is written
// beside them in the same transaction and a reader that finds it missing or
// not matching them reads the rows instead.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/tables/daily_account_valuation_records.h"
#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/valuation/valuation_models.h"

namespace cindral::projection {

// What the reader checks against the account's valuation rows before it
// trusts the stored form: their number and their first and last stored day.
struct StoredSeriesShape {
  std::size_t rows = 0;
  std::int64_t firstDay = 0;  // stored seconds
  std::int64_t lastDay = 0;

  friend bool operator==(const StoredSeriesShape&, const StoredSeriesShape&) = default;
};

// Builds the stored form from the rows of one account in date order, as
// they are written.
class StoredSeriesEncoder {
 public:
  void add(const db::DailyAccountValuationRecordsCompanion& row);
  // A row as read back from the table.
  void add(const db::DailyAccountValuationRecord& row);
  // The rows of an earlier stored form dated before `day` (stored seconds),
  // in place of rows that stay in the table unchanged. False when the text
  // is no stored form this code reads; nothing is added then.
  bool addStoredBefore(std::string_view stored, std::int64_t day);
  // A row given cell by cell: its stored day and its five texts (account
  // and base currency, value and basis status, flow source), then exactly
  // 18 figures in table order, each by figure() when it is a 64-bit
  // coefficient with trailing zeros dropped, by figureText() when it is a
  // wider one (its canonical text), else by value().
  void startRow(std::int64_t day, const std::string_view (&texts)[5]);
  void figure(std::int64_t coefficient, int scale) {
    char bytes[11];
    bytes[0] = static_cast<char>(scale);
    std::size_t n = 1;
    std::uint64_t v = (static_cast<std::uint64_t>(coefficient) << 1) ^ static_cast<std::uint64_t>(coefficient >> 63);
    while (v >= 0x80) {
      bytes[n++] = static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    bytes[n++] = static_cast<char>(v);
    body_.append(bytes, n);
  }
  // A figure whose coefficient does not fit 64 bits, by its text.
  void figureText(std::string_view text) {
    body_.push_back(static_cast<char>(0xFF));
    varint(text.size());
    body_.append(text);
  }
  void value(const Decimal& stored) { addDecimal(stored); }

  std::size_t rows() const noexcept { return rows_; }
  std::int64_t firstDay() const noexcept { return first_; }
  std::int64_t lastDay() const noexcept { return last_; }
  std::string finish() const;

 private:
  std::size_t paletteIndex(std::string_view text);
  void addDecimal(const Decimal& value);
  void addDay(std::int64_t day);
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      body_.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    body_.push_back(static_cast<char>(v));
  }

  std::vector<std::string> palette_;
  std::size_t lastIndex_[5] = {};  // each text column's last entry
  std::string body_;
  std::size_t rows_ = 0;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
};

// The shape recorded in a stored form; nothing when it is none this code reads.
std::optional<StoredSeriesShape> storedSeriesShape(std::string_view stored);

// Of a decoded stored form: its shape and the currencies of its first row.
struct StoredSeriesHead {
  StoredSeriesShape shape;
  std::string accountCurrency;
  std::string baseCurrency;
};

// Stored seconds to the local date they stand for (the caller may memoise).
using StoredDayReader = std::function<kernel::KernelDate(std::int64_t)>;

// Appends the rows of a stored form to `out` as valuations of `accountId`
// (scope, date, currency and every figure set as the rows would give them)
// and gives its head. False, with `out` as it was, when the text is no
// stored form this code reads or does not decode to its end.
bool appendStoredSeries(std::string_view stored, const std::string& accountId, const StoredDayReader& dateOf,
                        std::vector<kernel::DailyValuation>& out, StoredSeriesHead& head);

}  // namespace cindral::projection
