/*
 * Queries and changes asset_records through a DatabaseSession, with task forms that run the same
 * session methods on the database's worker. Apart from upsert, the writes fill a companion with
 * just the columns to change and update by id. Those updates do not look at deleted_at, so a
 * soft-deleted row is changed as well, and an unknown id matches no row and raises no error here.
 * getAll and watchAll share one filter, which keeps the one-off list and the live list alike.
 */
#include "core/database/daos/asset_dao.h"

#include <iterator>

namespace cindral::db {

using dao_detail::utf8;

namespace {

constexpr std::string_view kLiveActiveBySymbol = "WHERE deleted_at IS NULL AND is_active <> 0 ORDER BY symbol ASC";

// Tests whether a value was given, not what it is: an isAlternative of false still reaches its
// column, while an empty optional leaves the column out of the UPDATE. With only name and sector
// given, updateProfile sets name, sector and updated_at.
template <class T>
void carry(ColumnValue<T>& column, const std::optional<T>& value) {
  if (value) column = *value;
}

}  // namespace

AssetDao assetDao(AppDatabase& db) { return AssetDao(db); }

std::vector<AssetRecord> AssetDao::getAll(DatabaseSession& s) const {
  return s.select(AssetRecordsTable(), kLiveActiveBySymbol);
}

std::optional<AssetRecord> AssetDao::getById(DatabaseSession& s, const std::string& id, bool includeDeleted) const {
  // Both SQL texts below have the id as their one placeholder, so the same argument array fits
  // either.
  const SqlValue args[] = {id};
  return dao_detail::firstRow(s.select(AssetRecordsTable(),
                                       includeDeleted ? "WHERE id = ? LIMIT 1"
                                                      : "WHERE id = ? AND deleted_at IS NULL LIMIT 1",
                                       args));
}

std::vector<AssetRecord> AssetDao::getByIds(DatabaseSession& s, const std::vector<std::string>& ids) const {
  std::vector<AssetRecord> out;
  if (ids.empty()) return out;
  // Repeats would otherwise come back once per chunk they fall into.
  const auto distinct = dao_detail::distinctInOrder(ids);
  // Only the ids are bound, as the deleted_at test takes no variable, so a chunk may use the full
  // capacity. The chunks are views into distinct, which therefore has to stay a named local until
  // the loop ends.
  for (auto chunk : dao_detail::chunks(distinct, dao_detail::inListCapacity(0))) {
    const auto args = dao_detail::textArgs(chunk);
    auto rows = s.select(AssetRecordsTable(), "WHERE deleted_at IS NULL AND id IN " + dao_detail::inList(chunk.size()),
                         args);
    // Rows are appended chunk by chunk, and an id without a live row is simply missing, so the
    // result can be shorter than ids. Match rows by id, not by position.
    std::move(rows.begin(), rows.end(), std::back_inserter(out));
  }
  return out;
}

std::optional<AssetRecord> AssetDao::findBySymbol(DatabaseSession& s, const std::string& quoteCurrency,
                                                  const std::string& symbol) const {
  // Bound in the order of the placeholders, symbol first, which is the reverse of the parameters.
  // Both are strings, so a swap would compile and then look for the currency in the symbol column.
  const SqlValue args[] = {symbol, quoteCurrency};
  return dao_detail::firstRow(
      s.select(AssetRecordsTable(), "WHERE symbol = ? AND quote_currency = ? AND deleted_at IS NULL LIMIT 1", args));
}

std::vector<AssetRecord> AssetDao::getByInstrumentType(DatabaseSession& s, const std::string& instrumentType) const {
  const SqlValue args[] = {instrumentType};
  return s.select(AssetRecordsTable(), "WHERE instrument_type = ? AND deleted_at IS NULL", args);
}

// updated_at is whatever the companion carries; unlike the updates by id, nothing is stamped here.
// The log shows an empty id when the companion has none.
void AssetDao::upsert(DatabaseSession& s, const AssetRecordsCompanion& asset) const {
  s.insertOrUpdate(AssetRecordsTable(), asset);
  logger().info(QStringLiteral("保存资产 | id=") + utf8(asset.id.optional().value_or(std::string())));
}

// Sends one UPDATE with the fields given; if none is given, updated_at still moves. A field added
// to AssetProfileUpdate needs its own carry line here, or its value is silently ignored.
void AssetDao::updateProfile(DatabaseSession& s, const std::string& id, const AssetProfileUpdate& p) const {
  AssetRecordsCompanion c;
  carry(c.name, p.name);
  carry(c.exchangeMic, p.exchangeMic);
  carry(c.providerSymbol, p.providerSymbol);
  carry(c.isin, p.isin);
  carry(c.cusip, p.cusip);
  carry(c.figi, p.figi);
  carry(c.occSymbol, p.occSymbol);
  carry(c.couponRate, p.couponRate);
  carry(c.maturityDate, p.maturityDate);
  carry(c.faceValue, p.faceValue);
  carry(c.contractMultiplier, p.contractMultiplier);
  carry(c.optionType, p.optionType);
  carry(c.strike, p.strike);
  carry(c.expiry, p.expiry);
  carry(c.underlyingAssetId, p.underlyingAssetId);
  carry(c.assetClass, p.assetClass);
  carry(c.isAlternative, p.isAlternative);
  carry(c.purchasePrice, p.purchasePrice);
  carry(c.purchaseDate, p.purchaseDate);
  carry(c.subType, p.subType);
  carry(c.sector, p.sector);
  carry(c.country, p.country);
  carry(c.riskCategory, p.riskCategory);
  carry(c.customGroup, p.customGroup);
  c.updatedAt = UnixTime::now();
  s.update(AssetRecordsTable(), c, "id = ?", {id});
}

// Assigns the optional itself instead of going through carry, which would skip an empty one and
// leave the old provider in place.
void AssetDao::setPreferredProvider(DatabaseSession& s, const std::string& id,
                                    const std::optional<std::string>& provider) const {
  AssetRecordsCompanion c;
  c.preferredProvider = provider;  // empty: present null
  c.updatedAt = UnixTime::now();
  s.update(AssetRecordsTable(), c, "id = ?", {id});
}

void AssetDao::setQuoteMode(DatabaseSession& s, const std::string& id, const std::string& quoteMode) const {
  AssetRecordsCompanion c;
  c.quoteMode = quoteMode;
  c.updatedAt = UnixTime::now();
  s.update(AssetRecordsTable(), c, "id = ?", {id});
}

// Sets both columns because getAll and watchAll test both: clearing deleted_at alone would still
// hide an inactive instrument from those lists. A row that was already live and active matches
// too, so a logged count of 1 does not prove that anything had been deleted.
void AssetDao::restore(DatabaseSession& s, const std::string& id) const {
  AssetRecordsCompanion c;
  c.isActive = true;
  c.deletedAt = std::nullopt;
  c.updatedAt = UnixTime::now();
  const int affected = s.update(AssetRecordsTable(), c, "id = ?", {id});
  logger().info(QStringLiteral("恢复资产 | id=") + utf8(id) + QStringLiteral(" | 影响行数=") +
                QString::number(affected));
}

QCoro::Task<std::vector<AssetRecord>> AssetDao::getAll() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.getAll(s); });
}

QCoro::Task<std::optional<AssetRecord>> AssetDao::getById(std::string id, bool includeDeleted) const {
  return onWorker([self = *this, id, includeDeleted](DatabaseSession& s) { return self.getById(s, id, includeDeleted); });
}

// A coroutine in its own right, unlike the other task forms here, because an empty list is
// answered without going to the worker. That answer comes even when the database is already gone.
QCoro::Task<std::vector<AssetRecord>> AssetDao::getByIds(std::vector<std::string> ids) const {
  if (ids.empty()) co_return std::vector<AssetRecord>{};  // no query at all
  // Named before the co_await for the reason given at DaoBase::runOn: a closure must not be a
  // temporary inside that expression.
  auto job = [self = *this, ids = std::move(ids)](DatabaseSession& s) { return self.getByIds(s, ids); };
  co_return co_await onWorker(std::move(job));
}

QCoro::Task<std::optional<AssetRecord>> AssetDao::findBySymbol(std::string quoteCurrency, std::string symbol) const {
  return onWorker([self = *this, quoteCurrency, symbol](DatabaseSession& s) {
    return self.findBySymbol(s, quoteCurrency, symbol);
  });
}

QCoro::Task<std::vector<AssetRecord>> AssetDao::getByInstrumentType(std::string instrumentType) const {
  return onWorker([self = *this, instrumentType](DatabaseSession& s) { return self.getByInstrumentType(s, instrumentType); });
}

QCoro::Task<void> AssetDao::upsert(AssetRecordsCompanion asset) const {
  return onWorker([self = *this, asset](DatabaseSession& s) { self.upsert(s, asset); });
}

QCoro::Task<void> AssetDao::updateProfile(std::string id, AssetProfileUpdate profile) const {
  return onWorker([self = *this, id, profile](DatabaseSession& s) { self.updateProfile(s, id, profile); });
}

QCoro::Task<void> AssetDao::setPreferredProvider(std::string id, std::optional<std::string> provider) const {
  return onWorker([self = *this, id, provider](DatabaseSession& s) { self.setPreferredProvider(s, id, provider); });
}

QCoro::Task<void> AssetDao::setQuoteMode(std::string id, std::string quoteMode) const {
  return onWorker([self = *this, id, quoteMode](DatabaseSession& s) { self.setQuoteMode(s, id, quoteMode); });
}

QCoro::Task<void> AssetDao::restore(std::string id) const {
  return onWorker([self = *this, id](DatabaseSession& s) { self.restore(s, id); });
}

// If the database is already gone, the call itself throws DatabaseClosedError, since watchQuery is
// no coroutine; the task forms above report it through their task instead. The query captures
// nothing, so it does not depend on this DAO's lifetime.
Stream<std::vector<AssetRecord>> AssetDao::watchAll() const {
  return watchQuery<std::vector<AssetRecord>>({std::string(AssetRecordsTable::kTableName)}, [](DatabaseSession& s) {
    return s.select(AssetRecordsTable(), kLiveActiveBySymbol);
  });
}

}  // namespace cindral::db
