#pragma once
// One row per instrument over the chosen accounts for the holdings detail
// and profit-and-loss widgets, in the widget's display currency.

#include <QDate>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/holding_targets.h"

namespace cindral::kernel {
class KernelResult;
class PortfolioSummaryCache;
struct PortfolioSummary;
}  // namespace cindral::kernel

namespace cindral::dashboard {

struct HoldingsRequest {
  std::optional<std::vector<std::string>> accountIds;  // none for all
  std::optional<std::string> displayCurrency;
  friend bool operator==(const HoldingsRequest&, const HoldingsRequest&) = default;
  std::size_t hash() const noexcept;
};

struct HoldingDetailItem {
  std::string id;  // asset id
  std::string symbol;
  std::string name;
  Decimal quantity;
  Decimal costBasis;
  std::optional<Decimal> marketValue;
  std::optional<Decimal> unrealizedPnl;
  std::optional<Decimal> unrealizedPnlRatio;  // 8 places
  std::optional<Decimal> price;
  std::string displayName() const;
  friend bool operator==(const HoldingDetailItem&, const HoldingDetailItem&) = default;
};

struct HoldingsMetrics {
  std::string displayCurrency;
  std::string baseCurrency;
  QDate asOf;
  std::vector<HoldingDetailItem> items;  // ascending by market value, then name
  std::size_t accountCount = 0;
  bool fxMissing = false;
};

// Rows in base currency, one per asset.
std::vector<HoldingDetailItem> aggregateHoldings(const kernel::PortfolioSummary& summary);
// A missing display rate gives fxMissing and no rows, never an error.
// The summary comes from `summaries` when it serves this result.
HoldingsMetrics buildHoldingsMetrics(const std::optional<std::vector<std::string>>& accountIds,
                                     const std::optional<std::string>& displayCurrency, const RateLookup& rate,
                                     const kernel::KernelResult& result,
                                     const kernel::PortfolioSummaryCache* summaries = nullptr);

}  // namespace cindral::dashboard

template <>
struct std::hash<cindral::dashboard::HoldingsRequest> {
  std::size_t operator()(const cindral::dashboard::HoldingsRequest& r) const noexcept { return r.hash(); }
};
