#pragma once
// Shared by the market-data tests: fixtures from tests/data/market_data,
// endpoints that point every service at one loopback server, and a
// scripted provider for the registry and client tests.

#include <QByteArray>
#include <QCoroTimer>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/market_data/market_data_provider.h"
#include "core/network/http_client.h"
#include "core/network/support/network_test_support.h"
#include "support/test_http_server.h"
#include "support/wait_task.h"

namespace cindral::market_data::testing {

using cindral::testing::ScriptedReply;
using cindral::testing::TestHttpServer;
using cindral::testing::waitTask;

inline QByteArray fixture(const QString& name) {
  QFile f(qEnvironmentVariable("CINDRAL_TEST_DATA") + QStringLiteral("/market_data/") + name);
  if (!f.open(QIODevice::ReadOnly)) {
    // A non-fatal failure, since a function that returns a value cannot use ASSERT. The test goes
    // on with empty bytes and is still reported as failed.
    ADD_FAILURE() << "missing fixture " << name.toStdString();
    return {};
  }
  return f.readAll();
}

// The bytes are sent as given, so they must already be encoded in GBK; only the content type is
// changed here.
inline ScriptedReply gbkReply(const QByteArray& bytes) {
  ScriptedReply r = ScriptedReply::text(200, bytes);
  r.contentType = "application/javascript; charset=GBK";
  return r;
}

// Every host on the one server, each under its own path prefix so that a
// test can tell the services apart.
inline MarketDataEndpoints loopbackEndpoints(const TestHttpServer& server) {
  const QString b = server.baseUrl();
  MarketDataEndpoints e;
  e.yahooApiHost = b;
  e.yahooSearchHost = b;
  // This prefix separates cookie requests from those to the other hosts, which share the bare
  // server address.
  e.yahooCookieHost = b + QStringLiteral("/cookie");
  e.sinaQuoteHost = b;
  e.sinaSuggestHost = b;
  e.sinaUsHistoryHost = b;
  e.sinaReferer = QStringLiteral("https://finance.sina.com.cn");
  e.tencentQuoteHost = b;
  e.tencentSearchHost = b;
  e.tencentHistoryHost = b;
  // The request path shows which of the three mirrors was asked.
  e.currencyFeedMirrors = {b + QStringLiteral("/m1/pkg"), b + QStringLiteral("/m2/pkg"), b + QStringLiteral("/m3/pkg")};
  return e;
}

// The market client's settings with short time-outs, for time-out tests.
inline std::shared_ptr<HttpClient> quickHttp(std::chrono::milliseconds receive) {
  HttpClientOptions o;
  // Connecting and sending get a generous two seconds, so a slow reply runs into the receive limit
  // chosen by the test.
  o.connectTimeout = std::chrono::milliseconds(2000);
  o.sendTimeout = std::chrono::milliseconds(2000);
  o.receiveTimeout = receive;
  o.headers = HttpHeaders{};
  return HttpClient::create(std::move(o));
}

// Returns the caught exception for closer checks than EXPECT_THROW allows. Exceptions of another
// type pass through to the test. If nothing is thrown, a failure is recorded and a dummy exception
// is returned so that the caller can continue.
template <class F>
MarketDataException expectMarketError(F&& run) {
  try {
    run();
  } catch (const MarketDataException& e) {
    return e;
  }
  ADD_FAILURE() << "no MarketDataException";
  return MarketDataException(MarketDataErrorType::providerError, QStringLiteral("none"));
}

inline MarketQuote quote(const QString& provider, const char* close, QString currency = QStringLiteral("USD"),
                         QDateTime date = QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC)) {
  MarketQuote q;
  q.date = std::move(date);
  // The price is passed as text, so "1.08" becomes an exact decimal without a detour through a
  // binary float.
  q.close = Decimal::parse(close);
  q.currency = std::move(currency);
  q.provider = provider;
  return q;
}

// A provider with the traits of a real one whose answers the test scripts:
// each call takes the next scripted answer (the last one repeats).
class FakeProvider final : public MarketDataProvider {
 public:
  using Latest = std::function<MarketQuote(const ResolvedInstrument&)>;
  using History = std::function<std::vector<MarketQuote>(const ResolvedInstrument&)>;
  using Search = std::function<std::vector<SearchResult>(const QString&)>;

  // Only a reference is kept, so the traits must outlive the provider.
  explicit FakeProvider(const ProviderTraits& traits) : traits_(traits) {}
  const ProviderTraits& traits() const override { return traits_; }

  // The arguments are taken by value because the coroutine may be suspended, and a reference to a
  // caller's temporary could dangle by the time it resumes.
  QCoro::Task<MarketQuote> getLatestQuote(QuoteContext context, ResolvedInstrument resolved) override {
    // The symbol and start time are noted before the delay and the answer, so slow and failing
    // calls are recorded too.
    latestSymbols.push_back(resolved.symbol);
    startTimes.push_back(std::chrono::steady_clock::now());
    if (delay.count() > 0) co_await QCoro::sleepFor(delay);
    // Looked up only after the delay, so an answer scripted in the meantime still counts. Without
    // one the call fails as symbolNotFound.
    if (!latest) throw MarketDataException(MarketDataErrorType::symbolNotFound, id(), resolved.symbol);
    co_return latest(resolved);
  }
  QCoro::Task<std::vector<MarketQuote>> getHistoricalQuotes(QuoteContext context, ResolvedInstrument resolved,
                                                            QDate first, QDate last) override {
    historySymbols.push_back(resolved.symbol);
    // The date range plays no part in the answer; a fake without a script reports that it has no
    // data.
    if (!history) throw MarketDataException(MarketDataErrorType::noDataForRange, id());
    co_return history(resolved);
  }
  QCoro::Task<std::vector<SearchResult>> search(QString query) override {
    ++searches;
    // A fake without a searcher behaves like a provider that does not support search.
    if (!searcher) throw MarketDataException(MarketDataErrorType::notSupported, id(), QStringLiteral("search"));
    co_return searcher(query);
  }
  QCoro::Task<AssetProfile> getProfile(QString symbol) override {
    profileSymbols.push_back(symbol);
    AssetProfile p;
    // The name reveals who answered and for what, for example YAHOO:AAPL.
    p.name = id() + u':' + symbol;
    co_return p;
  }
  QCoro::Task<void> probe() override {
    // Counted before the delay and the failure, so a failed probe counts as well.
    ++probes;
    if (probeDelay.count() > 0) co_await QCoro::sleepFor(probeDelay);
    if (probeFails) throw MarketDataException(MarketDataErrorType::providerError, id(), QStringLiteral("down"));
  }

  Latest latest;
  History history;
  Search searcher;
  // Zero skips the timer entirely, and the call then finishes without suspending.
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds probeDelay{0};
  bool probeFails = false;
  int probes = 0;
  int searches = 0;
  std::vector<QString> latestSymbols;
  std::vector<QString> historySymbols;
  std::vector<QString> profileSymbols;
  std::vector<std::chrono::steady_clock::time_point> startTimes;

 private:
  const ProviderTraits& traits_;
};

// Throws a fixed failure.
inline std::function<MarketQuote(const ResolvedInstrument&)> failingWith(MarketDataErrorType type, const QString& id) {
  // The return type has to be written out: the body only throws, so it would be deduced as void
  // and would not fit the function type. Both values are captured by copy because the function
  // outlives this call.
  return [type, id](const ResolvedInstrument&) -> MarketQuote { throw MarketDataException(type, id); };
}

}  // namespace cindral::market_data::testing
