/*
 * Keeps a dated series for each ordered currency pair and answers a rate by multiplying the rates
 * along a breadth-first path. addRates fills the series, the neighbour lists and the set of
 * explicitly given days, and empties the answer cache. getRate goes through that cache to
 * resolveRate, which asks directRate for each hop. rateWithMinorUnits sits on top, because the
 * converter itself would treat a minor code as an unrelated currency.
 */
#include "core/money/currency_converter.h"

#include <deque>
#include <functional>
#include <unordered_set>

#include "core/money/currency.h"

namespace cindral {

namespace {

// Exact when the quotient terminates, else truncated at 12 places.
Decimal divideExactOr12(const Decimal& num, const Decimal& den) {
  if (auto q = Decimal::exactQuotient(num, den)) return *q;
  return Decimal::divide(num, den, 12, DecimalRounding::TowardZero);
}

// The result depends on argument order, so a pair and its reverse, which are both keys of series_,
// normally hash apart.
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

}  // namespace

std::size_t CurrencyConverter::PairHash::operator()(const Pair& p) const noexcept {
  std::hash<std::string> h;
  return mix(h(p.first), h(p.second));
}

std::size_t CurrencyConverter::CacheKeyHash::operator()(const CacheKey& k) const noexcept {
  std::hash<std::string> h;
  return mix(mix(h(k.from), h(k.to)), std::hash<std::int64_t>()(k.day));
}

CurrencyConverter::CurrencyConverter(const std::vector<ExchangeRate>& rates) { addRates(rates); }

void CurrencyConverter::addNeighbour(const std::string& of, const std::string& n) {
  auto& list = neighbours_[of];
  for (const auto& existing : list)
    if (existing == n) return;
  list.push_back(n);
}

void CurrencyConverter::addRates(const std::vector<ExchangeRate>& rates) {
  // New rates can change a cached answer, including a cached "none" that now has a path.
  if (!rates.empty()) cache_.clear();
  for (const auto& r : rates) {
    if (r.base == r.quote || r.rate.signum() <= 0) continue;
    const auto day = r.date;
    explicitDays_.emplace(r.base, r.quote, day);
    series_[{r.base, r.quote}].insert_or_assign(day, r.rate);
    addNeighbour(r.base, r.quote);
    // Given EUR to USD at 1.25, USD to EUR is derived as 0.8. A later explicit 0.79 replaces that,
    // and from then on another EUR to USD rate for the same day leaves the 0.79 alone.
    if (!explicitDays_.contains({r.quote, r.base, day})) {
      series_[{r.quote, r.base}].insert_or_assign(day, divideExactOr12(Decimal(1), r.rate));
      addNeighbour(r.quote, r.base);
    }
  }
}

std::optional<Decimal> CurrencyConverter::getRate(const std::string& from, const std::string& to,
                                                  std::chrono::sys_days day) {
  if (from == to) return Decimal(1);
  CacheKey key{from, to, day.time_since_epoch().count()};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  auto rate = resolveRate(from, to, day);
  cache_.emplace(std::move(key), rate);
  return rate;
}

std::optional<Decimal> CurrencyConverter::resolveRate(const std::string& from, const std::string& to,
                                                      std::chrono::sys_days day) const {
  std::deque<std::pair<std::string, Decimal>> queue;
  std::unordered_set<std::string> visited{from};
  queue.emplace_back(from, Decimal(1));
  while (!queue.empty()) {
    auto [currency, factor] = std::move(queue.front());
    queue.pop_front();
    if (currency == to) return factor;
    auto it = neighbours_.find(currency);
    if (it == neighbours_.end()) continue;
    for (const auto& n : it->second) {
      // Inverses make the graph cyclic, so this check is what ends the search; it also keeps the
      // first, shortest path to each currency.
      if (visited.contains(n)) continue;
      if (auto direct = directRate(currency, n, day)) {
        visited.insert(n);
        // Each hop picks its own nearest day. EUR to USD at 1.25 and USD to JPY at 150 give 187.5.
        queue.emplace_back(n, factor * *direct);
      }
    }
  }
  return std::nullopt;
}

std::optional<Decimal> CurrencyConverter::directRate(const std::string& a, const std::string& b,
                                                     std::chrono::sys_days day) const {
  auto it = series_.find({a, b});
  if (it == series_.end() || it->second.empty()) return std::nullopt;
  const auto& s = it->second;
  auto after = s.upper_bound(day);  // first day after `day`
  auto before = after == s.begin() ? s.end() : std::prev(after);  // `day` itself or the latest before
  if (before != s.end() && after != s.end()) {
    auto toBefore = (day - before->first).count();
    auto toAfter = (after->first - day).count();
    // A tie goes to the earlier day: with rates on the 1st and 5th, the 3rd takes the 1st and the
    // 4th takes the 5th.
    return toAfter < toBefore ? after->second : before->second;
  }
  // Outside the stored range the nearest end is used, however far away it is.
  return before != s.end() ? before->second : after->second;
}

std::chrono::sys_days CurrencyConverter::dateOnly(std::chrono::sys_seconds t) {
  return std::chrono::floor<std::chrono::days>(t);
}

std::chrono::sys_days CurrencyConverter::dateOnly(std::chrono::local_seconds t) {
  return std::chrono::sys_days(std::chrono::floor<std::chrono::days>(t).time_since_epoch());
}

std::optional<Decimal> rateWithMinorUnits(CurrencyConverter& converter, const std::string& from,
                                          const std::string& to, std::chrono::sys_days day) {
  std::string majorFrom = normalizeCurrencyCode(from);
  std::string majorTo = normalizeCurrencyCode(to);
  std::optional<Decimal> rate =
      majorFrom == majorTo ? std::optional<Decimal>(Decimal(1)) : converter.getRate(majorFrom, majorTo, day);
  if (!rate) return std::nullopt;
  // With GBP to USD at 1.25, "GBp" to USD is 0.0125.
  if (isMinorUnit(from)) rate = divideExactOr12(*rate, Decimal(minorUnitMultiplier(from)));
  if (isMinorUnit(to)) rate = *rate * Decimal(minorUnitMultiplier(to));
  return rate;
}

}  // namespace cindral
