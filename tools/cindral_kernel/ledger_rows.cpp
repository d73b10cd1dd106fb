/*
 * Stores a ledger held in memory as database rows, all within one transaction. Accounts and assets
 * come first, then one asset for each currency pair, the activities, the quotes and lastly the
 * base currency and time zone. Exchange rates have no table of their own here: they become quotes
 * of their pair's asset, and both places build the id with fxAssetId so that they meet. Decimals
 * are written as text and times as whole seconds.
 */
#include "ledger_rows.h"

#include <set>

#include "core/database/sql_value.h"

namespace cindral::tools {

using namespace cindral::kernel;
using db::SqlValue;

namespace {

std::int64_t seconds(const KernelTime& t) { return t.instantMicros() / KernelTime::kMicrosPerSecond; }

// An absent value becomes an empty SqlValue, while a present but empty string is still written as
// text.
SqlValue text(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(); }
SqlValue decimal(const std::optional<Decimal>& v) { return v ? SqlValue(v->toString()) : SqlValue(); }
// Keeps three states apart: 1 for true, 0 for false and an empty SqlValue for not given.
SqlValue boolean(const std::optional<bool>& v) { return v ? SqlValue(std::int64_t{*v ? 1 : 0}) : SqlValue(); }

}  // namespace

// The direction counts: USD to CNY gives fx-USDCNY, and the reverse pair gets an asset of its own.
std::string fxAssetId(const std::string& from, const std::string& to) { return "fx-" + from + to; }

void writeLedgerRows(db::DatabaseSession& s, const KernelInputs& in) {
  s.transaction([&](db::DatabaseSession& tx) {
    for (const KernelAccount& a : in.accounts) {
      // The values are bound by position, so their order must follow the column list below. A kind
      // other than cash is stored as securities, and a tracking mode other than holdings as
      // transactions.
      const SqlValue args[] = {a.id, a.name, std::string(a.kind == KernelAccountKind::cash ? "cash" : "securities"),
                               a.currency, std::string(storageKey(a.costBasisMethod)),
                               std::string(a.trackingMode == KernelTrackingMode::holdings ? "holdings" : "transactions"),
                               std::int64_t{a.isArchived ? 1 : 0}};
      tx.execute(
          "INSERT INTO account_records (id, name, type, currency, cost_basis_method, tracking_mode, is_archived, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1000, 1000)",
          args, {"account_records"});
    }
    for (const KernelAsset& a : in.assets) {
      const SqlValue args[] = {a.id, a.symbol, a.name, a.assetKind, a.kind, a.quoteCurrency,
                               a.contractMultiplierOrOne().toString()};
      tx.execute(
          "INSERT INTO asset_records (id, symbol, name, kind, instrument_type, quote_currency, contract_multiplier, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1000, 1000)",
          args, {"asset_records"});
    }
    // A pair comes up once for each of its rates, but its asset may be inserted only once. Three
    // daily rates of USD to CNY make one asset row here and three quote rows further down.
    std::set<std::string> pairs;
    for (const KernelFxRate& r : in.fxRates) {
      const std::string id = fxAssetId(r.from, r.to);
      if (pairs.insert(id).second) {
        // Symbol and name are both the pair, such as USD/CNY, and the quote currency is the
        // target, the one the rates are expressed in.
        const SqlValue args[] = {id, r.from + "/" + r.to, r.from + "/" + r.to, r.to};
        tx.execute(
            "INSERT INTO asset_records (id, symbol, name, kind, instrument_type, quote_currency, created_at, "
            "updated_at) VALUES (?, ?, ?, 'investment', 'fx', ?, 1000, 1000)",
            args, {"asset_records"});
      }
    }
    for (const KernelActivity& a : in.activities) {
      // Twenty-two values for as many placeholders; a new column needs its value at the same
      // position in both lists. An activity that was never updated takes its creation time as
      // updated_at, so that column is always filled.
      const SqlValue args[] = {a.id,
                               a.accountId,
                               text(a.assetId),
                               a.type,
                               text(a.subtype),
                               a.status,
                               seconds(a.activityDate),
                               decimal(a.quantity),
                               decimal(a.unitPrice),
                               decimal(a.amount),
                               decimal(a.fee),
                               decimal(a.tax),
                               decimal(a.splitRatio),
                               a.currency,
                               text(a.sourceGroupId),
                               text(a.sourceSystem),
                               boolean(a.isExternal),
                               decimal(a.fxRate),
                               text(a.activityTypeOverride),
                               std::int64_t{a.isUserModified ? 1 : 0},
                               seconds(a.createdAt),
                               a.updatedAt ? SqlValue(seconds(*a.updatedAt)) : SqlValue(seconds(a.createdAt))};
      tx.execute(
          "INSERT INTO activity_records (id, account_id, asset_id, type, subtype, status, activity_date, quantity, "
          "unit_price, amount, fee, tax, split_ratio, currency, source_group_id, source_system, is_external, "
          "fx_rate, activity_type_override, is_user_modified, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          args, {"activity_records"});
    }
    // One counter serves both loops below, so ids do not repeat between quotes and rates: two
    // quotes and one rate become q1, q2 and q3.
    std::int64_t serial = 0;
    auto quote = [&](const std::string& assetId, const KernelTime& day, const Decimal& close,
                     const std::string& currency, const std::string& source) {
      const SqlValue args[] = {"q" + std::to_string(++serial), assetId, seconds(day), close.toString(), currency,
                               source};
      tx.execute(
          "INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, 1000)",
          args, {"quote_records"});
    };
    for (const KernelQuote& q : in.quotes) quote(q.assetId, q.day, q.close, q.currency, q.source);
    // The rate is stored as the close of that day, in the target currency, under the asset id
    // inserted above.
    for (const KernelFxRate& r : in.fxRates) quote(fxAssetId(r.from, r.to), r.day, r.rate, r.to, r.source);
    // An empty setting writes nothing, so a value already in the database stays. A given one
    // replaces the row of the same key.
    if (!in.policy.baseCurrency.empty()) {
      const SqlValue args[] = {in.policy.baseCurrency};
      tx.execute("INSERT OR REPLACE INTO app_kv (key, value, updated_at) VALUES ('finance.base_currency', ?, 1000)",
                 args, {"app_kv"});
    }
    if (!in.policy.timezone.empty()) {
      const SqlValue args[] = {in.policy.timezone};
      tx.execute("INSERT OR REPLACE INTO app_kv (key, value, updated_at) VALUES ('finance.timezone', ?, 1000)", args,
                 {"app_kv"});
    }
  });
}

}  // namespace cindral::tools
