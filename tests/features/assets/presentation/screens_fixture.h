/*
 * Test support that lets a screen test decide when each asynchronous step happens. SetUp switches
 * to English, collects log lines and builds a provider container over the test database; form()
 * builds a view model on that container with a timer driven by hand. An edit leaves a callback in
 * the shared timer state, fire() runs it, and the fake search then records a request and waits on
 * its gate until the test answers. makeScope() replaces the container, so call it before building
 * view models.
 */
#pragma once
// Shared by the asset and taxonomy screen tests: a fresh database, a
// provider scope over it (feature visibility chosen per test), a scripted
// search service whose answers the test releases, a debounce timer fired by
// hand, the log lines of the screens' loggers, and a loopback server for
// the market-data client.

#include <QCoreApplication>
#include <QTest>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/config/config_providers.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_providers.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/data/asset_search_service.h"
#include "features/assets/presentation/asset_form_view_model.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/l10n_object.h"
#include "support/test_http_server.h"
#include "support/pump_events.h"
#include "support/model_check.h"

namespace cindral::assets::testing {

using db::testing::pumpUntil;
using db::testing::waitTask;
using market_data::MarketQuote;
using market_data::SearchResult;

inline void pump(int rounds = 5) { cindral::testing::pumpEvents(rounds, 0); }

// Suspends whoever awaits it until released. The state is shared, as the
// awaiting coroutine may hold a copy.
struct Gate {
  struct State {
    // Room for one waiter: a second await before release would replace the first handle, and that
    // coroutine would not be resumed.
    std::coroutine_handle<> waiter;
    bool open = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  // Once open, awaiting does not suspend at all. Instant answers depend on this, because they
  // release the gate before it is awaited.
  bool await_ready() const noexcept { return state->open; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { state->waiter = h; }
  void await_resume() const noexcept {}
  void release() const {
    state->open = true;
    // The handle is taken out before resuming, so a second release() cannot resume a finished
    // coroutine. The waiter runs inside this call, up to its next suspension or its end.
    if (auto h = std::exchange(state->waiter, {})) h.resume();
  }
};

// Each search and price waits for the test to answer it, unless `instant`.
class FakeSearch final : public AssetSearchService {
 public:
  // The outcome is stored before the gate is released, since release() resumes search() at once
  // and it reads `fail` and `hits` right there.
  struct PendingSearch {
    QString query;
    Gate gate;
    std::vector<SearchResult> hits;
    bool fail = false;
    void answer(std::vector<SearchResult> h) { hits = std::move(h), gate.release(); }
    void failNow() { fail = true, gate.release(); }
  };
  struct PendingLatest {
    SearchResult hit;
    Gate gate;
    std::optional<MarketQuote> quote;
    void answer(std::optional<MarketQuote> q) { quote = std::move(q), gate.release(); }
  };

  QCoro::Task<std::vector<SearchResult>> search(QString query) const override {
    // Owned by both the coroutine and `searches`, so the test can inspect or answer the request at
    // any time, even after the search has ended.
    auto p = std::make_shared<PendingSearch>();
    p->query = query;
    searches.push_back(p);
    // Answered before the await, so the gate is already open and search() runs through without
    // suspending.
    if (instantHits) p->answer(*instantHits);
    co_await p->gate;
    if (p->fail) throw std::runtime_error("search down");
    co_return p->hits;
  }
  QCoro::Task<std::optional<MarketQuote>> latest(SearchResult hit) const override {
    auto p = std::make_shared<PendingLatest>();
    p->hit = hit;
    latests.push_back(p);
    // A function returning nullopt still answers at once, with no price; an unset function leaves
    // the request waiting.
    if (instantQuote) p->answer(instantQuote(hit));
    co_await p->gate;
    co_return p->quote;
  }
  // Goes from newest to oldest, so when a symbol was asked for twice the later request is
  // returned. Null if it was not requested.
  std::shared_ptr<PendingLatest> latestFor(const QString& symbol) const {
    for (auto it = latests.rbegin(); it != latests.rend(); ++it) {
      if ((*it)->hit.symbol == symbol) return *it;
    }
    return nullptr;
  }

  // Mutable because search() and latest() are const overrides yet have to record their requests.
  mutable std::vector<std::shared_ptr<PendingSearch>> searches;
  mutable std::vector<std::shared_ptr<PendingLatest>> latests;
  // Unset means wait for the test. An empty vector counts as set and answers at once with no hits.
  std::optional<std::vector<SearchResult>> instantHits;
  std::function<std::optional<MarketQuote>(const SearchResult&)> instantQuote;
};

// The timer is handed over to the view model, so its state lives in a shared object that the test
// keeps hold of.
class ManualTimer final : public DebounceTimer {
 public:
  struct State {
    int starts = 0;
    int lastInterval = 0;
    std::function<void()> pending;
  };
  explicit ManualTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void start(int ms, std::function<void()> fire) override {
    ++state_->starts;
    state_->lastInterval = ms;
    // A restart replaces the earlier callback: three quick edits give starts == 3 but leave one
    // callback, that of the last edit.
    state_->pending = std::move(fire);
  }
  void cancel() override { state_->pending = nullptr; }

 private:
  std::shared_ptr<State> state_;
};

// The derived fields differ from the symbol: "2800" gets the name "2800 Inc" and the provider
// symbol "2800.P", so a test can tell which one was used. Without a currency argument the hit has
// none.
inline SearchResult hit(const char* symbol, const char* type, std::optional<QString> currency = std::nullopt,
                        const char* provider = "YAHOO") {
  SearchResult h;
  h.symbol = QString::fromLatin1(symbol);
  h.name = h.symbol + QStringLiteral(" Inc");
  h.type = QString::fromLatin1(type);
  h.currency = std::move(currency);
  h.exchangeName = QStringLiteral("Exchange");
  h.exchangeMic = QStringLiteral("XMIC");
  h.providerSymbol = h.symbol + QStringLiteral(".P");
  h.providerId = QString::fromLatin1(provider);
  return h;
}

inline MarketQuote quoteOf(const char* close, const char* currency) {
  MarketQuote q;
  q.date = QDateTime::currentDateTimeUtc();
  q.close = Decimal::parse(close);
  q.currency = QString::fromLatin1(currency);
  q.provider = QStringLiteral("YAHOO");
  return q;
}

// One flag sets both the developer unlock and the category override, so false is an explicit "off"
// and not a missing entry.
inline AccessPolicy policy(bool experimental) {
  FeatureExposureState state;
  state.developerUnlocked = experimental;
  state.categoryOverrides[FeatureCategory::experimental] = experimental;
  return AccessPolicy(state);
}

class ScreensTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    L10n::instance()->setLocale(QLocale(QLocale::English));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    // The callback captures the shared list and not `this`, so it does not depend on the fixture's
    // lifetime.
    auto lines = lines_;
    sub_ = RootLogger::subscribe([lines](const LogRecord& r) {
      if (r.loggerName.startsWith(QStringLiteral("Cindral.标的搜索")) ||
          r.loggerName.startsWith(QStringLiteral("Cindral.资产资料")))
        lines->push_back(r.message);
    });
    makeScope(true);
  }
  void TearDown() override {
    // The container was built over `db`, so it has to go before the base class tears the database
    // down.
    scope.reset();
    DaoTest::TearDown();
  }

  // A new scope; the fake search unless `realSearch`.
  void makeScope(bool experimental, bool realSearch = false) {
    // From here on, a reference to the old container dangles; anything still using it must be gone
    // before this call.
    scope.reset();
    std::vector<Override> overrides{
        db::appDatabaseProvider.overrideWithValue(db),
        accessPolicyProvider.overrideWithValue(policy(experimental)),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        market_data::marketDataEndpointsProvider.overrideWithValue(endpoints()),
    };
    // With `realSearch` the provider keeps its own implementation, whose requests reach the
    // loopback server through the endpoints override.
    if (!realSearch) {
      overrides.push_back(
          assetSearchServiceProvider.overrideWithValue(std::static_pointer_cast<AssetSearchService>(search)));
    }
    scope = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  // The vendors share one server and are told apart by path prefix. The Yahoo API and search hosts
  // have none, so tests script their plain paths, such as /v1/finance/search.
  market_data::MarketDataEndpoints endpoints() const {
    const QString b = server.baseUrl();
    market_data::MarketDataEndpoints e;
    e.yahooApiHost = b;
    e.yahooSearchHost = b;
    e.yahooCookieHost = b + QStringLiteral("/cookie");
    e.sinaQuoteHost = e.sinaSuggestHost = e.sinaUsHistoryHost = b + QStringLiteral("/sina");
    e.tencentQuoteHost = e.tencentSearchHost = e.tencentHistoryHost = b + QStringLiteral("/tencent");
    e.currencyFeedMirrors = {b + QStringLiteral("/m1/pkg")};
    return e;
  }

  // Forms made in one test share the `timer` state, so an edit in a second form replaces the
  // callback of the first.
  std::unique_ptr<AssetFormViewModel> form(const char* currency = "USD") {
    auto vm = std::make_unique<AssetFormViewModel>(*scope, QString::fromLatin1(currency),
                                                   std::make_unique<ManualTimer>(timer));
    cindral::testing::checkModel(vm->hits());
    return vm;
  }
  void fire() {
    ASSERT_TRUE(timer->pending) << "no search pending";
    // Taken out before it runs, because the callback may start the timer again; clearing
    // afterwards would lose that new callback.
    auto f = std::exchange(timer->pending, nullptr);
    f();
  }

  QStringList lines() {
    // Flushes records still waiting for delivery; otherwise the newest lines could be missing from
    // the returned copy.
    RootLogger::deliverPending();
    return *lines_;
  }
  bool logged(const QString& prefix) {
    for (const QString& l : lines()) {
      if (l.startsWith(prefix)) return true;
    }
    return false;
  }

  std::shared_ptr<AssetRepository> assets() { return scope->read(assetRepositoryProvider); }
  std::shared_ptr<taxonomy::TaxonomyRepository> taxonomies() { return scope->read(taxonomy::taxonomyRepositoryProvider); }

  db::AssetRecord makeAsset(const char* symbol, const char* mode = "manual", const char* type = "equity",
                            const char* currency = "USD") {
    AssetFindOrCreateRequest r;
    r.symbol = symbol;
    r.name = std::string(symbol) + " Corp";
    r.quoteCurrency = currency;
    r.quoteMode = mode;
    r.instrumentType = instrumentTypeFromStorage(type);
    return waitTask(assets()->findOrCreate(std::move(r)));
  }
  // The first column of the first row as text ("" for NULL or no row).
  std::string textOf(const std::string& sql) {
    return run([sql](db::DatabaseSession& s) -> std::string {
      const std::optional<db::SqlValue> v = s.queryValue(sql);
      if (!v) return "";
      if (const auto* t = std::get_if<std::string>(&*v)) return *t;
      // Integers come back as decimal text, while a value of any other type gives "" just like
      // NULL.
      if (const auto* i = std::get_if<std::int64_t>(&*v)) return std::to_string(*i);
      return "";
    });
  }

  cindral::testing::TestHttpServer server;
  std::shared_ptr<FakeSearch> search = std::make_shared<FakeSearch>();
  std::shared_ptr<ManualTimer::State> timer = std::make_shared<ManualTimer::State>();
  std::unique_ptr<ProviderContainer> scope;

 private:
  std::shared_ptr<QStringList> lines_ = std::make_shared<QStringList>();
  RootLogger::Subscription sub_;
};

}  // namespace cindral::assets::testing
