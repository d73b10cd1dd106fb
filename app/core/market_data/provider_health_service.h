#pragma once
// Which providers answer: each is probed under a 5 s limit, and its last
// status stays fresh for 300 s. The registry drops unreachable providers
// from its candidate order.

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/market_data/market_data_provider.h"

namespace cindral::market_data {

struct ProviderHealthStatus {
  QString providerId;
  bool reachable = false;
  // When the probe started (local clock).
  QDateTime checkedAt;
  std::chrono::milliseconds latency{0};
  std::optional<QString> error;

  qint64 latencyMs() const { return latency.count(); }
  friend bool operator==(const ProviderHealthStatus&, const ProviderHealthStatus&) = default;
};

using ProviderHealthMap = std::map<QString, ProviderHealthStatus>;

class ProviderHealthService : public std::enable_shared_from_this<ProviderHealthService> {
 public:
  using Clock = std::function<QDateTime()>;

  ProviderHealthService(std::vector<MarketDataProviderPtr> providers, std::optional<AppLogger> logger = std::nullopt,
                        std::chrono::seconds freshFor = std::chrono::seconds(300),
                        std::chrono::milliseconds probeTimeout = std::chrono::seconds(5), Clock clock = {});

  // Probes the stale providers (all of them with force) at once, then gives
  // every last status.
  QCoro::Task<ProviderHealthMap> check(bool force = false);
  // The last status's flag; nothing when never probed.
  std::optional<bool> isReachable(const QString& providerId) const;
  ProviderHealthMap lastResults() const { return results_; }

  // One probe under the time limit; never throws.
  QCoro::Task<ProviderHealthStatus> probeOne(MarketDataProviderPtr provider);

 private:
  QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

  std::vector<MarketDataProviderPtr> providers_;
  std::optional<AppLogger> logger_;
  std::chrono::seconds freshFor_;
  std::chrono::milliseconds probeTimeout_;
  Clock clock_;
  ProviderHealthMap results_;
};

}  // namespace cindral::market_data
