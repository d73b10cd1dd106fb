/*
 * Answers price, history, search and profile requests by trying suitable providers one after
 * another until one gives a usable result. Candidates are filtered by capability and by the last
 * health status, then sorted; each attempt waits for its turn in the rate limiter, and its outcome
 * feeds the circuit breaker. Breaker and limiter state is shared by all request kinds, so failed
 * searches can also block quotes from that provider. The registry must be owned by a shared_ptr,
 * since each request keeps it alive across its waits.
 */
#include "core/market_data/provider_registry.h"

#include <QCoroTimer>

#include <algorithm>

#include "core/market_data/provider_health_service.h"
#include "core/network/http_types.h"

namespace cindral::market_data {

using Type = MarketDataErrorType;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Has no branch for MarketDataException because both callers catch that type before they come
// here.
QString exceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpClientException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QString dateText(const QDateTime& t) { return t.toString(Qt::ISODateWithMs); }

QString joinIds(const std::vector<MarketDataProviderPtr>& list) {
  QStringList ids;
  for (const auto& p : list) ids << p->id();
  return ids.join(u',');
}

}  // namespace

// --- CircuitBreaker ---------------------------------------------------------

CircuitBreaker::CircuitBreaker(int threshold, std::chrono::seconds coolDown, MonotonicClock clock)
    : threshold_(threshold), coolDown_(coolDown), clock_(std::move(clock)) {}

// Also closes a breaker whose cool-down is over, so asking can change state. The failure count is
// wiped with it: with a threshold of 3 and 120 s, a provider blocked at second 100 is refused
// until second 220 and then has three new failures to spend.
bool CircuitBreaker::isAllowed(const QString& providerId) {
  const auto it = states_.find(providerId);
  if (it == states_.end() || !it->open) return true;
  if (now() - it->openedAt < coolDown_) return false;
  *it = State{};
  return true;
}

void CircuitBreaker::recordFailure(const QString& providerId) {
  State& s = states_[providerId];
  ++s.failures;
  // Failures one and two leave a threshold of 3 closed, and the third opens it. A request that was
  // already under way and fails later sets openedAt again, which lengthens the block.
  if (s.failures >= threshold_) {
    s.open = true;
    s.openedAt = now();
  }
}

// Any success resets the count, so only failures without a success between them add up to the
// threshold.
void CircuitBreaker::recordSuccess(const QString& providerId) { states_[providerId] = State{}; }

int CircuitBreaker::failures(const QString& providerId) const {
  // A const lookup, so asking about an unknown provider adds no entry.
  const auto it = states_.constFind(providerId);
  return it == states_.constEnd() ? 0 : it->failures;
}

// --- ProviderRateLimiter ----------------------------------------------------

QCoro::Task<void> ProviderRateLimiter::acquire(QString providerId, RateLimit limit) {
  // Holds the lanes themselves, so a waiting caller can finish even if the limiter is gone by
  // then.
  const std::shared_ptr<QHash<QString, Lane>> lanes = lanes_;
  // Callers form a queue per provider: each takes the current tail to wait for and leaves its own
  // in its place. No suspension may come between these two steps, or two callers could wait for
  // the same predecessor and start together.
  const std::optional<compute::Completer<bool>> previous = (*lanes)[providerId].tail;
  const compute::Completer<bool> mine;
  (*lanes)[providerId].tail = mine;
  if (previous) co_await previous->future();
  // Read only after the wait, because the predecessor writes its grant time just before it
  // releases the queue. The entry is looked up again each time, as a reference into the hash might
  // not survive other insertions during a wait.
  const std::optional<SteadyClock::time_point> lastGrant = (*lanes)[providerId].lastGrant;
  if (lastGrant) {
    // Coarse timers may fire a little early: wait until the gap has passed.
    const SteadyClock::time_point target = *lastGrant + limit.minInterval;
    while (SteadyClock::now() < target) {
      // Rounded up, so a remainder of 0.4 ms sleeps 1 ms and does not spin on a zero wait.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(target - SteadyClock::now());
      co_await QCoro::sleepFor(left);
    }
  }
  (*lanes)[providerId].lastGrant = SteadyClock::now();
  // A copy shares its state with the one left as tail, so completing it wakes the next caller.
  // This marks the start of a request, not its end: three calls at once with a 150 ms gap start at
  // about 0, 150 and 300 ms, and their requests may overlap.
  compute::Completer<bool> done = mine;
  done.complete(true);
}

// --- ProviderRegistry -------------------------------------------------------

ProviderRegistry::ProviderRegistry(ProviderPriorities priorities, std::shared_ptr<ProviderHealthService> health,
                                   std::optional<AppLogger> logger, std::vector<MarketDataProviderPtr> providers,
                                   MonotonicClock clock)
    : providers_(std::move(providers)),
      priorities_(std::move(priorities)),
      health_(std::move(health)),
      logger_(std::move(logger)),
      breaker_(3, std::chrono::seconds(120), std::move(clock)) {}

void ProviderRegistry::debug(const QString& m) const {
  if (logger_) logger_->debug(m);
}
void ProviderRegistry::info(const QString& m) const {
  if (logger_) logger_->info(m);
}
void ProviderRegistry::warning(const QString& m) const {
  if (logger_) logger_->warning(m);
}

// The user's setting wins over the provider's built-in priority; a lower number is tried earlier.
int ProviderRegistry::priorityOf(const MarketDataProvider& provider) const {
  const auto it = priorities_.find(provider.id());
  return it != priorities_.end() ? it->second : provider.priority();
}

// Only a failed probe gives rank 1. Without a health service, or before the first probe, a
// provider counts as reachable.
int ProviderRegistry::reachabilityRank(const MarketDataProvider& provider) const {
  if (!health_) return 0;
  const std::optional<bool> reachable = health_->isReachable(provider.id());
  return reachable && !*reachable ? 1 : 0;
}

// Drops providers whose last probe failed and keeps the order of the rest.
std::vector<MarketDataProviderPtr> ProviderRegistry::reachableCandidates(
    std::vector<MarketDataProviderPtr> candidates) const {
  if (candidates.empty()) return candidates;
  std::vector<MarketDataProviderPtr> kept;
  for (const auto& p : candidates) {
    if (reachabilityRank(*p) == 0) kept.push_back(p);
  }
  // With nobody left, all are returned: an old probe result should not stop a request that might
  // succeed now.
  if (kept.empty()) {
    warning(QStringLiteral("[行情源] 所有候选都不可达，回退尝试全部"));
    return candidates;
  }
  if (kept.size() == candidates.size()) return kept;
  for (const auto& p : candidates) {
    if (reachabilityRank(*p) != 0) info(QStringLiteral("[行情源] 跳过 ") + p->id() + QStringLiteral(" | 健康探测不可达"));
  }
  return kept;
}

// Decides who is asked and in what order. For an equity on XHKG with default priorities that is
// YAHOO, SINA, TENCENT, and CURRENCY_API is left out because it covers only fx. If TENCENT is
// preferred, the order becomes TENCENT, YAHOO, SINA.
std::vector<MarketDataProviderPtr> ProviderRegistry::orderedProviders(const QuoteContext& context, bool) const {
  std::vector<MarketDataProviderPtr> candidates;
  for (const auto& p : providers_) {
    if (p->capabilities().supportsInstrument(context.instrument)) candidates.push_back(p);
  }
  // Filtering comes before the preference, so a preferred provider known to be unreachable is
  // dropped while another candidate is reachable.
  candidates = reachableCandidates(std::move(candidates));
  const std::optional<QString>& preferred = context.preferredProvider;
  // The sort is stable, so providers with equal priority stay in the order they were registered.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const MarketDataProviderPtr& a, const MarketDataProviderPtr& b) {
    const int ra = reachabilityRank(*a);
    const int rb = reachabilityRank(*b);
    if (ra != rb) return ra < rb;
    if (preferred) {
      const bool pa = a->id() == *preferred;
      const bool pb = b->id() == *preferred;
      if (pa != pb) return pa;
    }
    return priorityOf(*a) < priorityOf(*b);
  });
  return candidates;
}

// The order for search and profile requests, which take no account of a preferred provider.
void ProviderRegistry::sortByHealthAndPriority(std::vector<MarketDataProviderPtr>& list) const {
  std::stable_sort(list.begin(), list.end(), [&](const MarketDataProviderPtr& a, const MarketDataProviderPtr& b) {
    const int ra = reachabilityRank(*a);
    const int rb = reachabilityRank(*b);
    if (ra != rb) return ra < rb;
    return priorityOf(*a) < priorityOf(*b);
  });
}

// A quote needs a close above zero and a currency that is not blank. Open, high, low and volume
// are not checked.
void ProviderRegistry::validate(const MarketQuote& quote, const QString& providerId) {
  if (!quote.close.isPositive()) throw MarketDataException(Type::validationFailed, providerId, QStringLiteral("close <= 0"));
  if (quote.currency.trimmed().isEmpty()) {
    throw MarketDataException(Type::validationFailed, providerId, QStringLiteral("empty currency"));
  }
}

// Only failures that speak of the service's own state count towards the breaker. An unknown
// symbol, an empty range or a rejected quote does not, so a few odd symbols cannot block a
// provider for everything else.
void ProviderRegistry::handleFailure(const QString& providerId, const MarketDataException& error) {
  if (error.type() == Type::rateLimited || error.type() == Type::providerError || error.type() == Type::timeout) {
    breaker_.recordFailure(providerId);
  }
}

// Gives null for an unknown id, which the caller must check.
MarketDataProviderPtr ProviderRegistry::providerById(const QString& id) const {
  for (const auto& p : providers_) {
    if (p->id() == id) return p;
  }
  return nullptr;
}

// The gate before a quote or history attempt. An empty result means "skip this provider" and is
// not recorded as a failure, either for an open breaker or for a symbol that cannot be put in the
// provider's notation.
std::optional<ResolvedInstrument> ProviderRegistry::admit(const QString& id, const QuoteContext& context) {
  if (!breaker_.isAllowed(id)) {
    warning(QStringLiteral("[行情源] 跳过 ") + id + QStringLiteral(" | 熔断已打开"));
    return std::nullopt;
  }
  std::optional<ResolvedInstrument> resolved = resolver_.resolve(id, context);
  if (!resolved) {
    debug(QStringLiteral("[行情源] 无法解析 | provider=") + id + QStringLiteral(" | ") + context.instrument.toString());
  }
  return resolved;
}

QCoro::Task<MarketQuote> ProviderRegistry::fetchLatest(QuoteContext context) {
  const std::shared_ptr<ProviderRegistry> self = shared_from_this();
  // The order is fixed here for the whole request; health results that arrive during the waits
  // affect later requests only.
  const std::vector<MarketDataProviderPtr> list = orderedProviders(context);
  if (list.empty()) throw MarketDataException(Type::noProvidersAvailable);
  std::optional<MarketDataException> last;
  for (const MarketDataProviderPtr& provider : list) {
    const QString id = provider->id();
    const std::optional<ResolvedInstrument> resolved = admit(id, context);
    if (!resolved) continue;
    std::optional<MarketQuote> quote;
    std::optional<MarketDataException> failure;
    // Only MarketDataException leads on to the next provider; an exception of another type leaves
    // the whole call.
    try {
      co_await limiter_.acquire(id, provider->rateLimit());
      debug(QStringLiteral("[行情源] 尝试 ") + id + QStringLiteral(" | symbol=") + resolved->symbol +
            QStringLiteral(" | 最新价"));
      MarketQuote q = co_await provider->getLatestQuote(context, *resolved);
      // Inside the try block, so an unusable price is handled like a failed request and the next
      // provider gets its chance.
      validate(q, id);
      quote = std::move(q);
    } catch (const MarketDataException& e) {
      failure = e;
    }
    if (quote) {
      // Recorded only after validation, so a bad quote does not clear earlier failures.
      breaker_.recordSuccess(id);
      info(QStringLiteral("[行情源] ") + id + QStringLiteral(" 成功 | symbol=") + resolved->symbol +
           QStringLiteral(" | 价格=") + QString::fromStdString(quote->close.toString()) + u' ' + quote->currency +
           QStringLiteral(" | ") + dateText(quote->date));
      co_return std::move(*quote);
    }
    last = failure;
    warning(QStringLiteral("[行情源] ") + id + QStringLiteral(" 失败 | symbol=") + resolved->symbol +
            QStringLiteral(" | ") + failure->toString());
    handleFailure(id, *failure);
  }
  warning(QStringLiteral("[行情源] 全部失败 | ") + context.instrument.toString() + QStringLiteral(" | ") +
          (last ? last->toString() : QStringLiteral("null")));
  // The caller sees the failure of the last provider that was really tried. allProvidersFailed
  // remains for the case where each candidate was skipped by admit().
  if (last) throw *last;
  throw MarketDataException(Type::allProvidersFailed);
}

// Takes the first provider with at least one valid row; rows of different providers are never
// merged.
QCoro::Task<std::vector<MarketQuote>> ProviderRegistry::fetchHistorical(QuoteContext context, QDate first, QDate last) {
  const std::shared_ptr<ProviderRegistry> self = shared_from_this();
  const std::vector<MarketDataProviderPtr> list = orderedProviders(context, true);
  if (list.empty()) throw MarketDataException(Type::noProvidersAvailable);
  std::optional<MarketDataException> lastError;
  for (const MarketDataProviderPtr& provider : list) {
    const QString id = provider->id();
    const std::optional<ResolvedInstrument> resolved = admit(id, context);
    if (!resolved) continue;
    std::optional<std::vector<MarketQuote>> quotes;
    std::optional<MarketDataException> failure;
    try {
      co_await limiter_.acquire(id, provider->rateLimit());
      debug(QStringLiteral("[行情源] 尝试 ") + id + QStringLiteral(" | symbol=") + resolved->symbol +
            QStringLiteral(" | 历史"));
      quotes = co_await provider->getHistoricalQuotes(context, *resolved, first, last);
    } catch (const MarketDataException& e) {
      failure = e;
    }
    if (failure) {
      lastError = failure;
      warning(QStringLiteral("[行情源] ") + id + QStringLiteral(" 失败 | symbol=") + resolved->symbol +
              QStringLiteral(" | ") + failure->toString());
      handleFailure(id, *failure);
      continue;
    }
    std::vector<MarketQuote> valid;
    // Rows are judged one by one: of ten rows with two closes at zero, eight are returned and the
    // request still succeeds.
    for (MarketQuote& q : *quotes) {
      try {
        validate(q, id);
        valid.push_back(std::move(q));
      } catch (const MarketDataException&) {
        // A bad row is dropped; the others still count.
      }
    }
    // An answer without a usable row moves on to the next provider but leaves the breaker alone,
    // since the service did respond.
    if (valid.empty()) {
      lastError = MarketDataException(Type::noDataForRange, id);
      warning(QStringLiteral("[行情源] ") + id + QStringLiteral(" 无有效行情 | symbol=") + resolved->symbol);
      continue;
    }
    breaker_.recordSuccess(id);
    // The log line below takes the first and last rows as the range and the newest price, so it
    // needs the rows sorted by date.
    std::stable_sort(valid.begin(), valid.end(), [](const MarketQuote& a, const MarketQuote& b) { return a.date < b.date; });
    info(QStringLiteral("[行情源] ") + id + QStringLiteral(" 成功 | symbol=") + resolved->symbol +
         QStringLiteral(" | 条数=") + QString::number(valid.size()) + QStringLiteral(" | ") +
         dateText(valid.front().day()) + u'~' + dateText(valid.back().day()) + QStringLiteral(" | 最新=") +
         QString::fromStdString(valid.back().close.toString()) + u' ' + valid.back().currency);
    co_return valid;
  }
  warning(QStringLiteral("[行情源] 全部失败 | ") + context.instrument.toString() + QStringLiteral(" | ") +
          (lastError ? lastError->toString() : QStringLiteral("null")));
  if (lastError) throw *lastError;
  throw MarketDataException(Type::allProvidersFailed);
}

// Asks exactly one provider with a symbol already in that provider's notation. The resolver is
// bypassed and there is no fallback to another provider.
QCoro::Task<MarketQuote> ProviderRegistry::fetchLatestFromProvider(QuoteContext context, QString providerId,
                                                                   QString providerSymbol) {
  const std::shared_ptr<ProviderRegistry> self = shared_from_this();
  const MarketDataProviderPtr provider = providerById(providerId);
  // An unknown provider and an unsuitable instrument give the same error, before any request is
  // made.
  if (!provider || !provider->capabilities().supportsInstrument(context.instrument)) {
    throw MarketDataException(Type::notSupported, providerId, QStringLiteral("latest"));
  }
  // The refusal itself is not recorded as a failure, so repeated calls do not lengthen the
  // cool-down.
  if (!breaker_.isAllowed(providerId)) {
    throw MarketDataException(Type::providerError, providerId, QStringLiteral("circuit open"));
  }
  std::optional<MarketQuote> quote;
  std::optional<MarketDataException> failure;
  std::optional<MarketDataException> wrapped;
  try {
    co_await limiter_.acquire(providerId, provider->rateLimit());
    debug(QStringLiteral("[行情源] 直连取价 ") + providerId + QStringLiteral(" | symbol=") + providerSymbol +
          QStringLiteral(" | 搜索来源"));
    const ResolvedInstrument resolved{providerSymbol};
    MarketQuote q = co_await provider->getLatestQuote(context, resolved);
    validate(q, providerId);
    quote = std::move(q);
  } catch (const MarketDataException& e) {
    failure = e;
  } catch (...) {
    wrapped = MarketDataException(Type::providerError, providerId, exceptionText(std::current_exception()));
  }
  if (quote) {
    breaker_.recordSuccess(providerId);
    info(QStringLiteral("[行情源] 直连取价成功 ") + providerId + QStringLiteral(" | symbol=") + providerSymbol +
         QStringLiteral(" | 价格=") + QString::fromStdString(quote->close.toString()) + u' ' + quote->currency);
    co_return std::move(*quote);
  }
  // Exactly one of quote, failure and wrapped is set at this point, so past this block wrapped
  // holds a value.
  if (failure) {
    warning(QStringLiteral("[行情源] 直连取价失败 ") + providerId + QStringLiteral(" | symbol=") + providerSymbol +
            QStringLiteral(" | ") + failure->toString());
    handleFailure(providerId, *failure);
    throw *failure;
  }
  warning(QStringLiteral("[行情源] 直连取价异常 ") + providerId + QStringLiteral(" | symbol=") + providerSymbol +
          QStringLiteral(" | ") + wrapped->toString());
  handleFailure(providerId, *wrapped);
  throw *wrapped;
}

// Returns the hits of the first provider that has any. A query carries no instrument, so
// candidates are chosen by search support alone.
QCoro::Task<std::vector<SearchResult>> ProviderRegistry::search(QString query) {
  const std::shared_ptr<ProviderRegistry> self = shared_from_this();
  std::vector<MarketDataProviderPtr> candidates;
  for (const auto& p : providers_) {
    if (p->capabilities().supportsSearch) candidates.push_back(p);
  }
  candidates = reachableCandidates(std::move(candidates));
  sortByHealthAndPriority(candidates);
  if (!candidates.empty()) debug(QStringLiteral("[行情源] 搜索候选 | ") + joinIds(candidates));
  std::optional<MarketDataException> last;
  for (const MarketDataProviderPtr& provider : candidates) {
    const QString id = provider->id();
    if (!breaker_.isAllowed(id)) {
      warning(QStringLiteral("[行情源] 跳过搜索 ") + id + QStringLiteral(" | 熔断已打开"));
      continue;
    }
    std::optional<std::vector<SearchResult>> results;
    std::optional<MarketDataException> failure;
    bool other = false;
    try {
      co_await limiter_.acquire(id, provider->rateLimit());
      debug(QStringLiteral("[行情源] 搜索尝试 ") + id + QStringLiteral(" | 关键词=") + query +
            QStringLiteral(" | 优先级=") + QString::number(priorityOf(*provider)));
      results = co_await provider->search(query);
    } catch (const MarketDataException& e) {
      failure = e;
    } catch (...) {
      failure = MarketDataException(Type::providerError, id, exceptionText(std::current_exception()));
      other = true;
    }
    if (failure) {
      last = failure;
      // An exception of an unexpected type counts against the provider, while a
      // MarketDataException counts only if handleFailure() accepts its type.
      if (other) {
        breaker_.recordFailure(id);
      } else {
        handleFailure(id, *failure);
      }
      continue;
    }
    // An empty list is neither success nor failure: the breaker stays as it was and the next
    // provider is asked.
    if (!results->empty()) {
      breaker_.recordSuccess(id);
      info(QStringLiteral("[行情源] 搜索 ") + id + QStringLiteral(" 成功 | 结果=") + QString::number(results->size()));
      co_return std::move(*results);
    }
    debug(QStringLiteral("[行情源] 搜索 ") + id + QStringLiteral(" 无结果 | 关键词=") + query);
  }
  // A failure outweighs empty answers: if YAHOO times out and SINA finds nothing, the timeout is
  // thrown. An empty list therefore means that no provider that was asked failed.
  if (last) throw *last;
  co_return {};
}

// Needs both profile support and a matching instrument; in the fixed table only YAHOO offers
// profiles.
QCoro::Task<AssetProfile> ProviderRegistry::getProfile(QuoteContext context) {
  const std::shared_ptr<ProviderRegistry> self = shared_from_this();
  std::vector<MarketDataProviderPtr> candidates;
  for (const auto& p : providers_) {
    if (p->capabilities().supportsProfile && p->capabilities().supportsInstrument(context.instrument)) {
      candidates.push_back(p);
    }
  }
  candidates = reachableCandidates(std::move(candidates));
  sortByHealthAndPriority(candidates);
  std::optional<MarketDataException> last;
  for (const MarketDataProviderPtr& provider : candidates) {
    const QString id = provider->id();
    const std::optional<ResolvedInstrument> resolved = resolver_.resolve(id, context);
    // A provider that cannot express the symbol is passed over without leaving an error.
    if (!resolved) continue;
    std::optional<AssetProfile> profile;
    std::optional<MarketDataException> failure;
    try {
      co_await limiter_.acquire(id, provider->rateLimit());
      profile = co_await provider->getProfile(resolved->symbol);
    } catch (const MarketDataException& e) {
      failure = e;
    }
    if (profile) co_return std::move(*profile);
    last = failure;
    // Profile failures go to the same breaker that guards quotes and searches.
    handleFailure(id, *failure);
  }
  if (last) throw *last;
  // Reached when there was no candidate, or when none could resolve the instrument.
  throw MarketDataException(Type::notSupported);
}

}  // namespace cindral::market_data
