#pragma once
// The interface each public quote service implements, the endpoint settings
// of the four services, and the HTTP client every provider gets for itself.

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "core/market_data/models.h"

namespace cindral {
class HttpClient;
}

namespace cindral::market_data {

// Where the services live (scheme and host, no trailing slash). The shipped
// values are the public https hosts; tests point them at a loopback server.
struct MarketDataEndpoints {
  QString yahooApiHost = QStringLiteral("https://query1.finance.yahoo.com");
  QString yahooSearchHost = QStringLiteral("https://query2.finance.yahoo.com");
  QString yahooCookieHost = QStringLiteral("https://fc.yahoo.com");
  QString sinaQuoteHost = QStringLiteral("https://hq.sinajs.cn");
  QString sinaSuggestHost = QStringLiteral("https://suggest3.sinajs.cn");
  QString sinaUsHistoryHost = QStringLiteral("https://stock.finance.sina.com.cn");
  QString sinaReferer = QStringLiteral("https://finance.sina.com.cn");
  QString tencentQuoteHost = QStringLiteral("https://qt.gtimg.cn");
  QString tencentSearchHost = QStringLiteral("https://smartbox.gtimg.cn");
  QString tencentHistoryHost = QStringLiteral("https://web.ifzq.gtimg.cn");
  // The feed package up to its version marker, one per CDN, tried in order.
  QStringList currencyFeedMirrors{
      QStringLiteral("https://cdn.jsdelivr.net/npm/@fawazahmed0/currency-api"),
      QStringLiteral("https://fastly.jsdelivr.net/npm/@fawazahmed0/currency-api"),
      QStringLiteral("https://gcore.jsdelivr.net/npm/@fawazahmed0/currency-api"),
  };
};

// Every service on one server (a mirror or a loopback fake), with the paths
// each service has on its own host; the currency feed under
// "/currency-api". Nothing when `host` is not an absolute https URL, or an
// http one on a loopback address (quotes over plain http could be forged on
// the way).
std::optional<MarketDataEndpoints> endpointsOnOneHost(const QString& host);

class MarketDataProvider {
 public:
  virtual ~MarketDataProvider() = default;

  virtual const ProviderTraits& traits() const = 0;
  const QString& id() const { return traits().id; }
  int priority() const { return traits().priority; }
  RateLimit rateLimit() const { return traits().rateLimit; }
  const ProviderCapabilities& capabilities() const { return traits().capabilities; }

  // The latest price of the resolved symbol. Fails with MarketDataException.
  virtual QCoro::Task<MarketQuote> getLatestQuote(QuoteContext context, ResolvedInstrument resolved) = 0;
  // Daily rows of the window (both days included), by date, never empty.
  virtual QCoro::Task<std::vector<MarketQuote>> getHistoricalQuotes(QuoteContext context, ResolvedInstrument resolved,
                                                                    QDate first, QDate last) = 0;
  // Defaults fail with notSupported ("search" / "profile").
  virtual QCoro::Task<std::vector<SearchResult>> search(QString query);
  virtual QCoro::Task<AssetProfile> getProfile(QString symbol);
  // Completes when the provider answered a fixed cheap request.
  virtual QCoro::Task<void> probe() = 0;
};

using MarketDataProviderPtr = std::shared_ptr<MarketDataProvider>;

// A fresh client for one provider: 20 s to connect and to send, 30 s to
// receive, a browser User-Agent, no interceptors.
std::shared_ptr<HttpClient> createMarketHttp();

}  // namespace cindral::market_data
