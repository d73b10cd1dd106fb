#pragma once
// The daily currency-rate feed: static JSON files on three CDN mirrors, one
// file per base currency and day. FX only; no search, no profile.

#include <optional>

#include "core/market_data/market_data_provider.h"
#include "core/market_data/provider_support.h"

namespace cindral::market_data {

class CurrencyApiProvider final : public MarketDataProvider {
 public:
  CurrencyApiProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints);

  const ProviderTraits& traits() const override { return currencyApiTraits(); }
  QCoro::Task<MarketQuote> getLatestQuote(QuoteContext context, ResolvedInstrument resolved) override;
  QCoro::Task<std::vector<MarketQuote>> getHistoricalQuotes(QuoteContext context, ResolvedInstrument resolved,
                                                            QDate first, QDate last) override;
  QCoro::Task<void> probe() override;

  // "usd/cny" -> ("usd", "cny"); symbolNotFound for anything else.
  static std::pair<QString, QString> splitPair(const QString& symbol);
  // Month starts from the start's month (at most 60), then the end day.
  static std::vector<QDate> monthlyDates(QDate start, QDate end);
  // The rate of quote in a feed file of base; nothing when missing.
  static std::optional<Decimal> rateIn(const support::Json& body, const QString& base, const QString& quote);

 private:
  // Sets *unreachable when it fails without any mirror answering.
  QCoro::Task<Decimal> fetchRate(QString base, QString quote, std::optional<QDate> date, bool* unreachable = nullptr);

  std::shared_ptr<HttpClient> http_;
  MarketDataEndpoints endpoints_;
};

}  // namespace cindral::market_data
