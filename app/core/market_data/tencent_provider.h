/*
 * Declares a provider whose coroutines do the network work and whose static parsers do the
 * interpretation. The parsers use no member, so they can be called on stored text without an HTTP
 * client. The members are set at construction and shared by all requests.
 */
#pragma once
// Tencent quotes: GBK "~"-separated quote lines, the smart-box search and
// daily K-line history for China, Hong Kong and US listings.

#include <optional>

#include "core/logging/app_logger.h"
#include "core/market_data/market_data_provider.h"
#include "core/market_data/provider_support.h"

namespace cindral::market_data {

class TencentProvider final : public MarketDataProvider {
 public:
  TencentProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints,
                  std::optional<AppLogger> logger = std::nullopt);

  const ProviderTraits& traits() const override { return tencentTraits(); }
  QCoro::Task<MarketQuote> getLatestQuote(QuoteContext context, ResolvedInstrument resolved) override;
  QCoro::Task<std::vector<MarketQuote>> getHistoricalQuotes(QuoteContext context, ResolvedInstrument resolved,
                                                            QDate first, QDate last) override;
  QCoro::Task<std::vector<SearchResult>> search(QString query) override;
  QCoro::Task<void> probe() override;

  // Empty when the line is malformed or its price is missing or not positive; the currency is
  // copied into the quote without a check.
  static std::optional<MarketQuote> parseLatestQuote(const QString& currency, const QString& symbol,
                                                     const QString& text);
  // Fourteen digits "yyyyMMddHHmmss" taken as UTC; anything else now.
  static QDateTime parseTime(const QString& text);
  static std::vector<SearchResult> parseSearch(const QString& text);
  // The symbol must be spelled as in the request, since it is the key under which the rows are
  // looked up.
  static std::vector<MarketQuote> parseHistory(const support::Json& body, const QString& symbol,
                                               const QString& currency);
  // "symbol,day,2024-01-01,2024-01-31,640,"
  static QString historyParameter(const QString& symbol, QDate first, QDate last);

 private:
  // Used for the quote line and the probe. History does not go through it, as that answer is JSON.
  QCoro::Task<QString> fetchGbk(QString url);

  std::shared_ptr<HttpClient> http_;
  MarketDataEndpoints endpoints_;
  std::optional<AppLogger> logger_;
};

}  // namespace cindral::market_data
