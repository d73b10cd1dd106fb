// The market-data client: asset and search-hit contexts, the direct price of
// a search hit with its fallback, and the priorities read from app_kv.

#include <gtest/gtest.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/market_data/market_data_client.h"
#include "core/market_data/market_data_providers.h"
#include "core/market_data/market_data_test_support.h"

namespace cindral::market_data {
namespace {

using namespace testing;
using Type = MarketDataErrorType;
using K = InstrumentKind;

// Leaves the exchange, preferred provider and provider symbol unset; tests that need them fill
// them in.
db::AssetRecord asset(std::string symbol, std::string type, std::string currency) {
  db::AssetRecord a;
  a.id = "a1";
  a.symbol = std::move(symbol);
  a.instrumentType = std::move(type);
  a.quoteCurrency = std::move(currency);
  return a;
}

// Holds one client over four scripted providers. The tests keep pointers to the same fakes, so
// they can change an answer or read the recorded symbols after the client is built.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() {
    // The fakes carry the traits of the real providers, so ordering and symbol resolution work
    // with real rules while no request leaves the process.
    yahoo = std::make_shared<FakeProvider>(yahooTraits());
    tencent = std::make_shared<FakeProvider>(tencentTraits());
    sina = std::make_shared<FakeProvider>(sinaTraits());
    feed = std::make_shared<FakeProvider>(currencyApiTraits());
    client = std::make_unique<MarketDataClient>(ProviderPriorities{}, std::nullopt,
                                                std::vector<MarketDataProviderPtr>{yahoo, tencent, sina, feed});
  }
  std::shared_ptr<FakeProvider> yahoo, tencent, sina, feed;
  std::unique_ptr<MarketDataClient> client;
};

TEST_F(ClientTest, PrioritiesFromKeyValueEntries) {
  // Only keys with the priority prefix count, and the rest of the key is kept in its original
  // case. " 9 " is trimmed to 9, while "high" is not a number and is left out.
  const ProviderPriorities p = prioritiesFromEntries({{"provider.priority.SINA", "0"},
                                                      {"provider.priority.yahoo", "7"},
                                                      {"provider.priority.TENCENT", "high"},
                                                      {"finance.base_currency", "CNY"},
                                                      {"provider.priority.CURRENCY_API", " 9 "}});
  EXPECT_EQ(p, (ProviderPriorities{{"SINA", 0}, {"yahoo", 7}, {"CURRENCY_API", 9}}));
  MarketDataClient withSinaFirst(p, std::nullopt, std::vector<MarketDataProviderPtr>{yahoo, tencent, sina, feed});
  QStringList ids;
  for (const auto& provider : withSinaFirst.registry()->orderedProviders(client->contextForAsset(asset("600519", "equity", "CNY")))) {
    ids << provider->id();
  }
  // The lowest number goes first: SINA with 0 passes YAHOO, whose own priority is 1. CURRENCY_API
  // is not offered for this equity.
  EXPECT_EQ(ids, (QStringList{"SINA", "YAHOO", "TENCENT"}));
}

TEST_F(ClientTest, ContextForAsset) {
  // For a currency pair the symbol decides: EUR/USD is split into base EUR and quote USD, and the
  // asset's own CNY is ignored.
  db::AssetRecord fx = asset("EUR/USD", "fx", "CNY");
  QuoteContext c = client->contextForAsset(fx);
  EXPECT_EQ(c.instrument, (InstrumentId{K::fx, "EUR", std::nullopt, QStringLiteral("USD"), QStringLiteral("fx")}));
  EXPECT_EQ(c.quoteCurrency, "USD");

  db::AssetRecord hk = asset("700", "Crypto", "HKD");  // exact comparison: not crypto
  hk.exchangeMic = "XHKG";
  hk.preferredProvider = "TENCENT";
  hk.providerSymbol = "hk00700";
  c = client->contextForAsset(hk);
  // An unrecognised type falls back to the equity kind, while the original text stays in
  // instrumentType.
  EXPECT_EQ(c.instrument.kind, K::equity);
  EXPECT_EQ(c.instrument.exchangeMic, "XHKG");
  EXPECT_EQ(c.instrument.instrumentType, "Crypto");
  EXPECT_EQ(c.preferredProvider, "TENCENT");
  EXPECT_EQ(c.providerSymbol, "hk00700");
  EXPECT_EQ(client->contextForAsset(asset("BTC", "crypto", "USD")).instrument.kind, K::crypto);
  EXPECT_EQ(client->contextForAsset(asset("T", "bond", "USD")).instrument.kind, K::bond);

  // History goes through the registry with that context.
  yahoo->history = [](const ResolvedInstrument&) { return std::vector<MarketQuote>{quote("YAHOO", "1.08")}; };
  const std::vector<MarketQuote> rows = waitTask(client->history(fx, QDate(2024, 1, 1), QDate(2024, 1, 2)));
  ASSERT_EQ(rows.size(), 1u);
  // The pair reaches YAHOO in that provider's own spelling, EURUSD=X.
  EXPECT_EQ(yahoo->historySymbols, (std::vector<QString>{"EURUSD=X"}));
}

SearchResult hit(QString symbol, QString type, std::optional<QString> currency, std::optional<QString> mic,
                 QString provider, QString providerSymbol) {
  SearchResult h;
  h.symbol = std::move(symbol);
  // Copies from the member, because the symbol parameter has already been moved from.
  h.name = h.symbol;
  h.type = std::move(type);
  h.currency = std::move(currency);
  h.exchangeMic = std::move(mic);
  h.providerId = std::move(provider);
  h.providerSymbol = std::move(providerSymbol);
  return h;
}

TEST_F(ClientTest, ContextForSearchResult) {
  // The hit names no currency, so HKD is derived from the exchange XHKG. The hit's provider
  // becomes the preferred one, but its symbol 0700.HK is not carried over.
  std::optional<QuoteContext> c = client->contextForSearchResult(
      hit("00700", "EQUITY", std::nullopt, QStringLiteral("XHKG"), "YAHOO", "0700.HK"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->instrument, (InstrumentId{K::equity, "00700", QStringLiteral("XHKG"), QStringLiteral("HKD"),
                                         QStringLiteral("equity")}));
  EXPECT_EQ(c->preferredProvider, "YAHOO");
  EXPECT_EQ(c->providerSymbol, std::nullopt);
  c = client->contextForSearchResult(hit("USD/CNY", "fx", QStringLiteral("CNY"), std::nullopt, "SINA", "fx_susdcny"));
  ASSERT_TRUE(c);
  // Only the part before the slash becomes the instrument's symbol, and a pair from a search hit
  // has no instrument type.
  EXPECT_EQ(c->instrument, (InstrumentId{K::fx, "USD", std::nullopt, QStringLiteral("CNY"), std::nullopt}));
  c = client->contextForSearchResult(hit("T", "bond", QStringLiteral("USD"), std::nullopt, "YAHOO", "T"));
  EXPECT_EQ(c->instrument.instrumentType, "bond");
  // Without a slash the pair cannot be split, so there is no context.
  EXPECT_EQ(client->contextForSearchResult(hit("USDCNY", "fx", QStringLiteral("CNY"), std::nullopt, "SINA", "x")),
            std::nullopt);
  // A crypto hit quoted in USDT gives no context either.
  EXPECT_EQ(client->contextForSearchResult(hit("BTC", "crypto", QStringLiteral("USDT"), std::nullopt, "YAHOO", "x")),
            std::nullopt);

  // This crypto hit has no currency, and YAHOO has no scripted answer. The caller gets
  // resolutionFailed with the hit's symbol, not the provider's symbolNotFound.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(client->latestForSearchResult(hit("BTC", "crypto", std::nullopt, std::nullopt, "YAHOO", "BTC-USD")));
            }).toString(),
            "MarketDataException(resolutionFailed: BTC)");
}

TEST_F(ClientTest, AFundHitIsPricedAtItsProviderFirstThenThroughTheRegistry) {
  const SearchResult fund = hit("110011", "fund", QStringLiteral("CNY"), std::nullopt, "SINA", "of110011");
  sina->latest = [](const ResolvedInstrument& r) { return quote(QStringLiteral("SINA"), "5.12", QStringLiteral("CNY")); };
  MarketQuote q = waitTask(client->latestForSearchResult(fund));
  EXPECT_EQ(q.provider, "SINA");
  // The direct attempt uses the provider symbol from the hit unchanged.
  EXPECT_EQ(sina->latestSymbols, (std::vector<QString>{"of110011"}));

  // The direct attempt fails: the registry tries every capable provider,
  // the hit's provider first, with the fund kept as an equity of type fund.
  sina->latest = failingWith(Type::providerError, QStringLiteral("SINA"));
  tencent->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("TENCENT"), "5.11", QStringLiteral("CNY")); };
  yahoo->latest = failingWith(Type::symbolNotFound, QStringLiteral("YAHOO"));
  q = waitTask(client->latestForSearchResult(fund));
  EXPECT_EQ(q.provider, "TENCENT");
  // The list is cumulative: one call from the first pricing, then the direct attempt and the
  // registry's own attempt in the second.
  EXPECT_EQ(sina->latestSymbols, (std::vector<QString>{"of110011", "of110011", "of110011"}));
  // The registry resolves the plain symbol for each provider, so YAHOO is asked for 110011 and
  // TENCENT for jj110011. YAHOO reports symbolNotFound, and the search moves on to TENCENT.
  EXPECT_EQ(yahoo->latestSymbols, (std::vector<QString>{"110011"}));
  EXPECT_EQ(tencent->latestSymbols, (std::vector<QString>{"jj110011"}));

  // An unknown provider id only leads to the fallback.
  const SearchResult odd = hit("AAPL", "equity", QStringLiteral("USD"), QStringLiteral("XNAS"), "NOPE", "AAPL");
  // TENCENT would still answer with 5.11, so the result also shows that YAHOO is asked before it.
  yahoo->latest = [](const ResolvedInstrument&) { return quote(QStringLiteral("YAHOO"), "185"); };
  EXPECT_EQ(waitTask(client->latestForSearchResult(odd)).provider, "YAHOO");
}

TEST_F(ClientTest, ProbeChecksEveryProvider) {
  // One failing probe must not abort the others: the map still has four entries, with CURRENCY_API
  // marked as unreachable.
  feed->probeFails = true;
  const ProviderHealthMap m = waitTask(client->probe());
  ASSERT_EQ(m.size(), 4u);
  EXPECT_FALSE(m.at(QStringLiteral("CURRENCY_API")).reachable);
  // A repeated probe reuses the earlier result, so the counter stays at 1. Passing true forces a
  // new round.
  waitTask(client->probe());
  EXPECT_EQ(yahoo->probes, 1);
  waitTask(client->probe(true));
  EXPECT_EQ(yahoo->probes, 2);
}

TEST(ClientDefaults, ProvidersInTheirFixedOrder) {
  // Built without a provider list, the client creates its own set. Only ids are read here, so
  // nothing is requested.
  MarketDataClient client(ProviderPriorities{});
  QStringList ids;
  for (const auto& p : client.providers()) ids << p->id();
  EXPECT_EQ(ids, (QStringList{"YAHOO", "TENCENT", "SINA", "CURRENCY_API"}));
  const MarketDataEndpoints shipped;
  for (const QString& host : {shipped.yahooApiHost, shipped.sinaQuoteHost, shipped.tencentHistoryHost,
                              shipped.currencyFeedMirrors.value(2)}) {
    EXPECT_TRUE(host.startsWith(u"https://")) << host.toStdString();
  }
}

TEST(OneServiceHost, AcceptsHttpsAnywhereAndPlainHttpOnLoopbackOnly) {
  const struct {
    const char* host;
    const char* base;  // empty: refused
  } cases[] = {
      {"https://quotes.mirror.example/", "https://quotes.mirror.example"},
      {" http://127.0.0.1:8123 ", "http://127.0.0.1:8123"},
      {"http://localhost:9000", "http://localhost:9000"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://quotes.mirror.example", ""},
      {"ftp://127.0.0.1", ""},
      {"127.0.0.1:8123", ""},
      {"https://quotes.mirror.example/?x=1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::optional<MarketDataEndpoints> e = endpointsOnOneHost(QString::fromLatin1(c.host));
    // An empty base string marks a case that must be refused.
    if (!*c.base) {
      EXPECT_FALSE(e) << c.host;
      continue;
    }
    // Stops the test here, since the optional is dereferenced below.
    ASSERT_TRUE(e) << c.host;
    const QString base = QString::fromLatin1(c.base);
    for (const QString& host : {e->yahooApiHost, e->yahooSearchHost, e->yahooCookieHost, e->sinaQuoteHost,
                                e->sinaSuggestHost, e->sinaUsHistoryHost, e->tencentQuoteHost, e->tencentSearchHost,
                                e->tencentHistoryHost}) {
      EXPECT_EQ(host, base) << c.host;
    }
    // The list of mirrors shrinks to a single entry below the given host.
    EXPECT_EQ(e->currencyFeedMirrors, QStringList{base + QStringLiteral("/currency-api")});
  }
}

TEST(OneServiceHost, TheSettingSendsEveryProviderToThatServer) {
  TestHttpServer server;
  // The variable must be set before the provider is first read, because the endpoints are chosen
  // when the client is built.
  qputenv("CINDRAL_QUOTE_SERVICE_HOST", server.baseUrl().toUtf8());
  ProviderContainer scope;
  const std::shared_ptr<MarketDataClient> client = scope.read(marketDataClientProvider);
  waitTask(client->probe());
  // Unset once the probe is over, so that later tests in this process do not inherit the server
  // address.
  qunsetenv("CINDRAL_QUOTE_SERVICE_HOST");
  // Every provider's probe reached the loopback server, none a public host.
  EXPECT_GE(server.requests().size(), 4);

  qputenv("CINDRAL_QUOTE_SERVICE_HOST", "http://quotes.mirror.example");
  // A new container evaluates the endpoints again. The plain http address is refused, and the
  // shipped hosts stay in use.
  ProviderContainer refused;
  EXPECT_EQ(refused.read(marketDataEndpointsProvider).yahooApiHost, MarketDataEndpoints{}.yahooApiHost);
  qunsetenv("CINDRAL_QUOTE_SERVICE_HOST");
}

class PrioritiesProviderTest : public db::testing::DaoTest {};

TEST_F(PrioritiesProviderTest, AChangedPriorityBuildsANewClient) {
  // Puts the fixture's database behind the provider, so the client reads its priorities from the
  // same app_kv table the test writes to.
  ProviderContainer scope{{db::databaseStateProvider.overrideWith(
      [database = db] { return std::make_shared<db::DatabaseState>(database); })}};
  std::vector<std::shared_ptr<MarketDataClient>> clients;
  // The listener is called at once with the current client, as the assertion below requires, and
  // again for each client built later.
  auto sub = scope.listen(
      marketDataClientProvider,
      [&](const std::shared_ptr<MarketDataClient>& c) { clients.push_back(c); }, ListenOptions{true});
  ASSERT_FALSE(clients.empty());
  const auto yahooPriority = [](const std::shared_ptr<MarketDataClient>& c) {
    // YAHOO is the first entry in the fixed provider order.
    return c->registry()->priorityOf(*c->providers()[0]);
  };
  ASSERT_TRUE(db::testing::pumpUntil([&] { return !clients.empty(); }));
  EXPECT_EQ(yahooPriority(clients.back()), 1);

  waitTask(db::appKvDao(db).write(QStringLiteral("provider.priority.YAHOO"), QStringLiteral("5")));
  // The write reaches the provider through the event loop, so the test pumps events until a client
  // with the new priority arrives.
  ASSERT_TRUE(db::testing::pumpUntil([&] { return yahooPriority(clients.back()) == 5; }));
  const std::size_t built = clients.size();
  waitTask(db::appKvDao(db).write(QStringLiteral("provider.priority.YAHOO"), QStringLiteral("not a number")));
  // An unreadable value does not keep the earlier 5; the priority returns to YAHOO's own 1.
  ASSERT_TRUE(db::testing::pumpUntil([&] { return yahooPriority(clients.back()) == 1; }));
  // The count must grow, which shows that a new client was delivered and the old one was not
  // changed in place.
  EXPECT_GT(clients.size(), built);
}

}  // namespace
}  // namespace cindral::market_data
