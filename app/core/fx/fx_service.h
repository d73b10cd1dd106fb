#pragma once
// FxService: exchange rates from the stored FX quotes. Each currency pair is
// an asset of instrument type "fx" whose symbol names the pair ("USD/CNY" or
// "USDCNY"); its daily closes are the rates. The service answers rate
// questions with minor units ("GBp") taken into account and creates the
// pair assets the portfolio needs, so that quote sync fetches their rates.

#include <QCoroTask>
#include <QDate>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/money/currency_converter.h"
#include "core/money/decimal.h"

namespace cindral {

namespace db {
class AppDatabase;
class AssetDao;
class DatabaseSession;
}  // namespace db

struct CurrencyPair {
  std::string base;
  std::string quote;
  friend bool operator==(const CurrencyPair&, const CurrencyPair&) = default;
};

class FxService : public std::enable_shared_from_this<FxService> {
 public:
  static constexpr std::string_view kInstrumentType = "fx";
  static constexpr std::string_view kQuoteMode = "market";
  static constexpr std::string_view kPreferredProvider = "SINA";

  FxService(std::shared_ptr<db::AppDatabase> database, const std::vector<ExchangeRate>& rates);

  // loadRates, then a service over them.
  static QCoro::Task<std::shared_ptr<FxService>> load(std::shared_ptr<db::AppDatabase> database);
  // One rate per stored quote of a live FX asset whose symbol parses, in
  // asset id then day order (a later one wins a pair and day).
  static QCoro::Task<std::vector<ExchangeRate>> loadRates(std::shared_ptr<db::AppDatabase> database);

  // "USD/CNY" or "USDCNY", trimmed and upper-cased; nothing for any other
  // shape, and nothing when a side of the slash is blank.
  static std::optional<CurrencyPair> parsePair(std::string_view symbol);

  // Units of `to` per unit of `from` on a day; 1 for codes that normalise
  // alike, nothing when no stored rate connects them.
  std::optional<Decimal> rate(std::string_view from, std::string_view to, std::chrono::sys_days day);
  std::optional<Decimal> rate(std::string_view from, std::string_view to, QDate day);

  // Makes sure the pair asset base/quote exists, live, active and market
  // priced; gives it as stored, or nothing for equal or blank codes and for
  // a pair this service already handled. Writes no sync-outbox record: the
  // id follows from the pair, so every device names it alike.
  QCoro::Task<std::optional<db::AssetRecord>> ensurePair(std::string base, std::string quote);
  // The same for the pair of each code in `bases` to `quote`, in one
  // transaction; true when a row was written (the assets' watchers then
  // see a change).
  QCoro::Task<bool> ensurePairs(std::vector<std::string> bases, std::string quote);
  // ensurePairs' write inside the caller's transaction, as a fresh service
  // makes it; true when a row was written.
  static bool ensurePairsIn(db::DatabaseSession& s, const db::AssetDao& assets, const std::vector<std::string>& bases,
                            const std::string& quote);
  // Whether ensurePairs would find every such pair as it leaves it, under
  // its own id, among `live` (the live asset rows): it would write nothing,
  // so a caller holding those rows need not ask the database.
  static bool pairsStoredAmong(const std::vector<std::string>& bases, const std::string& quote,
                               const std::vector<db::AssetRecord>& live);

 private:
  struct PairToEnsure {
    std::string id;
    std::string symbol;
    std::string quote;
  };
  // The pair's id, symbol and quote code; nothing for equal or blank codes
  // and for a pair already handled.
  std::optional<PairToEnsure> pairToEnsure(const std::string& base, const std::string& quote) const;
  // Those of the codes in `bases`, each pair once.
  std::vector<PairToEnsure> pairsToEnsure(const std::vector<std::string>& bases, const std::string& quote) const;
  static bool writePairs(db::DatabaseSession& s, const db::AssetDao& assets, const std::vector<PairToEnsure>& pairs);

  std::shared_ptr<db::AppDatabase> database_;
  CurrencyConverter converter_;
  std::set<std::string> ensuredPairs_;
};

}  // namespace cindral
