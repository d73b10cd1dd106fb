#pragma once
// Performance of one scope over a range of its daily valuations: the
// time-weighted return, the money-weighted annual rate (XIRR), the value and
// book-basis returns, their annual forms, the cumulative curve, risk, the
// profit-and-loss attribution and the quality verdict. Pure and
// deterministic: no clock, no I/O, no shared state.
//
// Whole days between two valuations are calendar-day differences, so a
// range across a daylight-saving change keeps its day count.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "features/portfolio/domain/measure_models.h"
#include "features/portfolio/domain/valuation/valuation_models.h"

namespace cindral::kernel {

// The series of the accounts a scope covers, without copying them.
struct AccountSeriesRef {
  std::string_view accountId;
  const ValuationSeries* series = nullptr;
};
using AccountSeriesList = std::vector<AccountSeriesRef>;

struct MeasureInputs {
  AccountSeriesList accountSeries;  // the accounts of the scope
  const std::vector<LotDisposal>* disposals = nullptr;  // none: no disposals
  std::optional<KernelDate> end;
  const std::vector<EconomicEvent>* events = nullptr;  // none: no events
  const CanonicalFacts* facts = nullptr;               // required
  MeasureProfile profile = MeasureProfile::full;
  const ValuationSeries* series = nullptr;  // the scope's own series; required
  std::optional<KernelDate> start;
  const ResolvedSurfaces* surfaces = nullptr;  // none: no quotes or rates
};

PerformanceResult measurePerformance(const MeasureInputs& inputs);

// The steps of a measurement, open for tests and for the other measures.
namespace measure {

using Range = std::span<const DailyValuation>;

struct TwrSample {
  KernelDate day;  // end of the sub-period
  double periodReturn = 0;
  double cumulativeReturn = 0;  // chained up to and including this sub-period
  bool excluded = false;        // takes no part in risk
  int days = 0;                 // whole days of the sub-period

  friend bool operator==(const TwrSample&, const TwrSample&) = default;
};

struct TwrComputation {
  std::optional<double> twr;
  std::vector<TwrSample> samples;
  std::vector<DiagnosticCode> warnings;
  std::vector<DiagnosticCode> reasons;
};

struct IrrComputation {
  std::optional<double> rate;
  std::vector<DiagnosticCode> reasons;
};

// One unit of the base currency: smaller return bases are "tiny".
const Decimal& minReturnBase();

TwrComputation timeWeightedReturns(Range range);
IrrComputation xirr(Range range);
// The rate that brings the dated amounts (put in negative, taken out
// positive) to a net present value of zero, by bisection.
IrrComputation xirrOfFlows(const std::vector<std::pair<KernelDate, double>>& flows);
std::optional<double> simpleValueReturn(Range range);
std::optional<double> bookBasisReturn(Range range);
std::optional<double> annualize(std::optional<double> periodReturn, KernelDate start, KernelDate end);
std::optional<double> periodReturnFromAnnualized(KernelDate start, KernelDate end, std::optional<double> annualRate);
double finiteOrZero(double v);

std::optional<double> volatility(const std::vector<TwrSample>& samples);
Risk risk(const std::vector<TwrSample>& samples, KernelDate startDay);

struct AttributionInputs {
  const AccountSeriesList* accountSeries = nullptr;
  const std::vector<LotDisposal>* disposals = nullptr;
  const std::vector<EconomicEvent>* events = nullptr;
  const CanonicalFacts* facts = nullptr;
  bool fromInception = false;
  Range range;
  const ResolvedSurfaces* surfaces = nullptr;
};
Attribution attribution(const AttributionInputs& in);
// Every figure the sum of a's getter and b's value, all present.
Attribution addAttribution(const Attribution& a, const Attribution& b);
// The amount in base currency on the day; 0 without a rate.
Decimal convertBase(const CanonicalFacts& facts, const ResolvedSurfaces& surfaces, const Decimal& amount,
                    std::string_view currency, KernelDate day);
Decimal residualThreshold(const DailyValuation& first, const DailyValuation& last, bool fromInception);
// The note text of a reason or warning code.
std::string qualityMessage(DiagnosticCode code);

// (holdings-tracked, transaction-tracked) accounts among the ids.
std::pair<int, int> trackingComposition(const CanonicalFacts& facts, const AccountSeriesList& accounts);

PerformanceResult measureHoldingsOnly(const ValuationSeries& series, const std::string& baseCurrency,
                                      MeasureProfile profile, Range range, std::optional<KernelDate> startDay);
struct MixedInputs {
  const AccountSeriesList* accountSeries = nullptr;
  const std::vector<LotDisposal>* disposals = nullptr;
  std::optional<KernelDate> endDay;
  const std::vector<EconomicEvent>* events = nullptr;
  const CanonicalFacts* facts = nullptr;
  MeasureProfile profile = MeasureProfile::full;
  Range range;
  std::optional<KernelDate> startDay;
  const ResolvedSurfaces* surfaces = nullptr;
};
PerformanceResult measureMixedTracking(const MixedInputs& in);

// Shared empty inputs for optional arguments.
const std::vector<LotDisposal>& noDisposals();
const std::vector<EconomicEvent>& noEvents();
const ResolvedSurfaces& noSurfaces();

}  // namespace measure
}  // namespace cindral::kernel
