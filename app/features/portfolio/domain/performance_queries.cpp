/*
 * Turns a performance question into a text key, looks the key up in the result's cache and, on a
 * miss, picks the valuation series to measure, measures it and stores the answer. An account scope
 * uses that account's own series; a portfolio scope reuses the run's portfolio series, takes an
 * aggregate from the memo or builds a new one. The lists and inputs passed between these steps
 * borrow ids and series from the kernel result, so they must not outlive it. The instrument query
 * follows the same key, lookup, measure and store path without any aggregation.
 */
#include "features/portfolio/domain/performance_queries.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <charconv>
#include <memory>
#include <unordered_set>

#include "features/portfolio/domain/symbol_performance.h"
#include "features/portfolio/domain/valuation/flows.h"
#include "features/portfolio/domain/valuation/value_portfolio.h"

namespace cindral::kernel {

namespace {

// A day before the epoch also begins with "-", but digits follow it, so a lone "-" stays distinct;
// the epoch day itself gives "0".
std::string micros(std::optional<KernelDate> day) {
  // A missing bound is written apart from every day.
  if (!day) return "-";
  // The day is widened first so that the product is formed in 64 bits.
  return std::to_string(std::int64_t{day->epochDay()} * KernelTime::kMicrosPerDay);
}

std::string doubleText(const std::optional<double>& v) {
  if (!v) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v);
  std::string s(buf, end);
  // A whole number gets a decimal part, so 5 becomes "5.0"; 0.05 has a point already, and the "e"
  // and "n" in the search leave exponents, "inf" and "nan" as they are.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// An id without an account in the facts counts as no credit card, so its series stays in the
// scope.
bool isCreditCard(const CanonicalFacts& facts, std::string_view accountId) {
  const KernelAccount* a = facts.accounts.find(accountId);
  return a && a->kind == KernelAccountKind::creditCard;
}

// The result of a scope that cannot be measured.
std::shared_ptr<PerformanceResult> emptyResult(const KernelResult& result, QualityStatus status,
                                               DiagnosticCode reason) {
  // Only the currency, the status and one reason are set; the figures keep their defaults.
  auto r = std::make_shared<PerformanceResult>();
  r->currency = result.facts().policy.baseCurrency;
  r->quality.status = status;
  r->quality.reasons.push_back(reason);
  return r;
}

}  // namespace

std::string performanceCacheKey(std::string_view scope, const std::optional<std::vector<std::string>>& accountIds,
                                std::optional<KernelDate> start, std::optional<KernelDate> end,
                                MeasureProfile profile) {
  std::string key(scope);
  key += '|';
  if (accountIds) {
    // Works on a copy so that order and repeats do not matter: {b, a, b} and {a, b} both give
    // "a,b". The sort must come first, because unique drops only adjacent repeats.
    std::vector<std::string> ids = *accountIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) key += ',';
      key += ids[i];
    }
  }
  key += '|';
  key += micros(start);
  key += '|';
  key += micros(end);
  key += '|';
  key += enumName(profile);
  return key;
}

std::string symbolPerformanceCacheKey(std::string_view assetId, KernelDate start, KernelDate end) {
  return "symbol:" + std::string(assetId) + "|" + micros(start) + "|" + micros(end);
}

AccountSeriesList scopeCandidates(const KernelResult& result,
                                  const std::optional<std::vector<std::string>>& accountIds) {
  std::unordered_set<std::string_view> wanted;
  if (accountIds) wanted.insert(accountIds->begin(), accountIds->end());
  AccountSeriesList out;
  for (const auto& [id, series] : result.accountSeries()) {
    // An absent list lets every series through, while an empty list selects none. Ids that have no
    // series in the result are skipped silently.
    if (accountIds && !wanted.count(id)) continue;
    if (isCreditCard(result.facts(), id)) continue;
    out.push_back(AccountSeriesRef{id, &series});
  }
  return out;
}

namespace {
// A plain tally that orders no other data, so relaxed access is enough.
std::atomic<std::uint64_t> scopeAggregates{0};
}  // namespace

std::uint64_t scopeAggregateCount() noexcept { return scopeAggregates.load(std::memory_order_relaxed); }

ValuationSeries aggregateSeries(const KernelResult& result, const AccountSeriesList& candidates) {
  scopeAggregates.fetch_add(1, std::memory_order_relaxed);
  std::vector<const ValuationSeries*> series;
  std::vector<std::string> ids;
  series.reserve(candidates.size());
  ids.reserve(candidates.size());
  for (const AccountSeriesRef& c : candidates) {
    series.push_back(c.series);
    ids.emplace_back(c.accountId);
  }
  // The flows are built for the whole member set rather than summed per account, which is how
  // transfers inside the set cancel out.
  const DayFlows flows =
      buildScopeFlows(result.facts(), result.ledger(), result.surfaces(), ScopeMembers(std::move(ids)));
  return aggregateScope(series, flows, result.facts().policy.baseCurrency);
}

struct ScopeSeriesMemo::Entries {
  std::mutex mutex;
  // By the candidates' ids, which come in the result's series order.
  std::map<std::vector<std::string>, std::shared_ptr<const ValuationSeries>> byAccounts;
};

ScopeSeriesMemo::ScopeSeriesMemo(const KernelResult& result) : result_(result), entries_(std::make_unique<Entries>()) {}
// Defined here, where Entries is complete, because unique_ptr needs the full type to delete it.
ScopeSeriesMemo::~ScopeSeriesMemo() = default;

std::shared_ptr<const ValuationSeries> ScopeSeriesMemo::aggregate(const AccountSeriesList& candidates) const {
  std::vector<std::string> key;
  key.reserve(candidates.size());
  // The key depends on order; lists from scopeCandidates follow the result's order, so equal sets
  // give equal keys.
  for (const AccountSeriesRef& c : candidates) key.emplace_back(c.accountId);
  // Held while the aggregate is built, so concurrent requests for one set build it once; requests
  // for other sets wait as well.
  std::lock_guard lock(entries_->mutex);
  auto& slot = entries_->byAccounts[std::move(key)];
  // If the build throws, the slot stays null and the next request tries again.
  if (!slot) slot = std::make_shared<const ValuationSeries>(aggregateSeries(result_, candidates));
  return slot;
}

std::string performanceLogLine(std::string_view scope, const PerformanceResult& r) {
  std::string s = "measure 完成 | scope=";
  s += scope;
  // A missing figure is written as "null", so a return of 0.05 without a rate reads "twr=0.05
  // irr=null".
  s += " twr=" + doubleText(r.returns.twr);
  s += " irr=" + doubleText(r.returns.irr);
  s += " quality=";
  s += enumName(r.quality.status);
  s += " reasons=" + std::to_string(r.quality.reasons.size());
  s += " warnings=" + std::to_string(r.quality.warnings.size());
  return s;
}

// The end comes before the start here, while the key function takes the start first; both have the
// same type, so the compiler does not catch a swap.
const PerformanceResult& performance(const KernelResult& result, MeasureProfile profile, std::string_view scope,
                                     const std::optional<std::vector<std::string>>& accountIds,
                                     std::optional<KernelDate> end, std::optional<KernelDate> start,
                                     const LogCallback& log, const ScopeSeriesMemo* scopeSeries) {
  // The log callback and the memo are left out of the key, since they affect only reporting and
  // reuse, not the figures.
  std::string key = performanceCacheKey(scope, accountIds, start, end, profile);
  if (const PerformanceResult* cached = result.cachedPerformance(key)) return *cached;

  const bool portfolio = scope == kPortfolioScope;
  // Null for the portfolio as well as for an unknown account, so the branches below test both
  // values.
  const ValuationSeries* own = portfolio ? nullptr : result.accountSeries().find(scope);
  std::shared_ptr<PerformanceResult> measured;
  if (own && isCreditCard(result.facts(), scope)) {
    measured = emptyResult(result, QualityStatus::notApplicable, DiagnosticCode::coverageUnavailable);
  } else if (!portfolio && !own) {
    measured = emptyResult(result, QualityStatus::noData, DiagnosticCode::noValuationPoints);
  } else {
    AccountSeriesList accounts;
    // Owns the aggregate that the raw series pointer refers to, so it must live until the
    // measurement returns.
    std::shared_ptr<const ValuationSeries> aggregate;
    const ValuationSeries* series = own;
    if (portfolio) {
      accounts = scopeCandidates(result, accountIds);
      // Candidates are a subset of the account series, so equal counts mean that none was left
      // out. With four series of which one is a credit card, 3 differs from 4 and a separate
      // aggregate is needed.
      if (result.portfolioAggregatesAccounts() && accounts.size() == result.accountSeries().size()) {
        // Every account series takes part: the run's own "@scope" is that
        // aggregate already.
        series = &result.portfolioSeries();
      } else {
        // Compared by address: a memo bound to another result would supply that result's
        // valuations.
        if (scopeSeries && &scopeSeries->result() == &result) {
          aggregate = scopeSeries->aggregate(accounts);
        } else {
          aggregate = std::make_shared<const ValuationSeries>(aggregateSeries(result, accounts));
        }
        series = aggregate.get();
      }
    } else {
      // The index is dereferenced unchecked because own was already found under this scope. The
      // stored id then views the result's text, not the caller's.
      accounts.push_back(AccountSeriesRef{result.accountSeries().at(*result.accountSeries().indexOf(scope)).first, own});
    }
    MeasureInputs in;
    in.accountSeries = std::move(accounts);
    in.disposals = &result.disposals();
    in.end = end;
    in.events = &result.ledger().events;
    in.facts = &result.facts();
    in.profile = profile;
    in.series = series;
    in.start = start;
    in.surfaces = &result.surfaces();
    measured = std::make_shared<PerformanceResult>(measurePerformance(in));
  }
  // Reached only on a cache miss, so a repeated question logs nothing. It must precede the return,
  // which moves the measured result away.
  if (log) log(performanceLogLine(scope, *measured));
  return result.cachePerformance(std::move(key), std::move(measured));
}

const PerformanceResult& symbolPerformance(const KernelResult& result, std::string_view assetId, KernelDate end,
                                           KernelDate start) {
  // Shares the cache with the scope queries; the "symbol:" prefix of the key sets these entries
  // apart.
  std::string key = symbolPerformanceCacheKey(assetId, start, end);
  if (const PerformanceResult* cached = result.cachedPerformance(key)) return *cached;
  auto measured = std::make_shared<PerformanceResult>(measureSymbolPerformance(assetId, end, result.facts(), start));
  return result.cachePerformance(std::move(key), std::move(measured));
}

}  // namespace cindral::kernel
