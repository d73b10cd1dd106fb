#pragma once
// Yahoo Finance: the chart endpoint for latest and daily quotes of every
// kind, search, and profiles behind a cookie and "crumb" handshake.

#include <optional>

#include "core/logging/app_logger.h"
#include "core/market_data/market_data_provider.h"
#include "core/market_data/provider_support.h"

namespace cindral::market_data {

class YahooProvider final : public MarketDataProvider {
 public:
  YahooProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints,
                std::optional<AppLogger> logger = std::nullopt);

  const ProviderTraits& traits() const override { return yahooTraits(); }
  QCoro::Task<MarketQuote> getLatestQuote(QuoteContext context, ResolvedInstrument resolved) override;
  QCoro::Task<std::vector<MarketQuote>> getHistoricalQuotes(QuoteContext context, ResolvedInstrument resolved,
                                                            QDate first, QDate last) override;
  QCoro::Task<std::vector<SearchResult>> search(QString query) override;
  QCoro::Task<AssetProfile> getProfile(QString symbol) override;
  QCoro::Task<void> probe() override;

  // Pure parts, for tests.
  struct ChartRequest {
    std::optional<QString> range;
    std::optional<qint64> period1;
    std::optional<qint64> period2;
    std::optional<QString> currencyHint;
    bool latestOnly = false;
  };
  // The quotes of a "chart" object, by date; fails with MarketDataException.
  static std::vector<MarketQuote> interpretChart(const support::Json& chart, const QString& symbol,
                                                 const ChartRequest& request);
  // One search hit, or nothing when the quote object is skipped.
  static std::optional<SearchResult> mapSearchItem(const support::Json& quote);
  // Hits of a whole search answer, first of each key kept.
  static std::vector<SearchResult> parseSearch(const support::Json& body, int* rawCount = nullptr);
  static std::optional<QString> exchangeToMic(const QString& code);
  static AssetProfile parseProfile(const support::Json& body, const QString& symbol);
  static MarketDataException mapHttpError(const HttpClientException& e, const QString& message);

  bool hasCachedCrumb() const { return cookie_.has_value() && crumb_.has_value(); }

 private:
  struct Crumb {
    QString cookie;
    QString crumb;
  };
  QCoro::Task<support::Json> fetchChartRaw(QString symbol, ChartRequest request);
  QCoro::Task<std::vector<MarketQuote>> fetchChart(QString symbol, ChartRequest request);
  QCoro::Task<Crumb> ensureCrumb();

  std::shared_ptr<HttpClient> http_;
  MarketDataEndpoints endpoints_;
  std::optional<AppLogger> logger_;
  std::optional<QString> cookie_;
  std::optional<QString> crumb_;
};

}  // namespace cindral::market_data
