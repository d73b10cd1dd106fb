/*
 * Fills gaps in stored asset rows from the profiles that market data providers return. sync()
 * loads all assets, keeps the active market-quoted ones and handles them one at a time: fetch the
 * profile, collect the fields that are still empty, write them if there are any, then mark the
 * asset as enriched. An error in one asset is logged and counted, and the loop goes on with the
 * next.
 */
#include "features/assets/data/asset_profile_sync_service.h"

#include <algorithm>
#include <cctype>

#include "core/database/app_database.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_client.h"
#include "core/market_data/market_data_providers.h"

namespace cindral::assets {

namespace {

// A missing text stays missing, but a blank one becomes an empty string, so callers must also test
// for empty().
std::optional<std::string> trimmed(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->trimmed().toStdString();
}

// Rethrows to recover the type. The market data exception is caught first because it has its own
// toString() text.
QString errorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const market_data::MarketDataException& x) {
    return x.toString();
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

// " ETF " becomes "etf" and gives "equity". An unlisted type gives nothing, and sync() then leaves
// the asset class unset.
std::optional<std::string> defaultAssetClassOf(const std::string& instrumentType) {
  const std::string t = QString::fromStdString(instrumentType).trimmed().toLower().toStdString();
  if (t == "equity" || t == "etf" || t == "fund" || t == "private_equity") return "equity";
  if (t == "bond") return "fixed_income";
  if (t == "crypto") return "crypto";
  if (t == "fx") return "cash";
  if (t == "property" || t == "vehicle" || t == "collectible" || t == "precious_metal") return "alternative";
  if (t == "liability") return "liability";
  return std::nullopt;
}

AssetProfileSyncService::AssetProfileSyncService(std::shared_ptr<db::AppDatabase> database,
                                                 std::shared_ptr<market_data::MarketDataClient> client,
                                                 std::optional<AppLogger> logger)
    : database_(std::move(database)), client_(std::move(client)), logger_(std::move(logger)) {}

QCoro::Task<AssetProfileSyncSummary> AssetProfileSyncService::sync() const {
  // Copies: the members must outlive every await even if the caller lets go.
  const std::shared_ptr<db::AppDatabase> database = database_;
  const std::shared_ptr<market_data::MarketDataClient> client = client_;
  const std::optional<AppLogger> logger = logger_;

  std::vector<db::AssetRecord> assets = co_await db::assetDao(database).getAll();
  // Runs before the count below, so scanned covers only the assets that are really tried.
  std::erase_if(assets, [](const db::AssetRecord& a) { return !a.isActive || a.quoteMode != "market"; });

  AssetProfileSyncSummary summary;
  summary.scanned = static_cast<int>(assets.size());
  for (const db::AssetRecord& asset : assets) {
    // The try sits inside the loop so that one failed asset does not end the pass. getAll() above
    // is outside it, so its error reaches the caller.
    try {
      market_data::QuoteContext context = client->contextForAsset(asset);
      const market_data::AssetProfile profile = co_await client->registry()->getProfile(std::move(context));
      const std::optional<std::string> name = trimmed(profile.name);
      // The industry stands in only when the profile carries no sector.
      const std::optional<std::string> sector = profile.sector ? trimmed(profile.sector) : trimmed(profile.industry);
      const std::optional<std::string> country = trimmed(profile.country);

      db::AssetProfileUpdate update;
      bool any = false;
      // A name equal to the symbol counts as not yet filled: symbol "ABC" with name "ABC" takes
      // the profile's name, while "My ABC" is kept. The comma joins both assignments under the one
      // if, so any is set only together with a field.
      if (asset.name == asset.symbol && name && !name->empty()) update.name = *name, any = true;
      if (!asset.sector && sector && !sector->empty()) update.sector = *sector, any = true;
      if (!asset.country && country && !country->empty()) update.country = *country, any = true;
      // Derived from the stored instrument type, not from the profile, so it can be filled even
      // when the profile is blank.
      if (!asset.assetClass) {
        if (auto c = defaultAssetClassOf(asset.instrumentType)) update.assetClass = *c, any = true;
      }
      if (any) {
        co_await db::assetDao(database).updateProfile(asset.id, update);
        ++summary.updated;
      }
      // Also reached when nothing needed writing, but skipped when the fetch or the update throws.
      co_await db::quoteSyncStateDao(database).markProfileEnriched(asset.id);
    } catch (...) {
      if (logger) {
        logger->warning(QStringLiteral("[资产资料] 同步失败 | ") + QString::fromStdString(asset.symbol) +
                        QStringLiteral(" | ") + errorText(std::current_exception()));
      }
      ++summary.failed;
    }
  }
  if (logger) {
    logger->info(QStringLiteral("[资产资料] 同步完成 | 扫描=") + QString::number(summary.scanned) +
                 QStringLiteral(" | 更新=") + QString::number(summary.updated) + QStringLiteral(" | 失败=") +
                 QString::number(summary.failed));
  }
  co_return summary;
}

const Provider<std::shared_ptr<AssetProfileSyncService>> assetProfileSyncServiceProvider{
    "assetProfileSyncServiceProvider", [](Ref ref) {
      // A pass already running keeps the objects it copied at its start, even if this provider
      // later builds another service.
      return std::make_shared<AssetProfileSyncService>(ref.watch(db::appDatabaseProvider),
                                                       ref.watch(market_data::marketDataClientProvider),
                                                       ref.watch(taggedLoggerProvider(QStringLiteral("资产资料"))));
    }};

}  // namespace cindral::assets
