/*
 * Combines and normalises daily flows, derives performance figures by adding liabilities back to
 * the net totals, and builds the empty bundle.
 */
#include "features/portfolio/domain/valuation/valuation_models.h"

namespace cindral::kernel {

DailyFlow DailyFlow::combine(const DailyFlow& other) const {
  // An absent amount counts as zero, so the result has both amounts even if neither input had;
  // normalForm can remove such zeros again.
  return DailyFlow{inflowBase() + other.inflowBase(), outflowBase() + other.outflowBase(),
                   kernel::combine(source, other.source)};
}

DailyFlow DailyFlow::normalForm() const {
  const bool unsized =
      source == FlowSource::noFlow || source == FlowSource::unknown || source == FlowSource::unknownBoundaryTransfer;
  // A noFlow day with 0 and 0 loses its amounts, while a cashAmount day with 0 and 0 keeps them.
  // One nonzero side keeps both.
  if (!unsized || (!inflow && !outflow) || !inflowBase().isZero() || !outflowBase().isZero()) return *this;
  return DailyFlow{std::nullopt, std::nullopt, source};
}

const DailyFlow& DailyFlow::empty() {
  static const DailyFlow f{};
  return f;
}

const DailyFlow& DailyFlow::boundaryUnknown() {
  static const DailyFlow f{std::nullopt, std::nullopt, FlowSource::unknownBoundaryTransfer};
  return f;
}

Decimal DailyValuation::performanceValueBase() const {
  return normalizeKernelDecimal(totalValueBase + liabilityBalanceBase);
}

Decimal DailyValuation::performanceBookBasisBase() const {
  return normalizeKernelDecimal(bookBasisBase + liabilityBalanceBase);
}

ValueBundle ValueBundle::emptyFor(const std::string& baseCurrency) {
  ValueBundle b;
  b.portfolio.scope = kPortfolioScope;
  b.portfolio.currency = baseCurrency;
  return b;
}

}  // namespace cindral::kernel
