#pragma once
// Decides which provider serves a request and in which order the others are
// tried: capability and reachability filter, preferred provider and
// priority order, per-provider pacing, a circuit breaker, symbol resolution,
// validation of returned quotes and fallback on failure.

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/market_data/market_data_provider.h"
#include "core/market_data/symbol_resolver.h"
#include "core/providers/completer.h"

namespace cindral::market_data {

class ProviderHealthService;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
using ProviderPriorities = std::map<QString, int>;

// Opens a provider's circuit after three counted failures in a row; an open
// circuit lets the provider be tried again after 120 s.
class CircuitBreaker {
 public:
  explicit CircuitBreaker(int threshold = 3, std::chrono::seconds coolDown = std::chrono::seconds(120),
                          MonotonicClock clock = {});

  bool isAllowed(const QString& providerId);
  void recordFailure(const QString& providerId);
  void recordSuccess(const QString& providerId);
  int failures(const QString& providerId) const;

 private:
  struct State {
    int failures = 0;
    bool open = false;
    std::chrono::steady_clock::time_point openedAt{};
  };
  std::chrono::steady_clock::time_point now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

  int threshold_;
  std::chrono::seconds coolDown_;
  MonotonicClock clock_;
  QHash<QString, State> states_;
};

// Starts requests to one provider one at a time and at least its minimum
// gap apart; providers do not wait for each other.
class ProviderRateLimiter {
 public:
  QCoro::Task<void> acquire(QString providerId, RateLimit limit);

 private:
  struct Lane {
    std::optional<compute::Completer<bool>> tail;
    std::optional<std::chrono::steady_clock::time_point> lastGrant;
  };
  std::shared_ptr<QHash<QString, Lane>> lanes_ = std::make_shared<QHash<QString, Lane>>();
};

class ProviderRegistry : public std::enable_shared_from_this<ProviderRegistry> {
 public:
  ProviderRegistry(ProviderPriorities priorities, std::shared_ptr<ProviderHealthService> health,
                   std::optional<AppLogger> logger, std::vector<MarketDataProviderPtr> providers,
                   MonotonicClock clock = {});

  QCoro::Task<MarketQuote> fetchLatest(QuoteContext context);
  // One provider, the caller's own symbol, no resolution.
  QCoro::Task<MarketQuote> fetchLatestFromProvider(QuoteContext context, QString providerId, QString providerSymbol);
  QCoro::Task<std::vector<MarketQuote>> fetchHistorical(QuoteContext context, QDate first, QDate last);
  QCoro::Task<std::vector<SearchResult>> search(QString query);
  QCoro::Task<AssetProfile> getProfile(QuoteContext context);

  std::vector<MarketDataProviderPtr> orderedProviders(const QuoteContext& context, bool history = false) const;
  int priorityOf(const MarketDataProvider& provider) const;

  const std::vector<MarketDataProviderPtr>& providers() const { return providers_; }
  CircuitBreaker& breaker() { return breaker_; }

 private:
  int reachabilityRank(const MarketDataProvider& provider) const;
  std::vector<MarketDataProviderPtr> reachableCandidates(std::vector<MarketDataProviderPtr> candidates) const;
  void sortByHealthAndPriority(std::vector<MarketDataProviderPtr>& list) const;
  void handleFailure(const QString& providerId, const MarketDataException& error);
  static void validate(const MarketQuote& quote, const QString& providerId);
  MarketDataProviderPtr providerById(const QString& id) const;
  // The provider's symbol for the context, or nothing (logged) when its
  // breaker is open or it cannot resolve the instrument.
  std::optional<ResolvedInstrument> admit(const QString& id, const QuoteContext& context);

  void debug(const QString& m) const;
  void info(const QString& m) const;
  void warning(const QString& m) const;

  std::vector<MarketDataProviderPtr> providers_;
  SymbolResolver resolver_;
  ProviderPriorities priorities_;
  std::shared_ptr<ProviderHealthService> health_;
  std::optional<AppLogger> logger_;
  ProviderRateLimiter limiter_;
  CircuitBreaker breaker_;
};

}  // namespace cindral::market_data
