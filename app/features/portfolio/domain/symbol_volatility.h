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
  // "empty", or count ":" first day ":" last day ":" latest creation time
  // (UTC, "-" without one); `sorted` is in ascending day order.
  static std::string signature(const std::vector<const QuoteObservation*>& sorted);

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
