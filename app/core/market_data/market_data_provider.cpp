/*
 * Holds what the quote providers share. A provider that lacks search or profiles inherits versions
 * that fail with its own id, so a caller gets the same exception type as from a real request.
 */
#include "core/market_data/market_data_provider.h"

#include "core/config/app_environment.h"
#include "core/network/http_client.h"

namespace cindral::market_data {

QCoro::Task<std::vector<SearchResult>> MarketDataProvider::search(QString query) {
  throw MarketDataException(MarketDataErrorType::notSupported, id(), QStringLiteral("search"));
  // Never reached, but it makes the function a coroutine, so the exception is kept in the task and
  // surfaces at co_await, not at the call.
  co_return {};
}

QCoro::Task<AssetProfile> MarketDataProvider::getProfile(QString symbol) {
  throw MarketDataException(MarketDataErrorType::notSupported, id(), QStringLiteral("profile"));
  co_return {};
}

std::optional<MarketDataEndpoints> endpointsOnOneHost(const QString& host) {
  // The sync server's address follows the same rule.
  const QString base = givenApiBaseUrl(host);
  // An empty base means the host was refused, and the caller then chooses its own fallback.
  if (base.isEmpty()) return std::nullopt;
  MarketDataEndpoints e;
  e.yahooApiHost = base;
  e.yahooSearchHost = base;
  e.yahooCookieHost = base;
  e.sinaQuoteHost = base;
  e.sinaSuggestHost = base;
  e.sinaUsHistoryHost = base;
  e.tencentQuoteHost = base;
  e.tencentSearchHost = base;
  e.tencentHistoryHost = base;
  // A single mirror replaces the default three.
  e.currencyFeedMirrors = {base + QStringLiteral("/currency-api")};
  return e;
}

std::shared_ptr<HttpClient> createMarketHttp() {
  HttpClientOptions options;
  options.connectTimeout = std::chrono::seconds(20);
  options.sendTimeout = std::chrono::seconds(20);
  options.receiveTimeout = std::chrono::seconds(30);
  options.headers = HttpHeaders{
      {QStringLiteral("User-Agent"),
       QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                      "Chrome/122.0.0.0 Safari/537.36")}};
  return HttpClient::create(std::move(options));
}

}  // namespace cindral::market_data
