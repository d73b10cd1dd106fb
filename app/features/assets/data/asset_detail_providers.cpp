/*
 * Defines the reads behind one asset's detail page, each keyed by asset id and run against the
 * database the provider watches. Lots, disposals and activities go through selectFor(), which runs
 * a table select with a given WHERE tail; the asset row and the quotes go through their DAOs.
 * Sorting is done in SQL except for quotes, which are sorted in memory after loading.
 */
#include "features/assets/data/asset_detail_providers.h"

#include <algorithm>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/database_providers.h"

namespace cindral::assets {

namespace {

using db::DatabaseSession;
using db::SqlValue;

// The tail must hold exactly one "?", which is bound to assetId. Parameters are taken by value
// because a coroutine may resume after the caller's references have ended; the frame then owns the
// database pointer until the rows are read.
template <class TableT>
QCoro::Task<std::vector<typename TableT::Row>> selectFor(std::shared_ptr<db::AppDatabase> database, std::string tail,
                                                        std::string assetId) {
  auto read = [tail = std::move(tail), assetId = std::move(assetId)](DatabaseSession& s) {
    const std::vector<SqlValue> args{assetId};
    return s.select(TableT(), tail, args);
  };
  co_return co_await database->run(std::move(read));
}

}  // namespace

const FutureProviderFamily<std::optional<db::AssetRecord>, std::string> assetDetailProvider{
    "assetDetailProvider",
    [](Ref ref, const std::string& assetId) -> QCoro::Task<std::optional<db::AssetRecord>> {
      return db::assetDao(*ref.watch(db::appDatabaseProvider)).getById(assetId, false);
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::vector<db::QuoteRecord>, std::string> assetQuotesProvider{
    "assetQuotesProvider",
    [](Ref ref, const std::string& assetId) -> QCoro::Task<std::vector<db::QuoteRecord>> {
      auto database = ref.watch(db::appDatabaseProvider);
      // The watch happens before this inner coroutine starts. It captures nothing and takes its
      // data as parameters, because captures would die with the temporary lambda while parameters
      // live in the coroutine frame.
      return [](std::shared_ptr<db::AppDatabase> database, std::string assetId) -> QCoro::Task<std::vector<db::QuoteRecord>> {
        const auto dao = db::quoteDao(*database);
        auto rows = co_await dao.getForAsset(std::move(assetId));
        // Stable, so quotes of the same day from different sources keep the order in which the DAO
        // returned them.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.day.seconds() < b.day.seconds(); });
        co_return rows;
      }(std::move(database), assetId);
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::vector<db::LotRecord>, std::string> assetLotsProvider{
    "assetLotsProvider",
    [](Ref ref, const std::string& assetId) {
      return selectFor<db::LotRecordsTable>(ref.watch(db::appDatabaseProvider),
                                            "WHERE asset_id = ? ORDER BY acquired_at ASC", assetId);
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::vector<db::LotDisposalRecord>, std::string> assetDisposalsProvider{
    "assetDisposalsProvider",
    [](Ref ref, const std::string& assetId) {
      return selectFor<db::LotDisposalRecordsTable>(ref.watch(db::appDatabaseProvider),
                                                    "WHERE asset_id = ? ORDER BY disposed_at DESC", assetId);
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::vector<db::ActivityRecord>, std::string> assetActivitiesProvider{
    "assetActivitiesProvider",
    [](Ref ref, const std::string& assetId) {
      // Keeps activities of any status and type; the limit is applied after the descending sort,
      // so the rows cut off are the oldest.
      return selectFor<db::ActivityRecordsTable>(
          ref.watch(db::appDatabaseProvider),
          "WHERE asset_id = ? AND deleted_at IS NULL ORDER BY activity_date DESC LIMIT 50", assetId);
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::vector<db::ActivityRecord>, std::string> assetTradeActivitiesProvider{
    "assetTradeActivitiesProvider",
    [](Ref ref, const std::string& assetId) {
      // Has no limit, unlike the list above, so the whole trade history is returned; drafts or
      // other unposted rows are left out by the status test.
      return selectFor<db::ActivityRecordsTable>(
          ref.watch(db::appDatabaseProvider),
          "WHERE asset_id = ? AND deleted_at IS NULL AND status = 'posted' AND type IN ('buy', 'sell') "
          "ORDER BY activity_date ASC",
          assetId);
    },
    Lifetime::KeepAlive};

}  // namespace cindral::assets
