/*
 * Fills the ledger with a fixed demonstration data set and takes it out again. The tables hold the
 * rows as text; seed() turns them into repository requests in order of dependence: accounts, then
 * instruments, whose returned ids are kept in a map, then activities that refer to both, then FX
 * pairs to the base currency and last a marker key. The controller wraps these operations and,
 * once one has succeeded, invalidates providers that show ledger data. Whether the set is present
 * is judged from the live account rows, not from the marker.
 */
#include "features/settings/developer/data/test_data_service.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <map>
#include <string>

#include "core/database/daos/account_dao.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/fx/fx_providers.h"
#include "core/fx/fx_service.h"
#include "core/logging/logging_providers.h"
#include "core/money/decimal.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::developer {

namespace {

struct SeedAccount {
  // Fixed rather than generated: kActivities names accounts by it and clear() deletes by the ids
  // in kSeedAccountIds, so a change here must be made in those two places as well.
  const char* id;
  const char* name;
  const char* currency;
};

constexpr std::array kAccounts{
    SeedAccount{"seed-account-cny", "人民币账户", "CNY"},
    SeedAccount{"seed-account-usd", "美元账户", "USD"},
    SeedAccount{"seed-account-hkd", "港币账户", "HKD"},
};

struct SeedInstrument {
  InstrumentType type;
  const char* name;
  const char* currency;
  const char* symbol;
  const char* mic;
};

// Currency and symbol together must be unique: seed() keys its id map on them, so two exchanges
// listing one symbol in the same currency would overwrite each other's id. Symbols are text, which
// keeps the leading zeros of 00700.
constexpr std::array kInstruments{
    SeedInstrument{InstrumentType::equity, "贵州茅台", "CNY", "600519", "XSHG"},
    SeedInstrument{InstrumentType::equity, "平安银行", "CNY", "000001", "XSHE"},
    SeedInstrument{InstrumentType::etf, "沪深300ETF", "CNY", "510300", "XSHG"},
    SeedInstrument{InstrumentType::equity, "Apple Inc.", "USD", "AAPL", "XNAS"},
    SeedInstrument{InstrumentType::equity, "Microsoft Corporation", "USD", "MSFT", "XNAS"},
    SeedInstrument{InstrumentType::equity, "Alphabet Inc.", "USD", "GOOGL", "XNAS"},
    SeedInstrument{InstrumentType::equity, "腾讯控股", "HKD", "00700", "XHKG"},
    SeedInstrument{InstrumentType::equity, "阿里巴巴-W", "HKD", "09988", "XHKG"},
    SeedInstrument{InstrumentType::equity, "汇丰控股", "HKD", "00005", "XHKG"},
};

struct SeedActivity {
  const char* id;
  const char* account;
  int month;
  int day;
  ActivityType type;
  const char* symbol;    // "" for cash movements
  const char* quantity;  // "" unless a trade
  const char* unitPrice;
  // Positive in each row, also for buys and fees; the type tells the direction. For a trade it is
  // quantity times unitPrice, so 1000 at 9.5 gives 9500. seed() does not check this, so the three
  // must be edited together.
  const char* amount;
  const char* note;
};

// Dates run so that no sell precedes its buy and the cash stays positive. The CNY account goes
// 200000, 32000, 22500, 24500, 59500, 23500 and ends at 23485, with 80 of the 100 shares of 600519
// left.
constexpr std::array kActivities{
    SeedActivity{"seed-activity-cny-01", "seed-account-cny", 1, 2, ActivityType::deposit, "", "", "", "200000", "初始入金"},
    SeedActivity{"seed-activity-cny-02", "seed-account-cny", 1, 3, ActivityType::buy, "600519", "100", "1680", "168000",
                 "买入贵州茅台"},
    SeedActivity{"seed-activity-cny-03", "seed-account-cny", 1, 4, ActivityType::buy, "000001", "1000", "9.5", "9500",
                 "买入平安银行"},
    SeedActivity{"seed-activity-cny-04", "seed-account-cny", 6, 20, ActivityType::dividend, "600519", "", "", "2000",
                 "贵州茅台现金分红"},
    SeedActivity{"seed-activity-cny-05", "seed-account-cny", 9, 10, ActivityType::sell, "600519", "20", "1750", "35000",
                 "部分卖出贵州茅台"},
    SeedActivity{"seed-activity-cny-06", "seed-account-cny", 10, 8, ActivityType::buy, "510300", "10000", "3.6", "36000",
                 "买入沪深300ETF"},
    SeedActivity{"seed-activity-cny-07", "seed-account-cny", 12, 31, ActivityType::fee, "", "", "", "15", "年度账户管理费"},
    SeedActivity{"seed-activity-usd-01", "seed-account-usd", 1, 2, ActivityType::deposit, "", "", "", "50000", "初始入金"},
    SeedActivity{"seed-activity-usd-02", "seed-account-usd", 1, 3, ActivityType::buy, "AAPL", "50", "185", "9250",
                 "买入 Apple"},
    SeedActivity{"seed-activity-usd-03", "seed-account-usd", 2, 5, ActivityType::buy, "MSFT", "20", "370", "7400",
                 "买入 Microsoft"},
    SeedActivity{"seed-activity-usd-04", "seed-account-usd", 5, 15, ActivityType::dividend, "AAPL", "", "", "120",
                 "Apple 现金分红"},
    SeedActivity{"seed-activity-usd-05", "seed-account-usd", 6, 10, ActivityType::buy, "GOOGL", "100", "150", "15000",
                 "买入 Alphabet"},
    SeedActivity{"seed-activity-usd-06", "seed-account-usd", 11, 1, ActivityType::sell, "AAPL", "10", "220", "2200",
                 "部分卖出 Apple"},
    SeedActivity{"seed-activity-hkd-01", "seed-account-hkd", 1, 2, ActivityType::deposit, "", "", "", "300000", "初始入金"},
    SeedActivity{"seed-activity-hkd-02", "seed-account-hkd", 1, 3, ActivityType::buy, "00700", "200", "300", "60000",
                 "买入腾讯控股"},
    SeedActivity{"seed-activity-hkd-03", "seed-account-hkd", 1, 4, ActivityType::buy, "09988", "500", "75", "37500",
                 "买入阿里巴巴-W"},
    SeedActivity{"seed-activity-hkd-04", "seed-account-hkd", 5, 20, ActivityType::dividend, "00700", "", "", "800",
                 "腾讯控股现金分红"},
    SeedActivity{"seed-activity-hkd-05", "seed-account-hkd", 7, 2, ActivityType::buy, "00005", "2000", "62", "124000",
                 "买入汇丰控股"},
    SeedActivity{"seed-activity-hkd-06", "seed-account-hkd", 10, 15, ActivityType::sell, "00700", "50", "380", "19000",
                 "部分卖出腾讯控股"},
};

// These are the currencies of kAccounts; an account in a new currency needs an entry here to get
// its FX pair.
constexpr std::array kPairCurrencies{"CNY", "USD", "HKD"};

std::string currencyOf(const char* accountId) {
  for (const SeedAccount& a : kAccounts) {
    // Wrapping one side in a string_view compares the characters; two const char* would compare
    // addresses.
    if (std::string_view(a.id) == accountId) return a.currency;
  }
  return {};
}

// Local midnight of a day of 2024.
db::UnixTime localDay(int month, int day) {
  // The result depends on the device's time zone: 2 January at UTC+8 is 1704124800, which is 16:00
  // UTC on the 1st.
  return db::UnixTime(QDate(2024, month, day).startOfDay().toSecsSinceEpoch());
}

std::optional<Decimal> decimalOf(const char* text) {
  // An empty cell becomes an absent value, not zero, so a dividend is saved without quantity and
  // price.
  if (!*text) return std::nullopt;
  return Decimal::parse(text);
}

}  // namespace

TestDataService::TestDataService(std::shared_ptr<db::AppDatabase> database,
                                 std::shared_ptr<accounts::AccountRepository> accounts,
                                 std::shared_ptr<assets::AssetRepository> assets,
                                 std::shared_ptr<activities::ActivityRepository> activities)
    : database_(std::move(database)),
      accounts_(std::move(accounts)),
      assets_(std::move(assets)),
      activities_(std::move(activities)) {}

QCoro::Task<void> TestDataService::seed() {
  for (const SeedAccount& a : kAccounts) {
    accounts::AccountCreateRequest request;
    request.id = a.id;
    request.name = a.name;
    request.currency = a.currency;
    request.type = AccountType::securities;
    request.costBasisMethod = CostBasisMethod::fifo;
    request.trackingMode = "transactions";
    co_await accounts_->create(std::move(request));
  }

  std::map<std::string, std::string> assetIds;  // currency + symbol -> id
  for (const SeedInstrument& i : kInstruments) {
    assets::AssetFindOrCreateRequest request;
    request.instrumentType = i.type;
    request.name = i.name;
    request.quoteCurrency = i.currency;
    request.quoteMode = "market";
    request.symbol = i.symbol;
    request.exchangeMic = i.mic;
    // The repository supplies this id, unlike those of accounts and activities, so it is
    // remembered for the activities below, under a key such as HKD:00700.
    const db::AssetRecord asset = co_await assets_->findOrCreate(std::move(request));
    assetIds[std::string(i.currency) + ":" + i.symbol] = asset.id;
  }

  for (const SeedActivity& a : kActivities) {
    activities::ActivitySaveRequest request;
    request.id = a.id;
    request.accountId = a.account;
    request.currency = currencyOf(a.account);
    request.activityDate = localDay(a.month, a.day);
    request.type = a.type;
    request.amount = decimalOf(a.amount);
    request.quantity = decimalOf(a.quantity);
    request.unitPrice = decimalOf(a.unitPrice);
    request.notes = a.note;
    // Cash rows carry no asset. at() throws on a missing key, so a symbol misspelt in kActivities,
    // or paired with an account of another currency, stops the seed instead of saving a trade
    // without its asset.
    if (*a.symbol) request.assetId = assetIds.at(request.currency + ":" + a.symbol);
    co_await activities_->save(std::move(request));
  }

  const db::AppKvDao kv = db::appKvDao(*database_);
  const std::optional<QString> stored = co_await kv.read(QStringLiteral("finance.base_currency"));
  // A stored value of " hkd " becomes HKD; a missing or blank one ends up as USD.
  QString base = stored ? stored->trimmed().toUpper() : QString();
  if (base.isEmpty()) base = QStringLiteral("USD");

  auto fx = std::make_shared<FxService>(database_, std::vector<ExchangeRate>{});
  for (const char* code : kPairCurrencies) {
    // A currency needs no pair with itself. With base HKD the pairs are CNY to HKD and USD to HKD;
    // with a base outside the three, such as EUR, there are three pairs.
    if (base == QLatin1String(code)) continue;
    co_await fx->ensurePair(code, base.toStdString());
  }

  // Written last, so a seed that fails earlier leaves the previous value in place. The length is
  // passed because a string_view does not promise a terminating null.
  co_await kv.write(QString::fromLatin1(kTestDataSeededKey.data(), kTestDataSeededKey.size()), QStringLiteral("true"));
}

QCoro::Task<void> TestDataService::clear() {
  for (std::string_view id : kSeedAccountIds) co_await accounts_->remove(std::string(id));
  co_await db::appKvDao(*database_).write(QString::fromLatin1(kTestDataSeededKey.data(), kTestDataSeededKey.size()),
                                          QStringLiteral("false"));
}

// Clearing comes first because seed() creates accounts and activities under the same fixed ids. A
// failed clear ends the reset before seeding; a failed seed leaves the old set gone and the new
// one partial.
QCoro::Task<void> TestDataService::reset() {
  co_await clear();
  co_await seed();
}

void TestDataController::invalidateDependants() {
  ref_.invalidate(accounts::accountsProvider);
  ref_.invalidate(activities::activitiesProvider);
  ref_.invalidate(assets::assetsProvider);
  ref_.invalidate(assets::quotesProvider);
  // Included because seed() adds its pairs through a separate FxService instance, not through the
  // one this provider holds.
  ref_.invalidate(fxServiceProvider);
  ref_.invalidate(portfolio::portfolioSummaryProvider);
  ref_.invalidate(portfolio::valuationSeriesProvider);
  ref_.invalidate(portfolio::performanceMetricsProvider);
}

// The service is read at each call, so a rebuilt one is picked up, and the local shared_ptr keeps
// it alive while the coroutine is suspended. An exception skips the invalidation.
QCoro::Task<void> TestDataController::seed() {
  std::shared_ptr<TestDataService> service = ref_.read(testDataServiceProvider);
  co_await service->seed();
  invalidateDependants();
}

QCoro::Task<void> TestDataController::clear() {
  std::shared_ptr<TestDataService> service = ref_.read(testDataServiceProvider);
  co_await service->clear();
  invalidateDependants();
}

QCoro::Task<void> TestDataController::reset() {
  std::shared_ptr<TestDataService> service = ref_.read(testDataServiceProvider);
  co_await service->reset();
  invalidateDependants();
}

const Provider<std::shared_ptr<TestDataService>> testDataServiceProvider{
    "testDataServiceProvider", [](Ref ref) {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      AppLogger logger = ref.watch(taggedLoggerProvider(QStringLiteral("资产")));
      return std::make_shared<TestDataService>(
          database,
          std::make_shared<accounts::AccountRepository>(database,
                                                        std::make_shared<const sync::SyncOutboxService>(*database)),
          std::make_shared<assets::AssetRepository>(database, logger,
                                                    std::make_shared<const sync::SyncOutboxService>(*database)),
          std::make_shared<activities::ActivityRepository>(database,
                                                           std::make_shared<const sync::SyncOutboxService>(*database)));
    }};

const Provider<std::shared_ptr<TestDataController>> testDataControllerProvider{
    "testDataControllerProvider", [](Ref ref) { return std::make_shared<TestDataController>(ref); },
    Lifetime::KeepAlive};

const StreamProvider<bool> testDataSeededProvider{
    "testDataSeededProvider", [](Ref ref) {
      return db::accountDao(ref.watch(db::appDatabaseProvider)).watchAll(true).map([](const auto& rows) {
        // A list missing one of the three ids gives false, and so does an empty one. Activities
        // are not looked at: a seed that failed after creating the accounts still counts as
        // present.
        return std::all_of(kSeedAccountIds.begin(), kSeedAccountIds.end(), [&](std::string_view id) {
          return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == id; });
        });
      });
    }};

}  // namespace cindral::developer
