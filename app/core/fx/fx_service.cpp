/*
 * Reads stored FX quotes into a converter that answers rate questions, and creates or repairs the
 * pair assets those quotes hang on. Loading goes from assets to parsed symbols to one rate per
 * quote, and the finished list is handed to the converter once, at construction. The ensure
 * methods first work out which pairs still need handling, then write them in a transaction, and
 * only then record them in ensuredPairs_. The static variants use a throwaway service without a
 * database, because working out pairs needs only that set, empty at the start.
 */
#include "core/fx/fx_service.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <map>
#include <string_view>
#include <unordered_map>

#include "core/database/app_database.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/domain/sync_ids.h"
#include "core/money/currency.h"

namespace cindral {

namespace {

// Gives a view into the caller's characters, so the text passed in must outlive the result.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The calendar day of a stored instant as the database reads it back
// (local). QDateTime's local time asks the C library to re-read the time
// zone (a stat of /etc/localtime) on every conversion; a read of the rates
// converts each of its rows (15-35k at start-up on the generator's ledgers),
// so the zone is read once per read and each row takes the C library's
// conversion directly. Measured with bench_window (first_frame_ms).
class LocalDays {
 public:
  // localtime_r is not required to read the zone itself, so tzset has to run first. Make a new
  // object for each read, so that a changed zone is picked up.
  LocalDays() { tzset(); }
  std::chrono::sys_days of(db::UnixTime t) const {
    const std::time_t seconds = static_cast<std::time_t>(t.seconds());
    std::tm local{};
    // The comparison catches a time_t too narrow for the stored seconds, and localtime_r gives
    // null when it cannot convert. Both cases fall through to QDateTime below.
    if (static_cast<std::int64_t>(seconds) == t.seconds() && localtime_r(&seconds, &local)) {
      // tm_year counts from 1900 and tm_mon from 0, so 5 January 2024 arrives as 124, 0 and 5.
      return std::chrono::sys_days(std::chrono::year(local.tm_year + 1900) /
                                   std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
                                   std::chrono::day(static_cast<unsigned>(local.tm_mday)));
    }
    const QDate d = QDateTime::fromSecsSinceEpoch(t.seconds()).date();
    return std::chrono::sys_days(std::chrono::year(d.year()) / std::chrono::month(static_cast<unsigned>(d.month())) /
                                 std::chrono::day(static_cast<unsigned>(d.day())));
  }
};

}  // namespace

// The rates are taken once, so quotes stored later need a new service. The database may be null as
// long as only methods that don't touch it are called, as the static helpers below do.
FxService::FxService(std::shared_ptr<db::AppDatabase> database, const std::vector<ExchangeRate>& rates)
    : database_(std::move(database)), converter_(rates) {}

QCoro::Task<std::shared_ptr<FxService>> FxService::load(std::shared_ptr<db::AppDatabase> database) {
  // Passes a copy of the pointer, since the original is still needed for the service on the next
  // line.
  std::vector<ExchangeRate> rates = co_await loadRates(database);
  co_return std::make_shared<FxService>(std::move(database), rates);
}

QCoro::Task<std::vector<ExchangeRate>> FxService::loadRates(std::shared_ptr<db::AppDatabase> database) {
  const db::AssetDao assets = db::assetDao(*database);
  const db::QuoteDao quotes = db::quoteDao(*database);
  // Captures the DAOs by value, so the reader holds no reference to this coroutine's locals.
  auto read = [assets, quotes](db::DatabaseSession& s) {
    std::vector<ExchangeRate> rates;
    std::map<std::string, CurrencyPair> pairs;
    std::vector<std::string> ids;
    for (const auto& asset : assets.getByInstrumentType(s, std::string(kInstrumentType))) {
      // An asset whose symbol doesn't parse is left out of both `pairs` and `ids`. The two must
      // hold the same assets, because pairs.at below throws for an id it doesn't know.
      if (auto pair = parsePair(asset.symbol)) {
        pairs.emplace(asset.id, *pair);
        ids.push_back(asset.id);
      }
    }
    if (ids.empty()) return rates;
    const LocalDays days;
    for (const auto& q : quotes.getForAssets(s, ids)) {
      const auto& pair = pairs.at(q.assetId);
      rates.push_back(ExchangeRate{pair.base, pair.quote, q.close, days.of(q.day)});
    }
    return rates;
  };
  co_return co_await database->run(std::move(read));
}

std::optional<CurrencyPair> FxService::parsePair(std::string_view symbol) {
  const std::string s = upper(trimmed(symbol));
  if (s.find('/') != std::string::npos) {
    const auto slash = s.find('/');
    // A second slash, as in "USD/CNY/EUR", makes the symbol ambiguous and rejects it.
    if (s.find('/', slash + 1) != std::string::npos) return std::nullopt;
    // A blank side ("USD/", "/CNY") names no currency.
    const std::string_view base = trimmed(std::string_view(s).substr(0, slash));
    // Both sides are trimmed again because "USD / CNY" keeps its inner blanks after the outer
    // trim. The views point into `s`, so they are copied into strings before it goes away.
    const std::string_view quote = trimmed(std::string_view(s).substr(slash + 1));
    if (base.empty() || quote.empty()) return std::nullopt;
    return CurrencyPair{std::string(base), std::string(quote)};
  }
  // Without a slash only the length decides: six bytes split three and three, "USDCNY" into USD
  // and CNY.
  if (s.size() != 6) return std::nullopt;
  return CurrencyPair{s.substr(0, 3), s.substr(3)};
}

std::optional<Decimal> FxService::rate(std::string_view from, std::string_view to, std::chrono::sys_days day) {
  return rateWithMinorUnits(converter_, std::string(from), std::string(to), day);
}

std::optional<Decimal> FxService::rate(std::string_view from, std::string_view to, QDate day) {
  // Carries over the calendar fields as they are, so no time zone can shift the day.
  return rate(from, to,
              std::chrono::sys_days(std::chrono::year(day.year()) / std::chrono::month(static_cast<unsigned>(day.month())) /
                                    std::chrono::day(static_cast<unsigned>(day.day()))));
}

namespace {

struct EnsuredPair {
  std::optional<db::AssetRecord> asset;
  bool written = false;
};

// The pair asset in its stored form, created, restored or switched to
// market prices as needed (inside the caller's transaction).
EnsuredPair ensureStoredPair(db::DatabaseSession& s, const db::AssetDao& assets, const std::string& id,
                             const std::string& symbol, const std::string& quote) {
  // Deleted rows are included so that a removed pair is found and restored under its id. The
  // second lookup, by quote and symbol, catches the pair stored under a different id, and from
  // there on the row's own id is used.
  auto found = assets.getById(s, id, /*includeDeleted=*/true);
  if (!found) found = assets.findBySymbol(s, quote, symbol);
  if (!found) {
    const db::UnixTime now = db::UnixTime::now();
    auto pair = db::AssetRecordsCompanion::insert(id, symbol, symbol, quote, now, now);
    pair.kind = std::string(FxService::kInstrumentType);
    // loadRates selects assets by this field, so a pair stored without it would never supply a
    // rate.
    pair.instrumentType = std::string(FxService::kInstrumentType);
    pair.quoteMode = std::string(FxService::kQuoteMode);
    pair.preferredProvider = std::string(FxService::kPreferredProvider);
    pair.isActive = true;
    pair.deletedAt = std::nullopt;
    assets.upsert(s, pair);
    return {assets.getById(s, id), true};
  }
  // Stays false when the row already has the right form. Each repair runs only if needed, so a
  // repeated call on a good pair writes nothing.
  bool written = false;
  if (found->deletedAt || !found->isActive) {
    assets.restore(s, found->id);
    written = true;
  }
  if (found->quoteMode != FxService::kQuoteMode) {
    assets.setQuoteMode(s, found->id, std::string(FxService::kQuoteMode));
    written = true;
  }
  // The repairs change the stored row and not `found`, so the row is read again after a write.
  return {written ? assets.getById(s, found->id) : std::move(found), written};
}

}  // namespace

// Decides without the database whether a pair still needs handling. The codes are normalized
// before they are compared, so two spellings of one currency make no pair.
std::optional<FxService::PairToEnsure> FxService::pairToEnsure(const std::string& base, const std::string& quote) const {
  const std::string b = normalizeCurrencyCode(base);
  const std::string q = normalizeCurrencyCode(quote);
  // A blank code names no currency: its pair would never parse, so never be priced.
  if (b == q || b.empty() || q.empty()) return std::nullopt;
  std::string symbol = b + "/" + q;
  if (ensuredPairs_.contains(symbol)) return std::nullopt;
  // The id is made from the quote code and the symbol, which lets pairsStoredAmong look a pair up
  // without a query.
  std::string id = SyncIds::asset(QString::fromStdString(q), QString::fromStdString(symbol)).toStdString();
  return PairToEnsure{std::move(id), std::move(symbol), q};
}

bool FxService::pairsStoredAmong(const std::vector<std::string>& bases, const std::string& quote,
                                 const std::vector<db::AssetRecord>& live) {
  // Keys are views of the ids inside `live`, which has to stay unchanged while the map is in use.
  std::unordered_map<std::string_view, const db::AssetRecord*> byId;
  for (const db::AssetRecord& a : live) byId.emplace(a.id, &a);
  // (A fresh service has handled no pair yet.)
  const FxService none(nullptr, {});
  for (const std::string& base : bases) {
    const std::optional<PairToEnsure> pair = none.pairToEnsure(base, quote);
    // Equal or blank codes need no row and count as stored: for bases USD and CNY against CNY,
    // only USD/CNY is looked up.
    if (!pair) continue;
    auto it = byId.find(pair->id);
    // The lookup is by derived id alone, so a pair stored under another id also gives false. False
    // therefore means the database must be asked, not that a write is certain.
    if (it == byId.end()) return false;
    const db::AssetRecord& a = *it->second;
    // These are the same conditions that ensureStoredPair repairs. Change both together, or a pair
    // needing repair could be reported as stored.
    if (a.deletedAt || !a.isActive || a.quoteMode != kQuoteMode) return false;
  }
  return true;
}

QCoro::Task<std::optional<db::AssetRecord>> FxService::ensurePair(std::string base, std::string quote) {
  std::optional<PairToEnsure> pair = pairToEnsure(base, quote);
  if (!pair) co_return std::nullopt;
  // The caller may drop its reference while this runs.
  const auto keep = weak_from_this().lock();
  const db::AssetDao assets = db::assetDao(*database_);
  // Takes its own copy of the pair, because the symbol is needed again after the await.
  auto ensure = [assets, pair = *pair](db::DatabaseSession& s) {
    return ensureStoredPair(s, assets, pair.id, pair.symbol, pair.quote).asset;
  };
  std::optional<db::AssetRecord> ensured = co_await database_->transaction(std::move(ensure));
  // Marked only once the transaction has finished. If it throws, the pair stays unmarked and the
  // next call tries again.
  ensuredPairs_.insert(pair->symbol);
  co_return ensured;
}

std::vector<FxService::PairToEnsure> FxService::pairsToEnsure(const std::vector<std::string>& bases,
                                                              const std::string& quote) const {
  std::vector<PairToEnsure> pairs;
  for (const std::string& base : bases) {
    std::optional<PairToEnsure> pair = pairToEnsure(base, quote);
    // Compares symbols, which are built from normalized codes, so bases USD, EUR, USD give two
    // pairs. ensuredPairs_ cannot catch the repeat, as it is filled only after the write.
    const bool repeated = pair && std::any_of(pairs.begin(), pairs.end(), [&](const PairToEnsure& p) {
      return p.symbol == pair->symbol;
    });
    if (pair && !repeated) pairs.push_back(std::move(*pair));
  }
  return pairs;
}

bool FxService::writePairs(db::DatabaseSession& s, const db::AssetDao& assets, const std::vector<PairToEnsure>& pairs) {
  bool written = false;
  // The call has to stay on the left of ||. With `written` first, short-circuiting would skip
  // every pair after the first one that wrote a row.
  for (const PairToEnsure& p : pairs) written = ensureStoredPair(s, assets, p.id, p.symbol, p.quote).written || written;
  return written;
}

bool FxService::ensurePairsIn(db::DatabaseSession& s, const db::AssetDao& assets, const std::vector<std::string>& bases,
                              const std::string& quote) {
  // Starts with no handled pairs, so each pair is checked against the database. Nothing is marked
  // in a longer-lived service either, which matters because the caller's transaction may still
  // roll back.
  const FxService fresh(nullptr, {});
  return writePairs(s, assets, fresh.pairsToEnsure(bases, quote));
}

QCoro::Task<bool> FxService::ensurePairs(std::vector<std::string> bases, std::string quote) {
  std::vector<PairToEnsure> pairs = pairsToEnsure(bases, quote);
  // Once all pairs are handled, repeated calls end here without opening a transaction.
  if (pairs.empty()) co_return false;
  const auto keep = weak_from_this().lock();
  const db::AssetDao assets = db::assetDao(*database_);
  // One transaction: a start on a new ledger creates several pairs, and each
  // commit of its own cost a sync to disk.
  auto ensure = [assets, pairs](db::DatabaseSession& s) { return writePairs(s, assets, pairs); };
  const bool written = co_await database_->transaction(std::move(ensure));
  // Marks the pairs that needed no write too, since they have now been checked. As in ensurePair,
  // a failed transaction never gets this far.
  for (const PairToEnsure& p : pairs) ensuredPairs_.insert(p.symbol);
  co_return written;
}

}  // namespace cindral
