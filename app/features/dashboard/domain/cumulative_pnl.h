#pragma once
// The cumulative profit-and-loss widget's numbers: realised and unrealised
// gains (and, on request, each account's profit and loss from before its
// recorded history) folded into asset, account or risk-tier groups in the
// display currency.

#include <QDate>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/domain/holding_targets.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/volatility_index.h"

namespace cindral::kernel {
class PortfolioSummaryCache;
}
namespace cindral::accounts {
struct AccountHistoricalPnl;
}

namespace cindral::dashboard {

using HistoricalPnlByAccount = std::unordered_map<std::string, accounts::AccountHistoricalPnl>;

enum class CumulativePnlEventKind { realized, unrealized };

struct CumulativePnlEvent {
  std::string accountId;
  std::string accountName;
  std::string assetId;  // "historical_pnl:" + account id for pre-history amounts
  std::string symbol;
  std::string assetName;
  Decimal amount;  // display currency, never zero
  CumulativePnlEventKind kind = CumulativePnlEventKind::unrealized;
  std::optional<double> volatility;

  // The asset name unless blank, else the symbol.
  const std::string& displayName() const;
};

struct CumulativePnlSnapshot {
  std::string displayCurrency;
  QDate asOf;
  std::vector<CumulativePnlEvent> events;  // creation order
};

enum class CumulativePnlGroupKind { asset, account, risk };

struct CumulativePnlGroup {
  std::string key;  // "asset:<id>", "account:<id>" or "risk:<tier>"
  CumulativePnlGroupKind kind = CumulativePnlGroupKind::asset;
  std::string label;  // empty for risk groups
  Decimal profit;
  Decimal loss;  // zero or negative
  Decimal net;
  Decimal realizedProfit;
  Decimal realizedLoss;
  Decimal unrealized;
  std::optional<HoldingRiskTier> riskTier;

  Decimal totalSpan() const { return profit - loss; }
  friend bool operator==(const CumulativePnlGroup&, const CumulativePnlGroup&) = default;
};

struct CumulativePnlMetrics {
  std::string displayCurrency;
  std::vector<CumulativePnlGroup> groups;  // display order
  std::size_t accountCount = 0;
  bool missingFxRate = false;  // then no groups
  // A holding in scope had no price: its unrealised gain is not in the groups.
  bool unpricedHoldings = false;

  Decimal totalProfit() const;
  Decimal totalLoss() const;
  Decimal totalNet() const { return totalProfit() + totalLoss(); }
};

// Pure; a missing display rate (base or pre-history currency) gives no
// groups and missingFxRate.
CumulativePnlMetrics buildCumulativePnlMetrics(const RateLookup& rate, const HistoricalPnlByAccount& historical,
                                               const CumulativePnlRequest& request, const kernel::KernelResult& result,
                                               const VolatilityIndex& volatility,
                                               const kernel::PortfolioSummaryCache* summaries = nullptr);
// Risk groups in tier order; asset and account groups by span, then
// absolute net (both descending), then label.
std::vector<CumulativePnlGroup> buildCumulativePnlGroups(CumulativePnlGrouping grouping,
                                                         const CumulativePnlSnapshot& snapshot,
                                                         const HoldingRiskThresholds& thresholds);

// Bar scale: the largest of profit and |loss| over the groups (0 for none).
Decimal cumulativePnlMaxComponent(const std::vector<CumulativePnlGroup>& groups);
// Over [start, end) after clamping; an empty range means every group.
Decimal cumulativePnlVisibleMaxComponent(const std::vector<CumulativePnlGroup>& groups, long start, long end);
// |net| of the group over the sum of every |net| (8 places); none when
// that sum is not positive.
std::optional<Decimal> cumulativePnlContributionWeight(const CumulativePnlGroup& group,
                                                       const std::vector<CumulativePnlGroup>& groups);

}  // namespace cindral::dashboard
