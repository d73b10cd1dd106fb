#pragma once
// How old each account's latest stored valuation and each asset's latest
// quote is, with the stale ones marked: the quick counterpart of the
// data-health check (ages and flags, no messages).

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database/unix_time.h"

namespace cindral::db {
class AppDatabase;
}

namespace cindral::portfolio {

struct FreshnessEntry {
  std::string id;
  std::optional<db::UnixTime> latest;
  std::optional<std::int64_t> ageDays;  // whole days to the start of today; 0 or less when in the future
  bool stale = true;
  friend bool operator==(const FreshnessEntry&, const FreshnessEntry&) = default;
};

struct FreshnessReport {
  std::vector<FreshnessEntry> accounts;  // active, non-archived accounts in account order
  std::vector<FreshnessEntry> assets;    // active assets in asset order
};

class FreshnessService {
 public:
  static constexpr std::int64_t kAccountLimitDays = 3;
  static constexpr std::int64_t kAssetLimitDays = 7;

  explicit FreshnessService(std::shared_ptr<db::AppDatabase> database) : database_(std::move(database)) {}
  // Database errors propagate.
  QCoro::Task<FreshnessReport> check() const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
};

// An entry of a latest date against the start of today.
FreshnessEntry freshnessEntry(std::string id, std::optional<db::UnixTime> latest, db::UnixTime todayStart,
                              std::int64_t limitDays);

}  // namespace cindral::portfolio
