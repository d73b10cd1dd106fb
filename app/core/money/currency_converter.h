#pragma once
// CurrencyConverter: an in-memory table of dated exchange rates that answers
// how many units of one currency a unit of another costs on a day, directly,
// through the inverse of a stored rate, or through other currencies.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/money/decimal.h"

namespace cindral {

struct ExchangeRate {
  std::string base;
  std::string quote;
  Decimal rate;                 // units of quote per one unit of base
  std::chrono::sys_days date;   // only the calendar day counts
};

class CurrencyConverter {
 public:
  CurrencyConverter() = default;
  explicit CurrencyConverter(const std::vector<ExchangeRate>& rates);

  // Later rates for the same pair and day replace earlier ones; a stored rate
  // always wins over an inverse derived from the opposite pair. Rates of zero
  // or below and rates of a currency to itself are ignored.
  void addRates(const std::vector<ExchangeRate>& rates);

  // Units of `to` per unit of `from` on `day`, or nothing. Codes are compared
  // exactly (callers normalise them). Answers, including "none", are cached
  // per pair and day, so this is not safe to call from two threads at once.
  std::optional<Decimal> getRate(const std::string& from, const std::string& to,
                                 std::chrono::sys_days day);

  // The UTC midnight of a moment's calendar day: of the UTC day for a
  // system time, of the local day for a local time.
  static std::chrono::sys_days dateOnly(std::chrono::sys_seconds t);
  static std::chrono::sys_days dateOnly(std::chrono::local_seconds t);

 private:
  using Pair = std::pair<std::string, std::string>;
  struct PairHash {
    std::size_t operator()(const Pair& p) const noexcept;
  };
  struct CacheKey {
    std::string from, to;
    std::int64_t day;
    bool operator==(const CacheKey&) const = default;
  };
  struct CacheKeyHash {
    std::size_t operator()(const CacheKey& k) const noexcept;
  };

  std::optional<Decimal> resolveRate(const std::string& from, const std::string& to,
                                     std::chrono::sys_days day) const;
  std::optional<Decimal> directRate(const std::string& a, const std::string& b,
                                    std::chrono::sys_days day) const;
  void addNeighbour(const std::string& of, const std::string& n);

  std::unordered_map<Pair, std::map<std::chrono::sys_days, Decimal>, PairHash> series_;
  // Neighbours in the order they were first added: the search is
  // breadth-first in this order, so it decides between equally short paths.
  std::unordered_map<std::string, std::vector<std::string>> neighbours_;
  std::set<std::tuple<std::string, std::string, std::chrono::sys_days>> explicitDays_;
  std::unordered_map<CacheKey, std::optional<Decimal>, CacheKeyHash> cache_;
};

// A rate between two codes that may be minor units: both are normalised, the
// major rate is looked up (1 for equal codes), then divided by the factor of
// a minor `from` (exact, else truncated at 12 places) and multiplied by the
// factor of a minor `to`. "GBp" → "GBP" is 0.01.
std::optional<Decimal> rateWithMinorUnits(CurrencyConverter& converter, const std::string& from,
                                          const std::string& to, std::chrono::sys_days day);

}  // namespace cindral
