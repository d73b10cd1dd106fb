#pragma once
// AssetRepository: the writer through which screens, the import, the mail
// review and the health fixes create and change instruments and their manual
// quotes. Asset and manual-quote ids are deterministic so two devices that
// enter the same instrument or price name the same row; every change is
// recorded in the sync outbox inside the transaction of its row writes.

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/unix_time.h"
#include "core/domain/domain_enums.h"
#include "core/logging/app_logger.h"
#include "core/money/decimal.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::assets {

// An operation that cannot go on in the state found; the message is the
// user-facing text.
class AssetStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// What findOrCreate is given: the five required fields, then the optional
// ones (each absent by default; an absent or blank one never clears a value).
struct AssetFindOrCreateRequest {
  InstrumentType instrumentType = InstrumentType::equity;
  std::string name;
  std::string quoteCurrency;
  std::string quoteMode = "manual";  // "market" or "manual"
  std::string symbol;

  std::optional<std::string> exchangeMic;
  std::optional<std::string> preferredProvider;
  std::optional<std::string> providerSymbol;
  std::optional<std::string> isin;
  std::optional<std::string> cusip;
  std::optional<std::string> figi;
  std::optional<std::string> occSymbol;
  std::optional<std::string> optionType;
  std::optional<Decimal> strike;
  std::optional<db::UnixTime> expiry;
  std::optional<Decimal> couponRate;
  std::optional<db::UnixTime> maturityDate;
  std::optional<Decimal> faceValue;
  std::optional<std::string> riskCategory;
  std::optional<std::string> customGroup;
  std::optional<std::string> subType;
  std::optional<bool> isAlternative;
  std::optional<Decimal> purchasePrice;
  std::optional<db::UnixTime> purchaseDate;
};

// The fields updateProfile may set; absent ones stay as stored.
struct AssetProfilePatch {
  std::optional<std::string> assetClass;
  std::optional<std::string> country;
  std::optional<std::string> sector;
  std::optional<std::string> isin;
  std::optional<std::string> optionType;
  std::optional<std::string> underlyingAssetId;
  std::optional<Decimal> contractMultiplier;
  std::optional<Decimal> strike;
  std::optional<db::UnixTime> expiry;
  std::optional<bool> isAlternative;
};

class AssetRepository {
 public:
  // The clock gives the current time; tests set their own.
  using Clock = db::UnixTime (*)();

  AssetRepository(std::shared_ptr<db::AppDatabase> database, std::optional<AppLogger> logger,
                  std::shared_ptr<const sync::SyncOutboxService> outbox, Clock clock = &db::UnixTime::now);

  // The row found (restored, patched) or created; symbol, name, type and
  // currency of an existing row never change. "资产创建失败" when a new row
  // cannot be read back.
  QCoro::Task<db::AssetRecord> findOrCreate(AssetFindOrCreateRequest request) const;
  // Live rows only (active or not).
  QCoro::Task<std::optional<db::AssetRecord>> getById(std::string id) const;
  // Active, live assets by symbol; emits on every change of the table.
  Stream<std::vector<db::AssetRecord>> watchAll() const;

  // Stores the close under local midnight of `day`'s local date; the id is
  // the given one, else the deterministic one of asset, date and source.
  QCoro::Task<void> saveManualQuote(std::string assetId, Decimal close, std::optional<db::UnixTime> createdAt,
                                    std::string currency, db::UnixTime day, std::optional<std::string> quoteId,
                                    std::string source) const;
  // Soft delete whatever the source.
  QCoro::Task<void> deleteManualQuote(std::string quoteId) const;
  // Today's "manual" price: one row per day, kept id and creation time, a
  // deleted one comes back.
  QCoro::Task<void> savePrice(std::string assetId, std::string currency, Decimal price) const;
  // Given fields as they stand (the caller normalises); nothing is cleared.
  QCoro::Task<void> updateProfile(std::string assetId, AssetProfilePatch patch) const;

 private:
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::optional<AppLogger> logger_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
  Clock clock_;
};

// Local midnight of the local calendar date of `t`.
db::UnixTime localMidnightOf(db::UnixTime t);

// "TENCENT" for CNY and HKD, "SINA" for USD, else nothing (automatic choice).
std::optional<std::string> defaultQuoteProviderForCurrency(const std::string& currency);

extern const Provider<std::shared_ptr<AssetRepository>> assetRepositoryProvider;
extern const StreamProvider<std::vector<db::AssetRecord>> assetsProvider;
extern const StreamProvider<std::vector<db::QuoteRecord>> quotesProvider;
// The ids of the assets with more than one quote row, in id order: what a
// benchmark choice reads of the quotes, without their rows (millions of
// them at 200,000 activities); let go when nothing listens.
extern const StreamProvider<std::vector<std::string>> multiQuotedAssetIdsProvider;

}  // namespace cindral::assets
