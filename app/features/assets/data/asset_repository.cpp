/*
 * Writes assets and manually entered prices to the local database and records each change in the
 * sync outbox. Every write method follows one path: lock the database, read the clock if a time is
 * needed, prepare values and ids, then run a lambda inside a transaction that changes the row,
 * reads it back and hands it to the outbox. Because both steps share the session, a row and its
 * outbox record are committed or rolled back together. The providers at the end expose the
 * repository and live asset and quote streams.
 */
#include "features/assets/data/asset_repository.h"

#include <QDateTime>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/database_providers.h"
#include "core/domain/sync_ids.h"
#include "core/logging/logging_providers.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::assets {

namespace {

using db::AssetRecord;
using db::DatabaseSession;
using db::QuoteRecord;
using db::UnixTime;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& text) { return text.toStdString(); }

// Goes through QString so that trimming and upper-casing follow Unicode rules rather than single
// bytes.
std::string trimmedUpper(const std::string& text) { return s(q(text).trimmed().toUpper()); }

// Trimmed, and nothing when that leaves nothing.
std::optional<std::string> emptyToNull(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  QString t = q(*text).trimmed();
  if (t.isEmpty()) return std::nullopt;
  return s(t);
}

// The fallback is read as UTF-8, which the Chinese literals passed below need. Used for log text
// only.
QString orText(const std::optional<std::string>& text, const char* fallback) {
  return text ? q(*text) : QString::fromUtf8(fallback);
}

QString dateTimeText(UnixTime t) {
  return QDateTime::fromSecsSinceEpoch(t.seconds()).toString(Qt::ISODate);
}

// The calendar day in the device's time zone, which can differ from the UTC day of the same
// moment.
QDate localDate(UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds()).date(); }

void logDebug(const std::optional<AppLogger>& logger, const QString& message) {
  if (logger) logger->debug(message);
}
void logInfo(const std::optional<AppLogger>& logger, const QString& message) {
  if (logger) logger->info(message);
}
void logError(const std::optional<AppLogger>& logger, const QString& message) {
  if (logger) logger->error(message);
}

}  // namespace

// Gives all moments of one local day the same key, so quotes can be matched by day. At UTC+8, t =
// 72000 is 20:00 UTC but 04:00 of the next local day, and the result is 57600, the start of that
// day.
UnixTime localMidnightOf(UnixTime t) {
  const QDateTime midnight(localDate(t), QTime(0, 0), Qt::LocalTime);
  return UnixTime::fromSeconds(midnight.toSecsSinceEpoch());
}

// The code is trimmed and upper-cased first, so " hkd" matches. Other currencies give nothing,
// leaving the choice of provider open.
std::optional<std::string> defaultQuoteProviderForCurrency(const std::string& currency) {
  const std::string code = trimmedUpper(currency);
  if (code == "CNY" || code == "HKD") return std::string("TENCENT");
  if (code == "USD") return std::string("SINA");
  return std::nullopt;
}

// The database is kept as a weak pointer, so the repository does not hold it open; each call locks
// it through database().
AssetRepository::AssetRepository(std::shared_ptr<db::AppDatabase> database, std::optional<AppLogger> logger,
                                 std::shared_ptr<const sync::SyncOutboxService> outbox, Clock clock)
    : database_(database), logger_(std::move(logger)), outbox_(std::move(outbox)), clock_(clock) {}

// The returned pointer must be held for the whole operation. The write lambdas capture it for that
// reason, since the transaction finishes after the method first suspends.
std::shared_ptr<db::AppDatabase> AssetRepository::database() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

// Returns the asset for a currency and symbol, creating it if there is none and otherwise merging
// the request into the stored row. Absent or blank request fields do not clear stored values,
// while quoteMode is taken over each time. A deleted or inactive match is brought back.
QCoro::Task<AssetRecord> AssetRepository::findOrCreate(AssetFindOrCreateRequest request) const {
  auto db = database();
  const UnixTime now = clock_();
  const std::string symbol = trimmedUpper(request.symbol);
  const std::string currency = s(q(request.quoteCurrency).toUpper());
  // A blank MIC or provider counts as not given, so it never clears a
  // stored one (nor is an empty text stored).
  const std::optional<std::string> mic =
      emptyToNull(request.exchangeMic) ? std::optional<std::string>(trimmedUpper(*request.exchangeMic)) : std::nullopt;
  // Normalised in place, because the lambda below moves the request and uses this field for both
  // insert and update.
  request.preferredProvider = emptyToNull(request.preferredProvider);
  const std::optional<std::string> providerSymbol = emptyToNull(request.providerSymbol);
  const std::string name = s(q(request.name).trimmed());
  const std::string typeKey(storageKey(request.instrumentType));
  logDebug(logger_,
        QStringLiteral("[资产] 查找/创建 | 代码=") + q(symbol) + QStringLiteral(" | 名称=") + q(name) +
            QStringLiteral(" | 类型=") + q(typeKey) + QStringLiteral(" | 币种=") + q(currency) +
            QStringLiteral(" | MIC=") + orText(mic, "-") + QStringLiteral(" | 模式=") + q(request.quoteMode) +
            QStringLiteral(" | 来源=") + orText(request.preferredProvider, "自动"));
  // Derived from currency and symbol alone, so asking again for the same pair finds the same row.
  // It must be computed after both are normalised: "abc" and " ABC " have to give one id.
  const std::string id = s(SyncIds::asset(q(currency), q(symbol)));

  // Lookup and insert run in one transaction, so no other write can slip in between them. The
  // request is moved in here, so everything derived from it has to be computed above.
  auto write = [db, logger = logger_, outbox = outbox_, request = std::move(request), now, symbol, currency, mic,
                providerSymbol, name, typeKey, id](DatabaseSession& session) -> AssetRecord {
    const auto dao = db::assetDao(*db);
    // Deleted rows are included, otherwise a removed asset would be missed here and its id
    // inserted again. The search by symbol then covers a row stored under a different id.
    std::optional<AssetRecord> found = dao.getById(session, id, true);
    if (!found) found = dao.findBySymbol(session, currency, symbol);

    AssetRecord result;
    if (!found) {
      auto c = db::AssetRecordsCompanion::insert(id, symbol, name, currency, now, now);
      c.instrumentType = typeKey;
      c.quoteMode = request.quoteMode;
      c.isActive = true;
      c.exchangeMic = mic;
      c.preferredProvider = request.preferredProvider;
      c.providerSymbol = providerSymbol;
      c.isin = emptyToNull(request.isin);
      c.cusip = emptyToNull(request.cusip);
      c.figi = emptyToNull(request.figi);
      c.occSymbol = emptyToNull(request.occSymbol);
      c.optionType = request.optionType;
      c.strike = request.strike;
      c.expiry = request.expiry;
      c.couponRate = request.couponRate;
      c.maturityDate = request.maturityDate;
      c.faceValue = request.faceValue;
      c.purchasePrice = request.purchasePrice;
      c.purchaseDate = request.purchaseDate;
      c.riskCategory = emptyToNull(request.riskCategory);
      c.customGroup = emptyToNull(request.customGroup);
      c.subType = emptyToNull(request.subType);
      // A missing flag means false for a new row; in the update branch it means leave the stored
      // flag alone.
      c.isAlternative = request.isAlternative.value_or(false);
      c.linkedLiabilityId = std::nullopt;
      c.deletedAt = std::nullopt;
      dao.upsert(session, c);
      // Read back so that the caller and the outbox get the row as stored. If it is missing, the
      // throw leaves the transaction before anything is recorded.
      auto stored = dao.getById(session, id);
      if (!stored) {
        logError(logger,
              QStringLiteral("[资产] 创建后读取失败 | 代码=") + q(symbol) + QStringLiteral(" | id=") + q(id));
        throw AssetStateError("资产创建失败");
      }
      logInfo(logger,
            QStringLiteral("[资产] 已创建 | 代码=") + q(symbol) + QStringLiteral(" | 名称=") + q(stored->name) +
                QStringLiteral(" | id=") + q(id) + QStringLiteral(" | 类型=") + q(stored->instrumentType) +
                QStringLiteral(" | 币种=") + q(currency) + QStringLiteral(" | 模式=") + q(request.quoteMode) +
                QStringLiteral(" | 来源=") + orText(request.preferredProvider, "自动") + QStringLiteral(" | MIC=") +
                orText(mic, "-"));
      result = *stored;
    } else {
      AssetRecord existing = *found;
      // A reference into existing, so it stays valid when existing is reassigned below and then
      // holds the same id read again. All updates must use it rather than id, because a row found
      // by symbol may carry another id.
      const std::string& rowId = existing.id;
      bool changed = false;
      if (existing.deletedAt || !existing.isActive) {
        dao.restore(session, rowId);
        // Reloaded after the restore, so that the comparisons below work on the current row
        // instead of the deleted or inactive one.
        if (auto again = dao.getById(session, rowId, true)) existing = *again;
        logInfo(logger,
              QStringLiteral("[资产] 已恢复 | 代码=") + q(symbol) + QStringLiteral(" | id=") + q(rowId));
        changed = true;
      }
      logInfo(logger,
            QStringLiteral("[资产] 已存在 | 代码=") + q(symbol) + QStringLiteral(" | 币种=") + q(currency) +
                QStringLiteral(" | id=") + q(rowId) + QStringLiteral(" | 模式=") + q(existing.quoteMode) +
                QStringLiteral(" | 来源=") + orText(existing.preferredProvider, "自动") + QStringLiteral(" | MIC=") +
                orText(existing.exchangeMic, "-"));
      if (existing.quoteMode != request.quoteMode) {
        dao.setQuoteMode(session, rowId, request.quoteMode);
        changed = true;
      }
      // Without a preferred provider in the request the stored one stays.
      if (request.preferredProvider && request.preferredProvider != existing.preferredProvider) {
        dao.setPreferredProvider(session, rowId, request.preferredProvider);
        changed = true;
      }
      // Every profile change goes through this helper, so that changed cannot be forgotten;
      // without it the function would return early and the outbox would miss the change.
      auto patch = [&](const db::AssetProfileUpdate& update) {
        dao.updateProfile(session, rowId, update);
        changed = true;
      };
      if (mic && mic != existing.exchangeMic) patch({.exchangeMic = mic});
      if (providerSymbol && providerSymbol != existing.providerSymbol) patch({.providerSymbol = providerSymbol});
      // Three states: missing leaves the flag, while true or false is written when it differs, so
      // an explicit false can turn the flag off.
      if (request.isAlternative && *request.isAlternative != existing.isAlternative) {
        patch({.isAlternative = request.isAlternative});
      }
      {
        const auto isin = emptyToNull(request.isin);
        const auto cusip = emptyToNull(request.cusip);
        const auto figi = emptyToNull(request.figi);
        const auto occ = emptyToNull(request.occSymbol);
        // One differing identifier is enough to write the group. Identifiers that are absent from
        // the request are passed as unset.
        if ((isin && isin != existing.isin) || (cusip && cusip != existing.cusip) ||
            (figi && figi != existing.figi) || (occ && occ != existing.occSymbol)) {
          patch({.isin = isin, .cusip = cusip, .figi = figi, .occSymbol = occ});
        }
      }
      {
        const auto risk = emptyToNull(request.riskCategory);
        const auto group = emptyToNull(request.customGroup);
        // Not compared with the stored values, as is the case for the bond and option fields
        // below. Passing any of them counts as a change, even an equal one, and leads to an outbox
        // record.
        if (risk || group) patch({.riskCategory = risk, .customGroup = group});
      }
      if (request.couponRate || request.maturityDate || request.faceValue) {
        patch({.couponRate = request.couponRate, .maturityDate = request.maturityDate, .faceValue = request.faceValue});
      }
      if (request.optionType || request.strike || request.expiry) {
        patch({.optionType = request.optionType, .strike = request.strike, .expiry = request.expiry});
      }
      {
        const auto subType = emptyToNull(request.subType);
        // Compared first, so repeating the same purchase data causes no write and no outbox
        // record.
        if ((request.purchasePrice && request.purchasePrice != existing.purchasePrice) ||
            (request.purchaseDate && request.purchaseDate != existing.purchaseDate) ||
            (subType && subType != existing.subType)) {
          patch({.purchasePrice = request.purchasePrice, .purchaseDate = request.purchaseDate, .subType = subType});
        }
      }
      // A plain lookup ends here and leaves no trace in the outbox.
      if (!changed) return existing;
      logInfo(logger,
            QStringLiteral("[资产] 已更新 | 代码=") + q(symbol) + QStringLiteral(" | 模式=") + q(request.quoteMode) +
                QStringLiteral(" | 来源=") +
                orText(request.preferredProvider ? request.preferredProvider : existing.preferredProvider, "自动") +
                QStringLiteral(" | MIC=") + orText(mic ? mic : existing.exchangeMic, "-"));
      // Reads the row after all patches; the fallback is the copy from before them.
      result = dao.getById(session, rowId).value_or(existing);
    }
    // Reached by new rows and by changed ones. It has to stay inside the transaction, or a
    // rollback could leave a record for a row that was never stored.
    outbox->recordAsset(session, result);
    return result;
  };
  co_return co_await db->transaction(std::move(write));
}

// Not a coroutine itself, so a closed database throws at the call and not when the task is
// awaited. The same holds for watchAll().
QCoro::Task<std::optional<AssetRecord>> AssetRepository::getById(std::string id) const {
  return db::assetDao(*database()).getById(std::move(id), false);
}

Stream<std::vector<AssetRecord>> AssetRepository::watchAll() const { return db::assetDao(*database()).watchAll(); }

// Adds a quote, or edits the one named by quoteId. The day is cut to local midnight and the
// currency is upper-cased before storing.
QCoro::Task<void> AssetRepository::saveManualQuote(std::string assetId, Decimal close,
                                                   std::optional<UnixTime> createdAt, std::string currency,
                                                   UnixTime day, std::optional<std::string> quoteId,
                                                   std::string source) const {
  auto db = database();
  const UnixTime now = clock_();
  const UnixTime midnight = localMidnightOf(day);
  // Without a given id it is built from asset, local day and source, so a second save for the same
  // three replaces the first quote instead of adding another. Computed here because assetId and
  // source are moved into the lambda next.
  const std::string id =
      quoteId ? *quoteId : s(SyncIds::manualQuote(q(assetId), localDate(day), q(source)));
  auto write = [db, outbox = outbox_, id, assetId = std::move(assetId), midnight, close = std::move(close),
                currency = s(q(currency).toUpper()), source = std::move(source), createdAt, now](DatabaseSession& session) {
    const auto dao = db::quoteDao(*db);
    // A caller that edits a quote passes its createdAt to keep the original creation time;
    // otherwise now is used. updatedAt is now in both cases.
    auto c = db::QuoteRecordsCompanion::insert(id, assetId, midnight, close, currency, createdAt.value_or(now));
    c.source = source;
    c.updatedAt = now;
    // Cleared explicitly, so that saving over a deleted quote makes it live again.
    c.deletedAt = std::nullopt;
    dao.upsert(session, c);
    // The outbox gets the row as the database holds it, not the companion built above.
    auto stored = db::dao_detail::firstRow(
        session.select(db::QuoteRecordsTable(), "WHERE id = ?", std::vector<db::SqlValue>{id}));
    if (stored) outbox->recordManualQuote(session, *stored);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> AssetRepository::deleteManualQuote(std::string quoteId) const {
  auto db = database();
  const UnixTime now = clock_();
  auto write = [db, outbox = outbox_, quoteId = std::move(quoteId), now](DatabaseSession& session) {
    // The row stays in the table with a deletion time, and the deletion is recorded under the same
    // id for sync.
    db::quoteDao(*db).softDeleteById(session, quoteId, now);
    outbox->recordDelete(session, sync::SyncEntity::manualQuote, quoteId);
  };
  co_await db->transaction(std::move(write));
}

// Sets today's manual price, where today is the local day of the clock. Saving twice on one day
// keeps one quote with the later price.
QCoro::Task<void> AssetRepository::savePrice(std::string assetId, std::string currency, Decimal price) const {
  auto db = database();
  const UnixTime now = clock_();
  const UnixTime day = localMidnightOf(now);
  auto write = [db, logger = logger_, outbox = outbox_, assetId = std::move(assetId),
                currency = s(q(currency).toUpper()), price = std::move(price), now, day](DatabaseSession& session) {
    const auto dao = db::quoteDao(*db);
    // Searched by asset, day and source instead of by derived id, because saveManualQuote() may
    // have stored the day's quote under an id given by its caller. Reusing the found id and
    // createdAt updates that row rather than adding a second one for the day.
    const auto found = dao.findByAssetDaySource(session, assetId, day, "manual", true);
    logInfo(logger,
          QStringLiteral("[资产] 写入手工价格 | assetId=") + q(assetId) + QStringLiteral(" | 价格=") +
              q(price.toString()) + QStringLiteral(" | 币种=") + q(currency) + QStringLiteral(" | 日期=") +
              dateTimeText(day) + QStringLiteral(" | ") + (found ? QStringLiteral("更新") : QStringLiteral("新增")));
    const std::string id =
        found ? found->id : s(SyncIds::manualQuote(q(assetId), localDate(day), QStringLiteral("manual")));
    auto c = db::QuoteRecordsCompanion::insert(id, assetId, day, price, currency, found ? found->createdAt : now);
    c.source = std::string("manual");
    c.updatedAt = now;
    c.deletedAt = std::nullopt;
    dao.upsert(session, c);
    // Looked up by the same three keys as before, now after the write, so the outbox receives the
    // new price.
    if (auto stored = dao.findByAssetDaySource(session, assetId, day, "manual", false)) {
      outbox->recordManualQuote(session, *stored);
    }
  };
  co_await db->transaction(std::move(write));
}

// Passes on only the fields a patch can carry; name, exchange and provider settings are changed
// through findOrCreate(). For an unknown asset id nothing is read back, so nothing is recorded.
QCoro::Task<void> AssetRepository::updateProfile(std::string assetId, AssetProfilePatch patch) const {
  auto db = database();
  auto write = [db, outbox = outbox_, assetId = std::move(assetId), patch = std::move(patch)](DatabaseSession& session) {
    const auto dao = db::assetDao(*db);
    db::AssetProfileUpdate update;
    update.assetClass = patch.assetClass;
    update.contractMultiplier = patch.contractMultiplier;
    update.country = patch.country;
    update.expiry = patch.expiry;
    update.isAlternative = patch.isAlternative;
    update.isin = patch.isin;
    update.optionType = patch.optionType;
    update.sector = patch.sector;
    update.strike = patch.strike;
    update.underlyingAssetId = patch.underlyingAssetId;
    dao.updateProfile(session, assetId, update);
    if (auto stored = dao.getById(session, assetId)) outbox->recordAsset(session, *stored);
  };
  co_await db->transaction(std::move(write));
}

const Provider<std::shared_ptr<AssetRepository>> assetRepositoryProvider{
    "assetRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      AppLogger logger = ref.watch(taggedLoggerProvider(QStringLiteral("资产")));
      // The repository turns this shared pointer into a weak one, so keeping the repository alive
      // does not keep the database alive.
      return std::make_shared<AssetRepository>(db, logger, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

const StreamProvider<std::vector<AssetRecord>> assetsProvider{
    "assetsProvider", [](Ref ref) { return ref.watch(assetRepositoryProvider)->watchAll(); }, Lifetime::KeepAlive};

const StreamProvider<std::vector<std::string>> multiQuotedAssetIdsProvider{
    "multiQuotedAssetIdsProvider", [](Ref ref) {
      // Two index probes per asset. The reports page held every quote row
      // (2.5 million, gigabytes, bench_window BM_WindowPages with
      // CINDRAL_BENCH_WALK=/reports, peak_rss_mb) to count them per asset.
      return ref.watch(db::appDatabaseProvider)
          ->watch<std::vector<std::string>>({"quote_records", "asset_records"}, [](db::DatabaseSession& s) {
            // The inner LIMIT 2 stops counting early: an asset with 500 live quotes counts as 2
            // and passes the > 1 test, while one with a single quote counts as 1 and is left out.
            // Raising the threshold means raising the limit too. Naming both tables above makes
            // the list follow changes to either.
            std::vector<std::string> ids;
            s.query(
                "SELECT a.id FROM asset_records a WHERE (SELECT count(*) FROM "
                "(SELECT 1 FROM quote_records q WHERE q.asset_id = a.id AND q.deleted_at IS NULL LIMIT 2)) > 1 "
                "ORDER BY a.id",
                {}, [&](const db::SqliteStatement& row) { ids.emplace_back(row.valueAt(0).text); });
            return ids;
          });
    }};

const StreamProvider<std::vector<QuoteRecord>> quotesProvider{
    "quotesProvider", [](Ref ref) { return db::quoteDao(*ref.watch(db::appDatabaseProvider)).watchAll(); },
    Lifetime::KeepAlive};

}  // namespace cindral::assets
