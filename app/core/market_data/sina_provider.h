#pragma once
// Sina Finance: GBK quote lines for China, Hong Kong and US listings, funds
// and currency pairs; the suggest search; daily history of US listings.

#include <optional>

#include "core/logging/app_logger.h"
#include "core/market_data/market_data_provider.h"
#include "core/market_data/provider_support.h"

namespace cindral::market_data {

class SinaProvider final : public MarketDataProvider {
 public:
  SinaProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints,
               std::optional<AppLogger> logger = std::nullopt);

  const ProviderTraits& traits() const override { return sinaTraits(); }
  QCoro::Task<MarketQuote> getLatestQuote(QuoteContext context, ResolvedInstrument resolved) override;
  QCoro::Task<std::vector<MarketQuote>> getHistoricalQuotes(QuoteContext context, ResolvedInstrument resolved,
                                                            QDate first, QDate last) override;
  QCoro::Task<std::vector<SearchResult>> search(QString query) override;
  QCoro::Task<void> probe() override;

  // usAAPL -> gb_aapl; other symbols unchanged.
  static QString sinaSymbol(const QString& resolved);
  static std::optional<MarketQuote> parseLatestQuote(const QString& currency, const QString& sinaSymbol,
                                                     const QString& text);
  static std::vector<SearchResult> parseSearch(const QString& text);
  // The rows of a US daily-history answer inside the window, by date;
  // fails with noDataForRange when none is usable.
  static std::vector<MarketQuote> parseUsHistory(const support::Json& body, QDate first, QDate last);

 private:
  QCoro::Task<QString> fetchGbk(QString url);

  std::shared_ptr<HttpClient> http_;
  MarketDataEndpoints endpoints_;
  std::optional<AppLogger> logger_;
};

}  // namespace cindral::market_data
