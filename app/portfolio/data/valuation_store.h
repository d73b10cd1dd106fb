#pragma once
// ValuationStore: daily_account_valuation_records and, beside "@cache",
// each account's series in its compact stored form.

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/projection_state_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/data/projection_store.h"
#include "portfolio/data/projection_write.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/projection_plan.h"

#include <thread>

namespace cindral::projection {

// From codec version 6 each account's valuation series is stored in its
// compact form ("@series:6:" and the account id), written in the same
// transaction as the account's valuation rows.
inline constexpr std::string_view kSeriesScopePrefix = "@series:6:";


class ValuationStore {
 public:
  explicit ValuationStore(std::shared_ptr<ProjectionStoreContext> context) : context_(std::move(context)) {}

  // Every stored account series as the store is now or as a later write
  // with `stamp` leaves it, read when called (waiting for the database, as
  // factsLoader); throws when another write came in between.
  std::function<kernel::OrderedIdMap<kernel::ValuationSeries>()> storedSeriesReader(const CachedProjection& cache,
                                                                                    std::string stamp);
  // Of the accounts, those with stored valuation rows.
  QCoro::Task<std::set<std::string>> accountsWithSeries(std::vector<std::string> accounts);
  // The number of days with a stored valuation of some account.
  QCoro::Task<std::size_t> storedDayCount();
  QCoro::Task<void> clear();

 private:
  std::shared_ptr<ProjectionStoreContext> context_;
};

// ------------------------------------------------------- exposed for tests

// The stored day of a kernel date: its local midnight.
db::UnixTime storedDay(kernel::KernelDate date);
// The local calendar date of a stored time.
kernel::KernelDate localDateOf(db::UnixTime time);
// "acct-1_20240305".
std::string valuationRowId(const std::string& accountId, kernel::KernelDate date);
db::DailyAccountValuationRecordsCompanion valuationRow(const kernel::DailyValuation& v, const std::string& baseCurrency,
                                                        db::UnixTime writeTime);
// Per-account series and the "@scope" series of stored valuation rows, fed
// one row at a time (rows of one account in date order need no sort).
class StoredSeriesBuilder {
 public:
  // The number of rows an account will get, so its list grows once.
  void reserve(const std::string& accountId, std::size_t count);
  void add(const db::DailyAccountValuationRecord& row);
  // A new valuation at the end of the account's list, built in place for
  // the caller to fill (scope and currency set).
  kernel::DailyValuation& append(std::string_view accountId, std::string_view accountCurrency,
                                 std::string_view baseCurrency);
  bool hasRows() const { return !accounts_.empty(); }
  // The base currency of the first row fed.
  const std::string& baseCurrency() const noexcept { return base_; }
  std::pair<kernel::OrderedIdMap<kernel::ValuationSeries>, kernel::ValuationSeries> finish() &&;
  // The account series alone, without the "@scope" series.
  kernel::OrderedIdMap<kernel::ValuationSeries> finishAccounts() &&;

 private:
  kernel::OrderedIdMap<kernel::ValuationSeries> accounts_;
  std::unordered_map<std::string, std::size_t> counts_;
  std::string base_;
  kernel::SharedString lastScope_;
  kernel::SharedString lastCurrency_;
};

// Per-account series and the "@scope" series of stored valuation rows.
std::pair<kernel::OrderedIdMap<kernel::ValuationSeries>, kernel::ValuationSeries> buildStoredSeries(
    const std::vector<db::DailyAccountValuationRecord>& rows);


}  // namespace cindral::projection
