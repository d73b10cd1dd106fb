#pragma once
// One computation of the persisted projection: from the ledger rows, the
// stored projection and the pending dirty markers, decide how little work
// is enough (cache hit, facts only, quote revaluation, refold of some
// accounts from keyframes, or a full run), do it, add the holdings-mode
// accounts, persist, consume the markers and produce one timing line.
// kernelResultProvider runs it inside the application; the cindral-kernel
// tool, its tests and the benchmarks run it on a database file.

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "platform/compute/kernel_request.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::db {
class AppDatabase;
}  // namespace cindral::db
namespace cindral::projection {
class ProjectionCoordinator;
class ProjectionRepository;
class CachedProjection;
}  // namespace cindral::projection

namespace cindral::db {
class DatabaseSession;
}

namespace cindral::portfolio {

class FactsCache;

// Everything of the ledger one computation reads. The lists are shared
// with their providers, never copied.
struct LedgerInputs {
  template <class T>
  using List = std::shared_ptr<const std::vector<T>>;
  List<db::AccountRecord> accountRows;  // archived ones included
  List<db::AssetRecord> assetRows;
  List<db::ActivityRecord> activityRows;
  List<db::QuoteRecord> quoteRows;
  std::string baseCurrency = "USD";
  std::string timezone = "UTC";

  const std::vector<db::AccountRecord>& accounts() const { return *accountRows; }
  const std::vector<db::AssetRecord>& assets() const { return *assetRows; }
  const std::vector<db::ActivityRecord>& activities() const { return *activityRows; }
  const std::vector<db::QuoteRecord>& quotes() const { return *quoteRows; }
};

using SharedLedgerInputs = std::shared_ptr<const LedgerInputs>;

// The live rows of a database file and its finance settings; a row that
// does not read is named by table, id and column.
QCoro::Task<SharedLedgerInputs> readLedgerInputs(std::shared_ptr<db::AppDatabase> database);

// The live activities read straight into the kernel's form, as
// mapKernelActivities maps the stored rows, in stored order. With
// `accounts`, only the rows of those account ids (the others are passed
// over before they are decoded); `spare` more activities fit in the list
// without growing it, for a caller that appends its own.
std::vector<kernel::KernelActivity> readKernelActivities(db::DatabaseSession& s,
                                                         const std::unordered_set<std::string_view>* accounts = nullptr,
                                                         std::size_t spare = 0);

// The parts of the ledger a computation reads: the accounts, assets and
// settings always, activities and quotes only of the accounts and assets
// its work touches (an incremental computation on a file reads no more).
class LedgerReader {
 public:
  using Ids = std::vector<std::string>;
  using Activities = LedgerInputs::List<db::ActivityRecord>;
  using Quotes = LedgerInputs::List<db::QuoteRecord>;

  virtual ~LedgerReader() = default;
  // Accounts (archived ones included), assets and the finance settings;
  // the activity and quote lists may be empty.
  virtual QCoro::Task<SharedLedgerInputs> basics() = 0;
  // The live rows, in stored order, of:
  // the accounts' activities;
  virtual QCoro::Task<Activities> activitiesOfAccounts(Ids accountIds) = 0;
  // the activities naming one of the assets;
  virtual QCoro::Task<Activities> activitiesOfAssets(Ids assetIds) = 0;
  // every activity with a source group id (the legs of transfers and
  // conversions);
  virtual QCoro::Task<Activities> groupedActivities() = 0;
  // the accounts' activities dated from a few days before `from` on, every
  // leg of a group one of them belongs to, and the splits of the assets from
  // then on (what valuing the accounts' holdings of the assets from `from`
  // on reads of the ledger: an earlier split adjusts no later price; a few
  // rows of other activities may come with them);
  virtual QCoro::Task<Activities> activityWindow(Ids accountIds, Ids assetIds, kernel::KernelDate from) = 0;
  // the assets' quotes;
  virtual QCoro::Task<Quotes> quotesOfAssets(Ids assetIds) = 0;
  // the assets' quotes of every business day from `from` on and of the
  // last one before it (whole days; a few rows of days before that may come
  // with them).
  virtual QCoro::Task<Quotes> recentQuotesOfAssets(Ids assetIds, kernel::KernelDate from) = 0;
  // Everything.
  virtual QCoro::Task<SharedLedgerInputs> all() = 0;
  // The request of a full run over everything, mapped while the rows are
  // read so that the quotes are never held as rows too; none when this
  // reader has no such path (the rows of all() are mapped instead).
  virtual QCoro::Task<std::shared_ptr<compute::KernelRequest>> wholeRequest(kernel::KernelTime now) {
    (void)now;
    co_return std::shared_ptr<compute::KernelRequest>();
  }
  // The legs of every group with a leg of one of the accounts dated from a
  // few days before `from` on: every leg of such a group (more rows may
  // come with them).
  virtual QCoro::Task<Activities> groupedActivitiesFrom(Ids accountIds, kernel::KernelDate from);
  // The account's activities dated from a few days before `from` on (more
  // rows may come with them).
  virtual QCoro::Task<Activities> activitiesOfAccountFrom(std::string accountId, kernel::KernelDate from);
  // Of each account, its earliest posted activity by stored date (a run
  // that replays a window of an account still starts its days where the
  // account's history does); a few more rows may come with them.
  virtual QCoro::Task<Activities> firstActivitiesOfAccounts(Ids accountIds);
  // Every split of the assets, of any account and day (a few rows of other
  // activities may come with them).
  virtual QCoro::Task<Activities> splitsOfAssets(Ids assetIds);
  // Of each account and asset, one activity of the account naming the
  // asset, and every split of the assets (who holds what, and the splits
  // a change of its quotes reaches; more rows may come with them).
  virtual QCoro::Task<Activities> holdingActivitiesOfAssets(Ids assetIds);
};

// A reader over the whole ledger, loaded once on first use (the
// application's lists are in memory already).
std::shared_ptr<LedgerReader> wholeLedgerReader(std::function<QCoro::Task<SharedLedgerInputs>()> load);
// A reader that asks the file for each part.
std::shared_ptr<LedgerReader> databaseLedgerReader(std::shared_ptr<db::AppDatabase> database);
// The given accounts, assets and settings (the application's lists), and
// the file's activities and quotes, each part asked of the file.
std::shared_ptr<LedgerReader> basicsLedgerReader(SharedLedgerInputs basics, std::shared_ptr<db::AppDatabase> database);

// Thrown when the computation is no longer the current one; never logged
// and never recorded as a failure.
struct ProjectionAborted {};

class CacheHitAhead;

struct DriverOptions {
  // The day to project to; today (local) when not given.
  std::optional<kernel::KernelDate> asOf;
  // The machine's zone id recorded with stored days; the system's when empty.
  std::string zoneId;
  // Plan, progress, timing and failure lines ("[投影影响] ...").
  std::function<void(const std::string&)> log;
  // Whether this computation is still the current one; checked after every wait.
  std::function<bool()> alive;
  // The facts of the latest write, kept between computations; none in a
  // one-shot tool.
  FactsCache* factsCache = nullptr;
  // The holdings snapshots of holdings-mode accounts.
  SharedHoldingsData holdings = HoldingsData::empty();
  // Where an incremental computation reads its parts of the ledger; the
  // whole ledger of `inputs` when not given.
  std::shared_ptr<LedgerReader> reader;
  // Whether the result is made ready for the application's readers (its
  // compiled ledger and surfaces filled on the worker); a one-shot tool
  // that only persists the result leaves them to a reader.
  bool prepareForReaders = true;
  // Given, a full run's, a refold's or a revaluation's result comes back
  // before its write has ended (on a large ledger a full write takes as
  // long as the run; after one edit the write is a third of the wait): the
  // write is handed over here, to be kept until it ends, while the caller
  // keeps the repository and the coordinator alive. What such a result
  // reads of the store later is asked after the write and accepts the store
  // before it too (a failed write leaves those rows as they were). The database's worker runs it
  // before anything asked of the store later, so a later load or write
  // sees it. A failed write is logged and recorded as a failed computation
  // is, and the coordinator's progress shows it. Without it the result
  // comes back once written (the tool, the store's tests).
  std::function<void(QCoro::Task<void>)> writeBehind;
  // A warm start's hit begun as the database opened (with a facts cache only).
  std::shared_ptr<CacheHitAhead> ahead;
};

struct DriverOutcome {
  std::string path;  // "cache-hit", "facts-only", "revalue", "incremental" or "full"
  projection::MarkerProjectionPlan plan;
  kernel::SharedKernelResult result;
  std::string timingLine;  // "[投影耗时] ..."
};

// The ledger is read through `inputs` only when a path needs it (a cache
// hit without holdings-mode accounts needs none of it).
QCoro::Task<DriverOutcome> refreshProjection(projection::ProjectionRepository& repository,
                                             projection::ProjectionCoordinator& coordinator,
                                             std::function<QCoro::Task<SharedLedgerInputs>()> inputs,
                                             DriverOptions options);

// Whole milliseconds with "ms": the remainder dropped.
std::string millisText(std::chrono::microseconds d);
// The repository's last write as "full:3a/120r/45ms"; "-" before the first.
std::string writeText(const projection::ProjectionRepository& repository);

// Asset id → accounts that hold or held it: activities, holdings snapshot
// positions and the cached states (empty asset ids skipped).
projection::HoldersByAsset holdersByAsset(const std::vector<db::ActivityRecord>& activities,
                                          const projection::CachedProjection* cache, const HoldingsData& holdings);

// The codes whose pair to the base currency must exist: account, asset
// quote and display currencies, normalised (minor units to their major
// currency), non-empty and other than the base, in first-seen order.
std::vector<std::string> requiredFxCurrencies(const std::vector<std::string>& accountCurrencies,
                                              const std::vector<std::string>& assetQuoteCurrencies,
                                              const std::string& baseCurrency,
                                              const std::vector<std::string>& displayCurrencies);

}  // namespace cindral::portfolio
