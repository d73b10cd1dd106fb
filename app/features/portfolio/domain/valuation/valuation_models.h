#pragma once
// What the value stage returns: one valuation per scope and day, the day's
// external flows, the series of a scope and the bundle of one run. All are
// immutable once built and shared by reference by the readers of a kernel
// result.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/optional_decimal.h"
#include "features/portfolio/domain/valuation/value_diagnostics.h"

namespace cindral::kernel {

inline constexpr const char* kPortfolioScope = "@scope";

// Money that entered or left a scope from outside on one day, in base
// currency, with where the figure came from. Compact optionals: every
// valuation of a series holds one.
struct DailyFlow {
  OptionalDecimal inflow;
  OptionalDecimal outflow;
  FlowSource source = FlowSource::noFlow;

  Decimal inflowBase() const { return inflow ? *inflow : Decimal(); }
  Decimal outflowBase() const { return outflow ? *outflow : Decimal(); }
  // Both amounts present in the result; the sources combined.
  DailyFlow combine(const DailyFlow& other) const;
  // The form a series day holds: a flow with nothing to count (none, or
  // only flows of unknown size) carries no amounts rather than zeros, so a
  // day reads the same however its flows were summed (the run's own or
  // the stored account rows added up).
  DailyFlow normalForm() const;

  static const DailyFlow& empty();            // no amounts, noFlow
  static const DailyFlow& boundaryUnknown();  // no amounts, unknownBoundaryTransfer

  friend bool operator==(const DailyFlow&, const DailyFlow&) = default;
};

// One scope on one day. Account valuations are in the account currency and
// in base currency; the "@scope" valuation carries base figures in both.
struct DailyValuation {
  // Shared by the days of a series.
  SharedString scope;  // account id or "@scope"
  SharedString currency;
  Decimal fxRateToBase;  // 1 for equal currencies, 0 when no rate is known
  Decimal cashBalance;
  Decimal liabilityBalance;
  Decimal investmentMarketValue;
  Decimal totalValue;  // cash + investments - liabilities
  Decimal costBasis;
  Decimal bookBasis;  // costBasis + cash - liabilities
  Decimal netContribution;
  Decimal cashBalanceBase;
  Decimal liabilityBalanceBase;
  Decimal investmentMarketValueBase;
  Decimal totalValueBase;
  Decimal costBasisBase;
  Decimal bookBasisBase;
  Decimal netContributionBase;
  Decimal performanceEligibleValueBase;
  KernelDate date;  // here rather than first: it packs with the statuses
  ValueStatus valueStatus = ValueStatus::complete;
  BasisStatus basisStatus = BasisStatus::notApplicable;
  DailyFlow flow;

  // The value before liabilities, in base currency.
  Decimal performanceValueBase() const;
  Decimal performanceBookBasisBase() const;

  friend bool operator==(const DailyValuation&, const DailyValuation&) = default;
};

struct ValuationSeries {
  std::string scope;
  std::string currency;
  std::vector<DailyValuation> valuations;  // ascending dates
  // Empty on account series; on "@scope" the value stage's whole list.
  std::shared_ptr<const ValueDiagnostics> diagnostics = ValueDiagnostics::none();

  const DailyValuation* last() const { return valuations.empty() ? nullptr : &valuations.back(); }
};

struct ValueBundle {
  OrderedIdMap<ValuationSeries> accounts;  // valued accounts, in the facts' order
  ValuationSeries portfolio;               // "@scope"
  // Flows first, then the day valuations in account and day order.
  std::shared_ptr<const ValueDiagnostics> diagnostics = ValueDiagnostics::none();

  // An empty bundle: no account series, an "@scope" series in the base
  // currency without valuations or diagnostics.
  static ValueBundle emptyFor(const std::string& baseCurrency);
};

}  // namespace cindral::kernel
