#pragma once
// Keeps the stored daily quotes of every market-priced asset up to date:
// one sync plans a window per asset, fetches it through the market-data
// client with up to eight assets at once, writes the quotes and keeps the
// per-asset bookkeeping row. Reports only through its callbacks.

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/quote_sync_state_records.h"
#include "core/logging/app_logger.h"
#include "core/market_data/market_data_client.h"
#include "features/quotes/domain/quote_sync_models.h"
#include "features/quotes/domain/quote_sync_window.h"

namespace cindral::quotes {

struct SyncCallbacks {
  std::function<void(const QString& symbol, const QString& provider)> onAssetStart;
  std::function<void(const AssetSyncResult& result, int finished, int total)> onResult;
  std::function<void(int total)> onTotal;
};

// The open flag and the closed-at date of an asset's position.
struct PositionState {
  bool open = true;
  std::optional<QDateTime> closedAt;
  friend bool operator==(const PositionState&, const PositionState&) = default;
};

class QuoteSyncService {
 public:
  static constexpr int kMaxWorkers = 8;
  // More failures in a row than this and automatic runs leave the asset alone.
  static constexpr std::int64_t kMaxErrorCount = 9;

  using Clock = std::function<QDateTime()>;  // the current instant

  QuoteSyncService(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<market_data::MarketDataClient> client,
                   std::optional<AppLogger> logger = std::nullopt, Clock clock = {});

  // All not-deleted, active assets without `assetIds`. A run over an
  // explicit list (a user's or a data-health action) also tries assets that
  // failed too often, once more.
  QCoro::Task<SyncSummary> sync(std::optional<std::vector<std::string>> assetIds = std::nullopt,
                                SyncMode mode = SyncMode::incremental, SyncCallbacks callbacks = {});

  // Pure parts, exposed for their tests.
  static PositionState positionState(const std::vector<db::ActivityRecord>& activitiesOldestFirst);
  static QString effectiveProvider(const std::optional<db::QuoteSyncStateRecord>& state, const db::AssetRecord& asset);
  static std::vector<db::QuoteRecordsCompanion> toCompanions(const std::string& assetId,
                                                             const std::vector<market_data::MarketQuote>& quotes,
                                                             db::UnixTime now);
  static std::string quoteRowId(const std::string& assetId, const QDateTime& day, const QString& provider);

  bool isInFlight(const std::string& assetId) const { return inFlight_.contains(assetId); }

 private:
  struct RunContext;
  QCoro::Task<AssetSyncResult> syncAsset(db::AssetRecord asset, std::shared_ptr<RunContext> run);
  QCoro::Task<void> worker(std::shared_ptr<RunContext> run);

  std::shared_ptr<db::AppDatabase> db_;
  std::shared_ptr<market_data::MarketDataClient> client_;
  std::optional<AppLogger> logger_;
  Clock clock_;
  std::set<std::string> inFlight_;
};

}  // namespace cindral::quotes
