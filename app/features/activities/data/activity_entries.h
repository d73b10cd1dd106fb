#pragma once
// The activities as the transactions page keeps them: the few fields its
// filters and tiles read, with the texts in one buffer and the small sets
// (accounts, assets, types, statuses, currencies) stored once. A full
// ActivityRecord is close to a kilobyte; an entry is about a fifth of that,
// and a list of them is freed in a handful of calls. At 200,000 activities
// the full records held the page's window about 150 MB above its start-up
// peak (bench_window BM_WindowPages/200k, peak_rss_mb).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"

namespace cindral::activities {

class ActivityEntries {
 public:
  void reserve(std::size_t count);
  // Keeps the fields record() gives back.
  void add(const db::ActivityRecord& activity);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  std::string_view id(std::size_t i) const { return view(rows_[i].id); }
  const std::string& accountId(std::size_t i) const { return words_[rows_[i].account]; }
  // Null for none.
  const std::string* assetId(std::size_t i) const;
  ActivityType type(std::size_t i) const { return rows_[i].kind; }
  db::UnixTime activityDate(std::size_t i) const { return rows_[i].date; }
  std::optional<std::string_view> notes(std::size_t i) const;

  // The activity with id, account, asset, type, status, date, quantity,
  // unit price, amount, split ratio, currency, notes and its charge lines'
  // metadata as stored; every other field empty.
  db::ActivityRecord record(std::size_t i) const;

  // The heap the list holds (big decimals aside), for the benchmarks.
  std::size_t memoryBytes() const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFF'FFFFu;
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = kNone;  // kNone: no text
  };
  struct Row {
    db::UnixTime date;
    std::optional<Decimal> quantity;
    std::optional<Decimal> unitPrice;
    std::optional<Decimal> amount;
    std::optional<Decimal> splitRatio;
    Span id;
    Span notes;
    Span metadata;
    std::uint32_t account = 0;
    std::uint32_t asset = kNone;
    std::uint32_t typeText = 0;
    std::uint32_t status = 0;
    std::uint32_t currency = 0;
    ActivityType kind = ActivityType::unknown;
  };

  std::uint32_t word(const std::string& text);
  Span keep(const std::optional<std::string>& text);
  std::string_view view(const Span& span) const { return {texts_.data() + span.at, span.size}; }
  std::optional<std::string> optText(const Span& span) const;

  std::vector<Row> rows_;
  std::string texts_;
  std::vector<std::string> words_;
  std::unordered_map<std::string, std::uint32_t> wordIndex_;
};

using ActivityEntryList = std::shared_ptr<const ActivityEntries>;

}  // namespace cindral::activities
