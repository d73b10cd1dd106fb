/*
 * Each builder here fills a record in memory with fixed defaults and returns it by value, so a
 * test names just the fields it cares about. The rows are tied together by text ids: an activity
 * or a quote carries the id given to an account or asset row, and nothing here checks that such a
 * row exists. The dates they take are stored seconds, which localDay makes from a calendar day.
 */
#pragma once
// Ledger rows built in memory for the portfolio data tests.

#include <optional>
#include <string>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "features/portfolio/domain/kernel/kernel_time.h"

namespace cindral::portfolio::testing {

// Local midnight of a day, as stored.
inline db::UnixTime localDay(int y, int m, int d) {
  return db::UnixTime(kernel::KernelTime::localWall(y, m, d).instantMicros() / kernel::KernelTime::kMicrosPerSecond);
}

inline db::AccountRecord accountRow(std::string id, std::string currency = "USD",
                                    std::string trackingMode = "transactions") {
  db::AccountRecord r;
  r.id = std::move(id);
  r.name = "Account " + r.id;
  r.type = "securities";
  r.currency = std::move(currency);
  r.costBasisMethod = "fifo";
  r.trackingMode = std::move(trackingMode);
  return r;
}

inline db::AssetRecord assetRow(std::string id, std::string quoteCurrency = "USD", std::string instrumentType = "equity",
                                std::string symbol = {}) {
  db::AssetRecord r;
  r.id = std::move(id);
  // The fallback reads r.id because id has already been moved from; assetRow("X") gets the symbol
  // "X".
  r.symbol = symbol.empty() ? r.id : std::move(symbol);
  r.name = r.id;
  r.kind = "investment";
  r.instrumentType = std::move(instrumentType);
  r.quoteCurrency = std::move(quoteCurrency);
  r.contractMultiplier = Decimal(1);
  return r;
}

inline db::ActivityRecord activityRow(std::string id, std::string accountId, std::string type, db::UnixTime date,
                                      std::optional<std::string> assetId = std::nullopt, const char* quantity = nullptr,
                                      const char* price = nullptr, const char* amount = nullptr) {
  db::ActivityRecord r;
  r.id = std::move(id);
  r.accountId = std::move(accountId);
  r.type = std::move(type);
  r.status = "POSTED";
  r.activityDate = date;
  r.currency = "USD";
  r.assetId = std::move(assetId);
  // A null pointer leaves the record's field at its default, while "0" is parsed and stored as a
  // given zero.
  if (quantity) r.quantity = Decimal::parse(quantity);
  if (price) r.unitPrice = Decimal::parse(price);
  if (amount) r.amount = Decimal::parse(amount);
  r.createdAt = db::UnixTime(1000);
  r.updatedAt = db::UnixTime(1000);
  return r;
}

inline db::QuoteRecord quoteRow(std::string assetId, db::UnixTime day, const char* close, std::string currency = "USD") {
  db::QuoteRecord r;
  // The id must be built before assetId is moved from on the next line. Asset X on a day stored as
  // 86400 gets "X@86400", so two rows of one asset and day share an id.
  r.id = assetId + "@" + std::to_string(day.seconds());
  r.assetId = std::move(assetId);
  r.day = day;
  r.close = Decimal::parse(close);
  r.currency = std::move(currency);
  r.source = "YAHOO";
  r.createdAt = db::UnixTime(1000);
  return r;
}

}  // namespace cindral::portfolio::testing
