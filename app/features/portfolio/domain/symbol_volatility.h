#pragma once
// Annualised volatility of one asset's daily log price returns over the
// year before the as-of day, with a per-asset answer kept for the rest of
// the local day while the quotes it came from keep their signature.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"

namespace cindral::kernel {

class SymbolVolatilityService {
 public:
  // Microseconds since the epoch, now.
  using Clock = std::function<std::int64_t()>;

  explicit SymbolVolatilityService(Clock clock = {});

  // As a fraction (0.25 for 25 %), or none.
  std::optional<double> volatilityFor(KernelDate asOf, std::string_view assetId,
                                      const std::vector<QuoteObservation>& quotes);

  struct Sample {
    std::optional<double> volatility;
    std::string signature;
  };
  static Sample analyze(KernelDate asOf, const std::vector<QuoteObservation>& quotes);
  // The same over rows of a quote list.
  static Sample analyzeRows(KernelDate asOf, const std::vector<QuoteRef>& quotes);
  // The same from the quotes that count, already in strictly ascending day
  // order: positive closes within the year up to the as-of day, one a day.
  static Sample analyzeKept(const std::vector<QuoteRef>& kept);
  // "empty", or count ":" first day ":" last day ":" latest creation time
  // (UTC, "-" without one); `sorted` is in ascending day order.
  static std::string signature(const std::vector<QuoteRef>& sorted);

  // The local day key the cache is kept for, now.
  std::string today() const;
  // volatilityFor with the quotes' analysis and today() at hand (an index
  // asks for many assets at once).
  std::optional<double> volatilityFor(std::string_view assetId, const Sample& sample, const std::string& today);

 private:
  struct Entry {
    std::string dayKey;
    std::string signature;
    std::optional<double> volatility;
  };
  Clock clock_;
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> cache_;
};

}  // namespace cindral::kernel
