// Provider order, pacing, the circuit breaker, validation and fallback, and
// the health service, over scripted providers.

#include <gtest/gtest.h>

#include "core/market_data/provider_health_service.h"
#include "core/market_data/provider_registry.h"
#include "core/market_data/market_data_test_support.h"

namespace cindral::market_data {
namespace {

using namespace testing;
using Type = MarketDataErrorType;
using K = InstrumentKind;
using namespace std::chrono_literals;

// The optional `mic` stays unset by default, so a bare code such as 600519 carries no exchange.
// `preferredProvider` is left at its default too, and tests that need a preference set it on the
// returned value.
QuoteContext equityContext(QString symbol, std::optional<QString> mic = std::nullopt) {
  QuoteContext c;
  c.instrument = InstrumentId{K::equity, std::move(symbol), std::move(mic), std::nullopt, std::nullopt};
  return c;
}

// The fakes are shared between a test, its registry and its health service, so a test scripts
// behaviour by assigning to a fake after the registry exists. A registry keeps the health service
// it was built with: replacing `health` affects only registries made afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    yahoo = std::make_shared<FakeProvider>(yahooTraits());
    tencent = std::make_shared<FakeProvider>(tencentTraits());
    sina = std::make_shared<FakeProvider>(sinaTraits());
    feed = std::make_shared<FakeProvider>(currencyApiTraits());
    all = {yahoo, tencent, sina, feed};
    // 300 s is how long a probe result stays fresh and 200 ms is the limit for one probe. No check
    // runs here, so tests start with no known status for the providers.
    health = std::make_shared<ProviderHealthService>(all, std::nullopt, 300s, 200ms);
  }

  // Each call builds a registry with its own breaker state, so failure counts do not carry over
  // from one to the next. The time source captures `this`, so advancing `clock` moves time for the
  // registries made here.
  std::shared_ptr<ProviderRegistry> registry(ProviderPriorities priorities = {}) {
    return std::make_shared<ProviderRegistry>(std::move(priorities), health, std::nullopt, all,
                                              [this] { return clock; });
  }
  QStringList order(const std::shared_ptr<ProviderRegistry>& r, const QuoteContext& c) {
    QStringList ids;
    for (const auto& p : r->orderedProviders(c)) ids << p->id();
    return ids;
  }
  // Marks providers unreachable through a real check of failing probes.
  void unreachable(std::initializer_list<FakeProvider*> down) {
    // The flags stay set after the call, so a test that wants a provider back must clear them and
    // check again. The forced check probes the other providers too and records them by their own
    // flags.
    for (FakeProvider* p : down) p->probeFails = true;
    waitTask(health->check(true));
  }

  std::shared_ptr<FakeProvider> yahoo, tencent, sina, feed;
  std::vector<MarketDataProviderPtr> all;
  std::shared_ptr<ProviderHealthService> health;
  // Moves only when a test adds to it, so cool-down times can be crossed without waiting.
  std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point(1000s);
};

TEST_F(RegistryTest, OrderFollowsReachabilityPreferenceAndPriority) {
  auto r = registry();
  const QuoteContext ashare = equityContext(QStringLiteral("600519"));
  // `all` lists Tencent before Sina, yet Sina comes first here, so the order comes from priority
  // and not from the list. The currency feed is absent because it cannot serve an equity.
  EXPECT_EQ(order(r, ashare), (QStringList{"YAHOO", "SINA", "TENCENT"}));

  // Yahoo down; no probe result for the others counts as reachable.
  health = std::make_shared<ProviderHealthService>(std::vector<MarketDataProviderPtr>{yahoo}, std::nullopt, 300s, 200ms);
  // This service covers Yahoo alone, so Sina and Tencent have no status in it.
  yahoo->probeFails = true;
  waitTask(health->check(true));
  // The earlier registry still holds the previous health service, so a new one is needed to see
  // Yahoo's failure.
  r = registry();
  EXPECT_EQ(order(r, ashare), (QStringList{"SINA", "TENCENT"}));

  // Preferred Tencent goes first, unless it is unreachable.
  QuoteContext preferred = equityContext(QStringLiteral("600519"));
  preferred.preferredProvider = QStringLiteral("TENCENT");
  // Must be cleared before the next check, which probes all four providers; otherwise Yahoo would
  // drop out together with Tencent below.
  yahoo->probeFails = false;
  health = std::make_shared<ProviderHealthService>(all, std::nullopt, 300s, 200ms);
  r = registry();
  EXPECT_EQ(order(r, preferred), (QStringList{"TENCENT", "YAHOO", "SINA"}));
  unreachable({tencent.get()});
  // The registry sees the new result without being rebuilt, because the check ran on the service
  // it already holds. An unreachable preferred provider is left out, not moved to the end.
  EXPECT_EQ(order(r, preferred), (QStringList{"YAHOO", "SINA"}));

  // Everything down: all capable providers, the preferred one first.
  unreachable({yahoo.get(), tencent.get(), sina.get(), feed.get()});
  EXPECT_EQ(order(r, preferred), (QStringList{"TENCENT", "YAHOO", "SINA"}));
  EXPECT_EQ(order(r, ashare), (QStringList{"YAHOO", "SINA", "TENCENT"}));

  // User priorities; London is Yahoo's alone.
  for (FakeProvider* p : {yahoo.get(), tencent.get(), sina.get(), feed.get()}) p->probeFails = false;
  // The check has to be forced: the failing results just recorded are still within their 300 s and
  // would be returned again.
  waitTask(health->check(true));
  // A smaller number goes first: 0 lifts Sina from second place to the front.
  r = registry({{QStringLiteral("SINA"), 0}, {QStringLiteral("yahoo"), 9}});
  EXPECT_EQ(order(r, ashare), (QStringList{"SINA", "YAHOO", "TENCENT"}));
  EXPECT_EQ(order(r, equityContext(QStringLiteral("VOD"), QStringLiteral("XLON"))), (QStringList{"SINA", "YAHOO"}));
}

TEST_F(RegistryTest, FallbackAndValidation) {
  auto r = registry();
  // An unknown symbol at one provider is no final answer, so the registry moves on to Sina.
  // Tencent, third in order, is not asked once Sina succeeds.
  yahoo->latest = failingWith(Type::symbolNotFound, QStringLiteral("YAHOO"));
  sina->latest = [](const ResolvedInstrument& s) { return quote(QStringLiteral("SINA"), "12.5", QStringLiteral("CNY")); };
  const MarketQuote q = waitTask(r->fetchLatest(equityContext(QStringLiteral("600519"))));
  EXPECT_EQ(q.provider, "SINA");
  // The same instrument is translated for each provider: the bare code for Yahoo, the code with an
  // `sh` prefix for Sina.
  EXPECT_EQ(yahoo->latestSymbols, (std::vector<QString>{"600519"}));
  EXPECT_EQ(sina->latestSymbols, (std::vector<QString>{"sh600519"}));
  EXPECT_TRUE(tencent->latestSymbols.empty());

  // Close 0 everywhere: validationFailed for latest, noDataForRange for
  // history, and no circuit opens.
  for (FakeProvider* p : {yahoo.get(), tencent.get(), sina.get()}) {
    // Copied into a local and captured by value, because the lambdas stay in the fakes after the
    // loop variables are gone.
    const QString id = p->id();
    p->latest = [id](const ResolvedInstrument&) { return quote(id, "0"); };
    p->history = [id](const ResolvedInstrument&) { return std::vector<MarketQuote>{quote(id, "0"), quote(id, "-1")}; };
  }
  // Four rounds are one more than the three counted failures that open a circuit, so a rejected
  // quote that was counted would show up in the later rounds. The error names Tencent because the
  // last provider tried supplies it.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(expectMarketError([&] { waitTask(r->fetchLatest(equityContext(QStringLiteral("600519")))); }).toString(),
              "MarketDataException(validationFailed: TENCENT: close <= 0)");
    EXPECT_EQ(expectMarketError([&] {
                waitTask(r->fetchHistorical(equityContext(QStringLiteral("600519")), QDate(2024, 1, 1), QDate(2024, 1, 5)));
              }).toString(),
              "MarketDataException(noDataForRange: TENCENT)");
  }
  // Still 0 after four rejected latest quotes and four histories left empty by validation: a
  // provider that answers with bad data is not treated as being down.
  EXPECT_EQ(r->breaker().failures(QStringLiteral("SINA")), 0);
  EXPECT_TRUE(r->breaker().isAllowed(QStringLiteral("SINA")));

  // The close is valid and the currency is a single space, so this shows that blank text counts as
  // empty.
  sina->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("SINA"), "1", QStringLiteral(" ")); };
  EXPECT_EQ(expectMarketError([&] {
              waitTask(r->fetchLatestFromProvider(equityContext(QStringLiteral("600519")), QStringLiteral("SINA"),
                                                  QStringLiteral("sh600519")));
            }).toString(),
            "MarketDataException(validationFailed: SINA: empty currency)");

  // History: bad rows dropped, the rest sorted by date.
  yahoo->history = [](const ResolvedInstrument&) {
    // The rows arrive as 3 January, an invalid close of 0, then 1 January. Two must remain, with 1
    // January in front.
    return std::vector<MarketQuote>{quote("YAHOO", "3", "USD", QDateTime(QDate(2024, 1, 3), QTime(0, 0), Qt::UTC)),
                                    quote("YAHOO", "0"),
                                    quote("YAHOO", "1", "USD", QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC))};
  };
  const std::vector<MarketQuote> rows =
      waitTask(r->fetchHistorical(equityContext(QStringLiteral("AAPL")), QDate(2024, 1, 1), QDate(2024, 1, 5)));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].date.date(), QDate(2024, 1, 1));
}

TEST_F(RegistryTest, NoProviderOrNoneTried) {
  auto r = registry();
  // An fx pair with a base currency but no quote currency. No provider symbol can be formed, so
  // nothing is called and the final error has no provider to name.
  QuoteContext fxNoQuote;
  fxNoQuote.instrument = InstrumentId{K::fx, "EUR", std::nullopt, std::nullopt, std::nullopt};
  // Capable providers exist, but none can name the pair.
  EXPECT_EQ(expectMarketError([&] { waitTask(r->fetchLatest(fxNoQuote)); }).toString(),
            "MarketDataException(allProvidersFailed)");
  // The feed cannot serve equities, so the candidate list is empty before symbols matter. That
  // gives `noProvidersAvailable`, distinct from the `allProvidersFailed` above.
  auto onlyFeed = std::make_shared<ProviderRegistry>(ProviderPriorities{}, health, std::nullopt,
                                                     std::vector<MarketDataProviderPtr>{feed});
  EXPECT_EQ(expectMarketError([&] { waitTask(onlyFeed->fetchLatest(equityContext(QStringLiteral("AAPL")))); }).toString(),
            "MarketDataException(noProvidersAvailable)");
  // Asking directly for a provider the registry does not hold reports the requested id and the
  // operation, with no fallback to another provider.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(onlyFeed->fetchLatestFromProvider(equityContext(QStringLiteral("AAPL")), QStringLiteral("YAHOO"),
                                                         QStringLiteral("AAPL")));
            }).toString(),
            "MarketDataException(notSupported: YAHOO: latest)");
  EXPECT_EQ(expectMarketError([&] { waitTask(onlyFeed->getProfile(equityContext(QStringLiteral("AAPL")))); }).toString(),
            "MarketDataException(notSupported)");
}

TEST_F(RegistryTest, ThreeCountedFailuresOpenTheCircuitFor120Seconds) {
  auto r = registry();
  QuoteContext ctx = equityContext(QStringLiteral("600519"));
  // Puts Sina ahead of Yahoo, so each fetch reaches Sina first for as long as its circuit is
  // closed.
  ctx.preferredProvider = QStringLiteral("SINA");
  sina->latest = failingWith(Type::timeout, QStringLiteral("SINA"));
  yahoo->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("YAHOO"), "10"); };
  // Each fetch still succeeds through Yahoo, while Sina's timeouts raise its count to 1, 2 and 3.
  for (int i = 0; i < 3; ++i) waitTask(r->fetchLatest(ctx));
  EXPECT_EQ(sina->latestSymbols.size(), 3u);
  // Yahoo's successes do not close Sina's circuit.
  EXPECT_FALSE(r->breaker().isAllowed(QStringLiteral("SINA")));
  waitTask(r->fetchLatest(ctx));
  // Still three calls after the fourth fetch: an open circuit means Sina is skipped, not tried and
  // failed.
  EXPECT_EQ(sina->latestSymbols.size(), 3u);
  // A direct request has no other provider to turn to, so the open circuit surfaces as an error.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(r->fetchLatestFromProvider(ctx, QStringLiteral("SINA"), QStringLiteral("sh600519")));
            }).toString(),
            "MarketDataException(providerError: SINA: circuit open)");
  // The clock has not moved since the circuit opened, so 119 s is still inside the pause and the
  // extra second below lands exactly on 120 s, where Sina is tried again.
  clock += 119s;
  waitTask(r->fetchLatest(ctx));
  EXPECT_EQ(sina->latestSymbols.size(), 3u);
  clock += 1s;
  waitTask(r->fetchLatest(ctx));
  EXPECT_EQ(sina->latestSymbols.size(), 4u);
  EXPECT_EQ(r->breaker().failures(QStringLiteral("SINA")), 1);  // reset to 0, then this failure

  // Two failures, a success, two failures: still closed.
  auto fresh = registry();
  int calls = 0;
  // Only the third call succeeds, so the failure count runs 1, 2, 0, 1, 2 and does not reach 3.
  // The lambda refers to a local of this test, so the fake must not be called once the test body
  // has ended.
  sina->latest = [&calls](const ResolvedInstrument&) -> MarketQuote {
    ++calls;
    if (calls == 3) return quote(QStringLiteral("SINA"), "10", QStringLiteral("CNY"));
    throw MarketDataException(Type::providerError, QStringLiteral("SINA"));
  };
  for (int i = 0; i < 5; ++i) waitTask(fresh->fetchLatest(ctx));
  // All five fetches reached Sina, so its circuit did not open along the way.
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE(fresh->breaker().isAllowed(QStringLiteral("SINA")));
  EXPECT_EQ(fresh->breaker().failures(QStringLiteral("SINA")), 2);
}

TEST_F(RegistryTest, OtherErrorsEndTheCallButSearchAndDirectConvertThem) {
  auto r = registry();
  // Not a `MarketDataException`, so `fetchLatest` passes it through unchanged: Sina is not tried
  // and Yahoo's failure count stays at 0.
  yahoo->latest = [](const ResolvedInstrument&) -> MarketQuote { throw std::runtime_error("bad payload"); };
  sina->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("SINA"), "10", QStringLiteral("CNY")); };
  EXPECT_THROW(waitTask(r->fetchLatest(equityContext(QStringLiteral("600519")))), std::runtime_error);
  EXPECT_TRUE(sina->latestSymbols.empty());
  EXPECT_EQ(r->breaker().failures(QStringLiteral("YAHOO")), 0);

  // The direct path wraps the same exception as `providerError`, keeps its message and counts it
  // against Yahoo.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(r->fetchLatestFromProvider(equityContext(QStringLiteral("AAPL")), QStringLiteral("YAHOO"),
                                                  QStringLiteral("AAPL")));
            }).toString(),
            "MarketDataException(providerError: YAHOO: bad payload)");
  EXPECT_EQ(r->breaker().failures(QStringLiteral("YAHOO")), 1);
  EXPECT_EQ(yahoo->latestSymbols.back(), "AAPL");

  // Search converts the exception as well and carries on to the next provider, so the caller sees
  // the error of Tencent, the last one tried.
  yahoo->searcher = [](const QString&) -> std::vector<SearchResult> { throw std::runtime_error("boom"); };
  EXPECT_EQ(expectMarketError([&] { waitTask(r->search(QStringLiteral("x"))); }).toString(),
            "MarketDataException(notSupported: TENCENT: search)");
  // One failure from the direct request and one from the search: both kinds of call feed the same
  // count.
  EXPECT_EQ(r->breaker().failures(QStringLiteral("YAHOO")), 2);
}

TEST_F(RegistryTest, SearchTakesTheFirstProviderWithHits) {
  auto r = registry();
  const auto none = [](const QString&) { return std::vector<SearchResult>{}; };
  yahoo->searcher = none;
  sina->searcher = [](const QString&) -> std::vector<SearchResult> {
    throw MarketDataException(Type::timeout, QStringLiteral("SINA"));
  };
  tencent->searcher = none;
  // Yahoo and Tencent answer with no hits and Sina times out. With nothing found, the recorded
  // error is thrown even though Tencent answered after it, so a caller can tell a failed search
  // from an empty one.
  EXPECT_EQ(expectMarketError([&] { waitTask(r->search(QStringLiteral("x"))); }).toString(),
            "MarketDataException(timeout: SINA)");
  sina->searcher = none;
  // When no provider failed, no hits is a valid result and not an error.
  EXPECT_TRUE(waitTask(r->search(QStringLiteral("x"))).empty());
  EXPECT_EQ(feed->searches, 0);

  sina->searcher = [](const QString& q) {
    SearchResult h;
    h.symbol = q;
    h.providerId = QStringLiteral("SINA");
    return std::vector<SearchResult>{h};
  };
  // The two searches above already reached Tencent, so the counter is reset to measure only the
  // next one.
  tencent->searches = 0;
  const std::vector<SearchResult> hits = waitTask(r->search(QStringLiteral("茅台")));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].providerId, "SINA");
  EXPECT_EQ(tencent->searches, 0);

  // The symbol is padded to four digits and given a suffix for Yahoo: 700 in Hong Kong becomes
  // 0700.HK.
  const AssetProfile p = waitTask(r->getProfile(equityContext(QStringLiteral("700"), QStringLiteral("XHKG"))));
  EXPECT_EQ(p.name, "YAHOO:0700.HK");
}

TEST_F(RegistryTest, RequestsToOneProviderStartTheGapApart) {
  auto r = registry();
  sina->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("SINA"), "1", QStringLiteral("CNY")); };
  yahoo->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("YAHOO"), "1"); };
  const auto direct = [&](const char* id) {
    return r->fetchLatestFromProvider(equityContext(QStringLiteral("600519")), QString::fromLatin1(id),
                                      QStringLiteral("sh600519"));
  };
  // QCoro tasks begin running when they are created, so all four requests are under way before the
  // first wait. Yahoo is requested last but awaited first: in a queue shared with Sina it would
  // start only after Sina's gaps.
  const auto started = std::chrono::steady_clock::now();
  QCoro::Task<MarketQuote> a = direct("SINA");
  QCoro::Task<MarketQuote> b = direct("SINA");
  QCoro::Task<MarketQuote> c = direct("SINA");
  QCoro::Task<MarketQuote> y = direct("YAHOO");
  waitTask(std::move(y));
  EXPECT_LT(yahoo->startTimes.at(0) - started, 100ms);  // Yahoo does not queue behind Sina
  waitTask(std::move(a));
  waitTask(std::move(b));
  waitTask(std::move(c));
  // Guards the indexing below. The gaps are measured on the real steady clock; the fixture's
  // `clock` stands still in this test.
  ASSERT_EQ(sina->startTimes.size(), 3u);
  EXPECT_GE(sina->startTimes[1] - sina->startTimes[0], 150ms);
  EXPECT_GE(sina->startTimes[2] - sina->startTimes[1], 150ms);
}

TEST_F(RegistryTest, LogLinesNameProviderSymbolAndError) {
  cindral::testing::NetworkLogCapture logs;
  // Built by hand because `registry()` passes no logger.
  auto r = std::make_shared<ProviderRegistry>(ProviderPriorities{}, health, AppLogger::named(QStringLiteral("Cindral.行情源")),
                                              all);
  yahoo->latest = failingWith(Type::timeout, QStringLiteral("YAHOO"));
  sina->latest = failingWith(Type::symbolNotFound, QStringLiteral("SINA"));
  tencent->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("TENCENT"), "10.5", QStringLiteral("CNY")); };
  waitTask(r->fetchLatest(equityContext(QStringLiteral("600519"))));
  // Queued log records have to be delivered before the capture is read.
  RootLogger::deliverPending();
  // Comparing with a whole list also proves that exactly one line matches. Yahoo's line carries
  // the bare code and Sina's the prefixed one, so the log shows the symbol each provider was
  // really asked for.
  EXPECT_EQ(logs.containing(u"[行情源] YAHOO 失败"),
            QStringList{"[行情源] YAHOO 失败 | symbol=600519 | MarketDataException(timeout: YAHOO)"});
  EXPECT_EQ(logs.containing(u"[行情源] 尝试 SINA"), QStringList{"[行情源] 尝试 SINA | symbol=sh600519 | 最新价"});
  EXPECT_EQ(logs.containing(u"成功"),
            QStringList{"[行情源] TENCENT 成功 | symbol=sh600519 | 价格=10.5 CNY | 2024-01-02T00:00:00.000Z"});

  // Yahoo and Sina keep their failing scripts from above, so now all three fail. The capture is
  // cleared so that lines from the first fetch cannot match.
  tencent->latest = failingWith(Type::providerError, QStringLiteral("TENCENT"));
  logs.clear();
  expectMarketError([&] { waitTask(r->fetchLatest(equityContext(QStringLiteral("600519")))); });
  RootLogger::deliverPending();
  // The closing line names the instrument itself, since each provider had its own symbol, and
  // gives the last error.
  EXPECT_EQ(logs.containing(u"全部失败"),
            QStringList{"[行情源] 全部失败 | InstrumentId(InstrumentKind.equity, 600519, mic: null) | "
                        "MarketDataException(providerError: TENCENT)"});
}

// --- Health --------------------------------------------------------------------

class HealthTest : public RegistryTest {};

TEST_F(HealthTest, FreshStatusesAreNotProbedAgain) {
  // Captured by reference in the services below, so assigning to it moves their time.
  QDateTime now = QDateTime(QDate(2024, 1, 2), QTime(9, 0), Qt::LocalTime);
  auto service = std::make_shared<ProviderHealthService>(std::vector<MarketDataProviderPtr>{yahoo, sina}, std::nullopt,
                                                         300s, 200ms, [&now] { return now; });
  // Before a check the answer is empty rather than false. The registry relies on that difference
  // to treat an unprobed provider as reachable.
  EXPECT_EQ(service->isReachable(QStringLiteral("YAHOO")), std::nullopt);
  sina->probeFails = true;
  cindral::testing::NetworkLogCapture logs;
  // Replaces the first service with one that logs. Its limit of 5000 ms is what the start line
  // below prints as 5s.
  service = std::make_shared<ProviderHealthService>(std::vector<MarketDataProviderPtr>{yahoo, sina},
                                                    AppLogger::named(QStringLiteral("Cindral.行情源")), 300s, 5000ms,
                                                    [&now] { return now; });
  ProviderHealthMap first = waitTask(service->check());
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first.at(QStringLiteral("YAHOO")).reachable);
  EXPECT_FALSE(first.at(QStringLiteral("SINA")).reachable);
  EXPECT_EQ(first.at(QStringLiteral("SINA")).error, "MarketDataException(providerError: SINA: down)");
  EXPECT_EQ(first.at(QStringLiteral("SINA")).checkedAt, now);
  EXPECT_EQ(service->isReachable(QStringLiteral("SINA")), false);
  RootLogger::deliverPending();
  EXPECT_EQ(logs.containing(u"开始"), QStringList{"[数据源检测] 开始 | 数量=2 | 超时=5s"});
  ASSERT_EQ(logs.containing(u"不可达").size(), 1);
  // The measured latency varies from run to run, so only the text before and after it is compared.
  EXPECT_TRUE(logs.containing(u"不可达")[0].startsWith(u"[数据源检测] SINA 不可达 | 延迟="));
  EXPECT_TRUE(logs.containing(u"不可达")[0].endsWith(u"ms | MarketDataException(providerError: SINA: down)"));

  // The second check returns the stored map, and the probe counter staying at 1 shows that no
  // provider was contacted.
  EXPECT_EQ(waitTask(service->check()), first);
  EXPECT_EQ(yahoo->probes, 1);
  // 299 s is still fresh. The 2 s added below make 301 s, past the limit of 300 s, and Yahoo is
  // probed a second time.
  now = now.addSecs(299);
  waitTask(service->check());
  EXPECT_EQ(yahoo->probes, 1);
  now = now.addSecs(2);
  waitTask(service->check());
  EXPECT_EQ(yahoo->probes, 2);
  // Forcing ignores freshness: the previous result was taken at this very time.
  waitTask(service->check(true));
  EXPECT_EQ(yahoo->probes, 3);
}

TEST_F(HealthTest, AHangingProbeTimesOutAndProbesRunTogether) {
  auto service = std::make_shared<ProviderHealthService>(std::vector<MarketDataProviderPtr>{yahoo, sina, tencent},
                                                         std::nullopt, 300s, 200ms);
  // 600 ms is beyond the 200 ms limit, while the other two at 150 ms fit inside it.
  yahoo->probeDelay = 600ms;
  sina->probeDelay = 150ms;
  tencent->probeDelay = 150ms;
  const auto started = std::chrono::steady_clock::now();
  const ProviderHealthMap results = waitTask(service->check());
  const auto took = std::chrono::steady_clock::now() - started;
  const ProviderHealthStatus& y = results.at(QStringLiteral("YAHOO"));
  EXPECT_FALSE(y.reachable);
  EXPECT_GE(y.latencyMs(), 180);  // a coarse timer may fire up to 5 % early, read in whole ms
  // Below Yahoo's 600 ms delay, so the check gave up on the probe instead of waiting for it.
  EXPECT_LT(y.latencyMs(), 500);
  EXPECT_EQ(y.error, "TimeoutException after 0:00:00.200000: Future not completed");
  EXPECT_TRUE(results.at(QStringLiteral("SINA")).reachable);
  EXPECT_TRUE(results.at(QStringLiteral("TENCENT")).reachable);
  // One after another the probes would need about 200 + 150 + 150 = 500 ms; together they take
  // about as long as the slowest, 200 ms.
  EXPECT_LT(took, 450ms);  // not one after another
  // The late probe finishing afterwards changes nothing.
  QCoro::waitFor(QCoro::sleepFor(500ms));
  EXPECT_FALSE(service->lastResults().at(QStringLiteral("YAHOO")).reachable);
}

}  // namespace
}  // namespace cindral::market_data
