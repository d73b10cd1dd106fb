/*
 * Probes providers under a time limit and remembers the last status of each by provider id.
 * check() picks the stale ones, starts a probeOne() for each and stores the statuses as they are
 * awaited; isReachable() only reads what is stored. The object must be owned by a shared_ptr,
 * because the coroutines hold on to it while they wait.
 */
#include "core/market_data/provider_health_service.h"

#include <QElapsedTimer>
#include <QTimer>

#include "core/network/http_types.h"
#include "core/providers/completer.h"

namespace cindral::market_data {

namespace {

using Outcome = compute::Completer<std::optional<QString>>;

// Rethrows to recover the type; the specific handlers must stay ahead of std::exception, which
// would otherwise catch a MarketDataException first.
QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const MarketDataException& e) {
    return e.toString();
  } catch (const HttpClientException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Runs on by itself: a probe that overruns its limit finishes unobserved.
QCoro::Task<void> runProbe(MarketDataProviderPtr provider, Outcome outcome) {
  std::exception_ptr error;
  try {
    co_await provider->probe();
  } catch (...) {
    error = std::current_exception();
  }
  // An empty value means success and a text means failure, the same form the timer uses.
  outcome.complete(error ? std::optional<QString>(errorText(error)) : std::nullopt);
}

// "0:00:05.000000", the way a duration prints in the time-limit error.
QString durationText(std::chrono::milliseconds d) {
  // The fraction has six digits, so milliseconds are scaled by 1000: 65250 ms gives
  // "0:01:05.250000".
  const qint64 ms = d.count();
  return QString::number(ms / 3'600'000) + u':' + QString::number(ms / 60'000 % 60).rightJustified(2, u'0') + u':' +
         QString::number(ms / 1000 % 60).rightJustified(2, u'0') + u'.' +
         QString::number(ms % 1000 * 1000).rightJustified(6, u'0');
}

}  // namespace

ProviderHealthService::ProviderHealthService(std::vector<MarketDataProviderPtr> providers,
                                             std::optional<AppLogger> logger, std::chrono::seconds freshFor,
                                             std::chrono::milliseconds probeTimeout, Clock clock)
    : providers_(std::move(providers)),
      logger_(std::move(logger)),
      freshFor_(freshFor),
      probeTimeout_(probeTimeout),
      clock_(std::move(clock)) {}

// Keeps "never probed" apart from "probed and failed", which callers treat differently.
std::optional<bool> ProviderHealthService::isReachable(const QString& providerId) const {
  const auto it = results_.find(providerId);
  if (it == results_.end()) return std::nullopt;
  return it->second.reachable;
}

QCoro::Task<ProviderHealthStatus> ProviderHealthService::probeOne(MarketDataProviderPtr provider) {
  // Keeps the service alive while the probe is awaited, even if its last outside owner lets go.
  const std::shared_ptr<ProviderHealthService> self = shared_from_this();
  const QDateTime start = now();
  QElapsedTimer elapsed;
  elapsed.start();
  Outcome outcome;
  QTimer limit;
  limit.setSingleShot(true);
  const std::chrono::milliseconds timeout = probeTimeout_;
  // The timer and the probe hold the same outcome, and whichever completes it first ends the wait
  // below.
  QObject::connect(&limit, &QTimer::timeout, [outcome, timeout]() mutable {
    outcome.complete(QStringLiteral("TimeoutException after ") + durationText(timeout) +
                     QStringLiteral(": Future not completed"));
  });
  limit.start(timeout);
  // The task is dropped on purpose: the coroutine has already started and runs on without its
  // handle. Its arguments are passed by value, so they outlive this call.
  runProbe(provider, outcome);
  const std::optional<QString> error = co_await outcome.future();
  limit.stop();

  ProviderHealthStatus status;
  status.providerId = provider->id();
  status.checkedAt = start;
  // Measured with a monotonic timer, so a change of the wall clock during the probe does not
  // distort it.
  status.latency = std::chrono::milliseconds(elapsed.elapsed());
  status.reachable = !error;
  status.error = error;
  if (logger_) {
    if (status.reachable) {
      logger_->info(QStringLiteral("[数据源检测] ") + status.providerId + QStringLiteral(" 可达 | 延迟=") +
                    QString::number(status.latencyMs()) + QStringLiteral("ms"));
    } else {
      logger_->warning(QStringLiteral("[数据源检测] ") + status.providerId + QStringLiteral(" 不可达 | 延迟=") +
                       QString::number(status.latencyMs()) + QStringLiteral("ms | ") + *error);
    }
  }
  co_return status;
}

QCoro::Task<ProviderHealthMap> ProviderHealthService::check(bool force) {
  const std::shared_ptr<ProviderHealthService> self = shared_from_this();
  const QDateTime at = now();
  std::vector<MarketDataProviderPtr> stale;
  for (const MarketDataProviderPtr& p : providers_) {
    const auto it = results_.find(p->id());
    // Strictly greater, in whole seconds: with 300 s, a status aged 300 s is still fresh and one
    // aged 301 s is probed again.
    if (force || it == results_.end() || it->second.checkedAt.secsTo(at) > freshFor_.count()) stale.push_back(p);
  }
  if (!stale.empty()) {
    if (logger_) {
      logger_->info(QStringLiteral("[数据源检测] 开始 | 数量=") + QString::number(stale.size()) +
                    QStringLiteral(" | 超时=") +
                    QString::number(std::chrono::duration_cast<std::chrono::seconds>(probeTimeout_).count()) +
                    QStringLiteral("s"));
    }
    // Tasks start at once, so every probe runs while the first is awaited.
    std::vector<QCoro::Task<ProviderHealthStatus>> running;
    running.reserve(stale.size());
    for (const MarketDataProviderPtr& p : stale) running.push_back(probeOne(p));
    // Awaiting in list order delays only the storing of a result. The probes overlap, so several
    // silent providers cost about one time limit, not the sum.
    for (QCoro::Task<ProviderHealthStatus>& task : running) {
      ProviderHealthStatus status = co_await std::move(task);
      // The key is read before the assignment moves the status, so providerId is still intact when
      // it selects the entry.
      results_[status.providerId] = std::move(status);
    }
  }
  // A copy: QCoro moves out of a plain lvalue.
  co_return ProviderHealthMap(results_);
}

}  // namespace cindral::market_data
