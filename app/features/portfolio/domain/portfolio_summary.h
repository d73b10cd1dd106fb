#pragma once
// What the portfolio page and the holdings views show, derived from one
// kernel result: every account's holdings priced at the as-of day with
// unrealised, realised and income figures, day change and weight; account
// and portfolio totals; and the flat performance figures of the
// performance card. All amounts are in the base currency.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/kernel/projection.h"
#include "features/portfolio/domain/measure_models.h"

namespace cindral::kernel {

struct HoldingResult {
  std::string accountId;
  std::string assetId;
  std::string symbol;
  std::string name;
  std::string currency;  // the base currency
  Decimal quantity;      // never 0; negative for a short position
  Decimal costBasis;     // 0 when it cannot be converted
  Decimal realizedGain;
  Decimal income;
  std::optional<Decimal> price;
  std::optional<Decimal> marketValue;
  std::optional<Decimal> unrealizedGain;
  std::optional<Decimal> unrealizedGainPct;  // a fraction
  std::optional<Decimal> weight;             // only on the portfolio's list
  std::optional<Decimal> dayChange;
  std::optional<Decimal> dayChangePct;
  std::optional<Decimal> previousPrice;

  // Cost per unit; 0 for a quantity of 0 or below.
  Decimal averageCost() const;
};

struct AccountPortfolioResult {
  std::string accountId;
  std::string name;
  std::string currency;  // the base currency
  Decimal cash;
  std::vector<HoldingResult> holdings;  // largest market value first
  Decimal marketValue;
  Decimal unrealizedGain;
  Decimal realizedGain;
  Decimal income;

  Decimal totalValue() const { return marketValue + cash; }
};

struct PortfolioSummary {
  std::string baseCurrency;
  KernelDate asOf;
  std::vector<AccountPortfolioResult> accounts;
  std::vector<HoldingResult> holdings;  // every long holding, largest first, with weights
  Decimal marketValue;
  Decimal cash;
  Decimal costBasis;
  // The cost basis of the holdings with a market value: the unrealised
  // gain is theirs alone, and so is the cost it is a return on.
  Decimal pricedCostBasis;
  Decimal unrealizedGain;
  Decimal realizedGain;
  Decimal income;
  bool fxConverted = false;  // an included account is not in the base currency
  bool fxMissing = false;    // an included account's latest valuation is unavailable

  Decimal totalValue() const { return marketValue + cash; }
  Decimal totalGain() const { return unrealizedGain + realizedGain + income; }
  std::optional<Decimal> totalGainPct() const;
};

PortfolioSummary buildPortfolioSummary(const KernelResult& result,
                                       const std::optional<std::vector<std::string>>& accountIds = std::nullopt);

struct PerformanceMetrics {
  std::optional<double> twr;
  std::optional<double> irr;
  std::optional<double> annualizedTwr;
  std::optional<double> volatility;
  std::optional<double> maxDrawdown;  // as a positive fraction
  Decimal income;
  int days = 0;  // calendar days from the measured start to its end
  bool hasIncompleteValuation = false;
  std::vector<KernelDate> incompleteDays;  // ascending, in the measured range
  std::string currency;
  std::optional<double> valueReturn;
  std::optional<double> bookBasisReturn;
  bool holdingsBasis = false;
  std::optional<std::string> summaryStatus;
  std::vector<std::string> summaryNotes;  // code names
  MeasureProfile profile = MeasureProfile::full;
  std::vector<PerformancePoint> points;
};

// `scope` none measures the whole portfolio ("@scope").
PerformanceMetrics buildPerformanceMetrics(const KernelResult& result, const std::optional<std::string>& scope,
                                           const std::optional<std::vector<std::string>>& accountIds,
                                           std::optional<KernelDate> end, const LogCallback& log,
                                           MeasureProfile profile, std::optional<KernelDate> start);

// The older series form that the legacy valuation-series provider returns.
struct LegacyValuationPoint {
  KernelDate day;
  Decimal totalValueBase;
};
struct LegacyValuationSeries {
  std::vector<LegacyValuationPoint> points;
};
LegacyValuationSeries buildLegacyValuationSeries(const KernelResult& result, const std::optional<std::string>& scope,
                                                 std::optional<KernelDate> end, const ValuationSeries* series,
                                                 std::optional<KernelDate> start);

namespace summary_rules {
// The quotient rule of the summary: exact when the expansion ends, else
// cut toward zero after 8 places. The divisor must not be 0.
Decimal quotient(const Decimal& numerator, const Decimal& denominator);
// An amount in a minor unit (GBp, ...) in its major currency.
Decimal toMajor(const Decimal& amount, std::string_view currency);
}  // namespace summary_rules

}  // namespace cindral::kernel
