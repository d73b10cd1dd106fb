#pragma once
// AssetDao: asset_records, the instruments. getAll and watchAll list live
// and active instruments by symbol; the other reads look at deleted_at only.
// Every write by id stamps updated_at with now (UTC).

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/asset_records.h"

namespace cindral::db {

// The profile fields updateProfile may change: each one given overwrites its
// column, each one left empty keeps it (so nothing can be cleared this way).
struct AssetProfileUpdate {
  std::optional<std::string> name;
  std::optional<std::string> exchangeMic;
  std::optional<std::string> providerSymbol;
  std::optional<std::string> isin;
  std::optional<std::string> cusip;
  std::optional<std::string> figi;
  std::optional<std::string> occSymbol;
  std::optional<Decimal> couponRate;
  std::optional<UnixTime> maturityDate;
  std::optional<Decimal> faceValue;
  std::optional<Decimal> contractMultiplier;
  std::optional<std::string> optionType;
  std::optional<Decimal> strike;
  std::optional<UnixTime> expiry;
  std::optional<std::string> underlyingAssetId;
  std::optional<std::string> assetClass;
  std::optional<bool> isAlternative;
  std::optional<Decimal> purchasePrice;
  std::optional<UnixTime> purchaseDate;
  std::optional<std::string> subType;
  std::optional<std::string> sector;
  std::optional<std::string> country;
  std::optional<std::string> riskCategory;
  std::optional<std::string> customGroup;
};

class AssetDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  std::vector<AssetRecord> getAll(DatabaseSession& s) const;
  // Active or not; soft-deleted only with includeDeleted.
  std::optional<AssetRecord> getById(DatabaseSession& s, const std::string& id, bool includeDeleted = false) const;
  // Live rows whose id is listed, active or not; no order. Long lists are
  // read in several statements, each within SQLite's variable limit.
  std::vector<AssetRecord> getByIds(DatabaseSession& s, const std::vector<std::string>& ids) const;
  // Exact texts: callers pass the symbol trimmed and upper-cased.
  std::optional<AssetRecord> findBySymbol(DatabaseSession& s, const std::string& quoteCurrency,
                                          const std::string& symbol) const;
  std::vector<AssetRecord> getByInstrumentType(DatabaseSession& s, const std::string& instrumentType) const;

  void upsert(DatabaseSession& s, const AssetRecordsCompanion& asset) const;
  void updateProfile(DatabaseSession& s, const std::string& id, const AssetProfileUpdate& profile) const;
  // Null clears the provider.
  void setPreferredProvider(DatabaseSession& s, const std::string& id, const std::optional<std::string>& provider) const;
  void setQuoteMode(DatabaseSession& s, const std::string& id, const std::string& quoteMode) const;
  // Active again, deleted_at cleared; logs the rows affected.
  void restore(DatabaseSession& s, const std::string& id) const;

  QCoro::Task<std::vector<AssetRecord>> getAll() const;
  QCoro::Task<std::optional<AssetRecord>> getById(std::string id, bool includeDeleted = false) const;
  QCoro::Task<std::vector<AssetRecord>> getByIds(std::vector<std::string> ids) const;
  QCoro::Task<std::optional<AssetRecord>> findBySymbol(std::string quoteCurrency, std::string symbol) const;
  QCoro::Task<std::vector<AssetRecord>> getByInstrumentType(std::string instrumentType) const;
  QCoro::Task<void> upsert(AssetRecordsCompanion asset) const;
  QCoro::Task<void> updateProfile(std::string id, AssetProfileUpdate profile) const;
  QCoro::Task<void> setPreferredProvider(std::string id, std::optional<std::string> provider) const;
  QCoro::Task<void> setQuoteMode(std::string id, std::string quoteMode) const;
  QCoro::Task<void> restore(std::string id) const;

  Stream<std::vector<AssetRecord>> watchAll() const;
};

AssetDao assetDao(AppDatabase& db);
inline AssetDao assetDao(const std::shared_ptr<AppDatabase>& db) { return assetDao(*db); }

}  // namespace cindral::db
