/*
 * Turns a series of daily valuations into returns, risk, attribution and quality findings for a
 * range of days. measurePerformance cuts the range, hands scopes with holdings-tracked accounts to
 * other measures, and otherwise runs the functions of the measure namespace and assembles their
 * output. Those functions keep no state between calls and report failure as an empty figure, in
 * two cases with diagnostic codes that later decide the result's status. Throughout, the first
 * valuation of a range is the opening value, and flows count from the second one on.
 */
#include "features/portfolio/domain/performance_measure.h"

#include <algorithm>
#include <cmath>

#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {
namespace measure {

namespace {

bool isUnknownFlow(FlowSource s) { return s == FlowSource::unknown || s == FlowSource::unknownBoundaryTransfer; }

bool isBasisIncomplete(BasisStatus s) { return s == BasisStatus::unknown || s == BasisStatus::partialUnknown; }

// Gives -1, 0 or 1, so an exact zero has a sign of its own and differs from both sides in the root
// search.
int sign(double v) { return (v > 0) - (v < 0); }

// Σ (inflow − outflow) over every valuation but the first.
Decimal netFlowAfterFirst(Range range) {
  // The first valuation is the opening value, which already contains that day's flow; counting it
  // again would distort the gain.
  Decimal net;
  for (std::size_t i = 1; i < range.size(); ++i) net += range[i].flow.inflowBase() - range[i].flow.outflowBase();
  return net;
}

std::optional<double> finiteOrNone(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// The smallest base, one unit of base currency, on which a return is computed. Below it a small
// change in value would give a huge percentage.
const Decimal& minReturnBase() {
  static const Decimal one(1);
  return one;
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// These three defaults have static lifetime, so measurePerformance can keep references and pass on
// pointers to them when an optional input is null.
const std::vector<LotDisposal>& noDisposals() {
  static const std::vector<LotDisposal> none;
  return none;
}
const std::vector<EconomicEvent>& noEvents() {
  static const std::vector<EconomicEvent> none;
  return none;
}
const ResolvedSurfaces& noSurfaces() {
  static const ResolvedSurfaces none;
  return none;
}

// ------------------------------------------------------------------ TWR

TwrComputation timeWeightedReturns(Range range) {
  // Each valuation after the first yields exactly one sample on every path through the loop, so
  // the samples line up with the days. growth is the running product of one plus the daily
  // returns, and an excluded day leaves it as it was.
  TwrComputation out;
  Decimal growth(1);
  bool chained = false;
  bool partialWarned = false;
  const Decimal one(1);

  auto growthMinusOne = [&] { return (growth - one).toDouble(); };
  auto excludedSample = [&](const DailyValuation& cur, int days) {
    out.samples.push_back(TwrSample{cur.date, 0.0, finiteOrZero(growthMinusOne()), true, days});
  };

  if (range.empty()) {
    out.reasons.push_back(DiagnosticCode::twrNoChain);
    return out;
  }
  Decimal prevValue = range[0].performanceValueBase();
  for (std::size_t i = 1; i < range.size(); ++i) {
    const DailyValuation& prev = range[i - 1];
    const DailyValuation& cur = range[i];
    const Decimal v0 = prevValue;
    const Decimal v1 = cur.performanceValueBase();
    // Moved on before any of the exits below, so that an excluded day does not stretch the next
    // return: the day after it starts from the excluded day's own closing value.
    prevValue = v1;
    const int days = cur.date - prev.date;
    const DailyFlow& flow = cur.flow;

    if (isUnknownFlow(flow.source)) {
      out.reasons.push_back(DiagnosticCode::twrUnknownFlow);
      excludedSample(cur, days);
      continue;
    }
    if (prev.valueStatus == ValueStatus::unavailable || cur.valueStatus == ValueStatus::unavailable) {
      out.reasons.push_back(DiagnosticCode::twrCoverageUnavailable);
      excludedSample(cur, days);
      continue;
    }
    // Reported once per range, unlike the degraded flow warning below, which is added for each day
    // concerned.
    if (!partialWarned && (prev.valueStatus != ValueStatus::complete || cur.valueStatus != ValueStatus::complete)) {
      out.warnings.push_back(DiagnosticCode::partialUnpricedRows);
      partialWarned = true;
    }
    const Decimal inflow = flow.inflowBase();
    const Decimal outflow = flow.outflowBase();
    if (isDegraded(flow.source) && (!inflow.isZero() || !outflow.isZero())) {
      out.warnings.push_back(DiagnosticCode::degradedFlowProvenance);
    }
    // A negative start value is let through only while the chain has not begun. Such a day ends at
    // the bottom of the loop as an excluded sample without a reason, so a range that opens in the
    // red can still get a return.
    const bool evaluate = (!v0.isNegative() && !v1.isNegative()) || (!chained && v0.isNegative());
    if (!evaluate) {
      out.reasons.push_back(DiagnosticCode::twrNegativeValue);
      excludedSample(cur, days);
      continue;
    }

    // An inflow counts at the start of the day, an outflow at its end.
    const Decimal base = v0 + inflow;
    const bool tiny = !base.isNegative() && base < minReturnBase();
    if (base.isNegative() && (chained || v0.isPositive())) {
      out.reasons.push_back(DiagnosticCode::twrNegativeDenominator);
      excludedSample(cur, days);
      continue;
    }
    // The chain starts on the first day with a positive start value and a base of at least
    // minReturnBase. An account that opens at 0 and receives 1000 is excluded on that day and
    // starts on the next.
    if (chained || (v0.isPositive() && !tiny)) {
      // Start of 1000, inflow of 500, end of 1530: 30 / 1500 = 0.02, and growth goes from 1 to
      // 1.02. Once chained, a tiny base counts as a return of 0 and the sample is flagged, so the
      // chain goes on unbroken.
      const Decimal r = tiny ? Decimal() : divideDecimal(v1 + outflow - v0 - inflow, base, kKernelScale);
      const Decimal next = Decimal::multiplyRounded(growth, one + r, kKernelScale);
      const double rd = r.toDouble();
      const double cum = (next - one).toDouble();
      chained = true;
      if (!std::isfinite(rd) || !std::isfinite(cum)) {
        out.reasons.push_back(DiagnosticCode::twrOutOfRange);
        excludedSample(cur, days);
        continue;
      }
      growth = next;
      out.samples.push_back(TwrSample{cur.date, rd, cum, tiny, days});
      continue;
    }
    // Before the chain starts: no positive start value yet.
    excludedSample(cur, days);
  }

  if (!chained) {
    out.reasons.push_back(DiagnosticCode::twrNoChain);
    return out;
  }
  // One reason is enough to withhold the total return, because the chain has a gap. The samples
  // stay, and the caller still draws its points from them.
  if (!out.reasons.empty()) return out;
  const double twr = growthMinusOne();
  if (!std::isfinite(twr)) {
    out.reasons.push_back(DiagnosticCode::twrOutOfRange);
    return out;
  }
  out.twr = twr;
  return out;
}

// ------------------------------------------------------------------ IRR

IrrComputation xirr(Range range) {
  IrrComputation out;
  if (range.size() <= 1) {
    out.reasons.push_back(DiagnosticCode::irrInsufficientFlows);
    return out;
  }
  // Covers the first valuation too, although its flow is not used below. One unknown flow rejects
  // the whole range.
  for (const DailyValuation& v : range) {
    if (isUnknownFlow(v.flow.source)) {
      out.reasons.push_back(DiagnosticCode::irrUnknownFlow);
      return out;
    }
  }
  // Signs follow the investor: money put in is negative, money taken out positive. The opening
  // value counts as paid in on the first day and the closing value as paid out on the last;
  // neither is entered when it is zero or negative.
  std::vector<std::pair<KernelDate, double>> flows;
  const Decimal first = range.front().performanceValueBase();
  if (first.isPositive()) flows.emplace_back(range.front().date, -first.toDouble());
  for (std::size_t i = 1; i < range.size(); ++i) {
    const DailyValuation& v = range[i];
    const Decimal inflow = v.flow.inflowBase();
    const Decimal outflow = v.flow.outflowBase();
    if (inflow.isPositive()) flows.emplace_back(v.date, -inflow.toDouble());
    if (outflow.isPositive()) flows.emplace_back(v.date, outflow.toDouble());
  }
  const Decimal last = range.back().performanceValueBase();
  if (last.isPositive()) flows.emplace_back(range.back().date, last.toDouble());
  return xirrOfFlows(flows);
}

IrrComputation xirrOfFlows(const std::vector<std::pair<KernelDate, double>>& given) {
  std::vector<std::pair<KernelDate, double>> sorted;
  // The flows are copied only when they are out of order. Day order matters because the merge
  // below joins neighbours only and the discount factor moves forward.
  const bool inOrder = std::is_sorted(given.begin(), given.end(),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!inOrder) {
    sorted = given;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const std::vector<std::pair<KernelDate, double>>& flows = inOrder ? given : sorted;
  auto fail = [](DiagnosticCode code) {
    IrrComputation c;
    c.reasons.push_back(code);
    return c;
  };
  if (flows.size() < 2) return fail(DiagnosticCode::irrInsufficientFlows);
  bool anyPositive = false;
  bool anyNegative = false;
  for (const auto& f : flows) {
    anyPositive = anyPositive || f.second > 0;
    anyNegative = anyNegative || f.second < 0;
  }
  // With amounts of one sign no rate can bring the sum to zero, so the search is not started.
  if (!anyPositive || !anyNegative) return fail(DiagnosticCode::irrNoSignChange);

  // The amounts summed per day, days counted from the first flow (flows
  // come in day order). Each evaluation walks the days with a running
  // discount factor, re-anchored on an exact power now and then, so a long
  // daily series costs few exponentials.
  const KernelDate origin = flows.front().first;
  std::vector<std::pair<int, double>> byDay;
  for (const auto& [d, amount] : flows) {
    const int offset = d - origin;
    if (!byDay.empty() && byDay.back().first == offset) {
      byDay.back().second += amount;
    } else {
      byDay.emplace_back(offset, amount);
    }
  }
  // Net present value at an annual rate, or none when the rate is too close to -1 for the
  // logarithm or the sum is not finite. A flow d days after the first is divided by (1 + rate) to
  // the power d / 365.25.
  auto npv = [&](double rate) -> std::optional<double> {
    if (rate <= -0.999999999) return std::nullopt;
    const double perDay = -std::log1p(rate) / 365.25;  // log of the daily discount
    const double q = std::exp(perDay);
    double sum = 0;
    double factor = 1;
    int at = 0;
    for (std::size_t i = 0; i < byDay.size(); ++i) {
      const int offset = byDay[i].first;
      const int step = offset - at;
      // The first entry, each 256th and any gap over 8 days take an exact power, which bounds the
      // rounding error of repeated products. A shorter gap costs at most 8 multiplications.
      if (i % 256 == 0 || step > 8) {
        factor = std::exp(perDay * offset);
      } else {
        for (int k = 0; k < step; ++k) factor *= q;
      }
      at = offset;
      sum += byDay[i].second * factor;
    }
    if (!std::isfinite(sum)) return std::nullopt;
    return sum;
  };

  // Search bounds as annual rates, from almost total loss to 1000%. If both ends have the same
  // sign, the upper one doubles up to 16 times, which reaches 655360, before the search gives up.
  double lower = -0.999999;
  double upper = 10.0;
  const std::optional<double> atLower = npv(lower);
  std::optional<double> atUpper = npv(upper);
  if (!atLower || !atUpper) return fail(DiagnosticCode::irrNoConvergence);
  const int lowerSign = sign(*atLower);
  for (int i = 0; i < 16 && lowerSign == sign(*atUpper); ++i) {
    upper *= 2;
    atUpper = npv(upper);
    if (!atUpper) return fail(DiagnosticCode::irrNoConvergence);
  }
  if (lowerSign == sign(*atUpper)) return fail(DiagnosticCode::irrNoConvergence);

  // Bisection. The value at lower keeps the sign lowerSign and the value at upper does not, so a
  // root stays between them. From the initial width of about 11, some 37 halvings bring the
  // bracket under 1e-10. Paying 1000 and receiving 1100 after 365 days gives about 0.1001.
  for (int i = 0; i < 128; ++i) {
    const double mid = (lower + upper) / 2;
    const std::optional<double> v = npv(mid);
    if (!v) return fail(DiagnosticCode::irrNoConvergence);
    if (std::fabs(*v) < 1e-7 || (upper - lower) < 1e-10) {
      IrrComputation c;
      c.rate = mid;
      return c;
    }
    if (sign(*v) == lowerSign) {
      lower = mid;
    } else {
      upper = mid;
    }
  }
  return fail(DiagnosticCode::irrNoConvergence);
}

// ---------------------------------------------------------- value returns

std::optional<double> simpleValueReturn(Range range) {
  if (range.size() < 2) return std::nullopt;
  Range part = range;
  // A negative opening value cannot serve as a base, so the measure starts at the first valuation
  // of at least minReturnBase. Values of -50, 0.5, 200 and 210 without flows are measured from 200
  // and give 0.05.
  if (range.front().performanceValueBase().isNegative()) {
    std::size_t i = 0;
    while (i < range.size() && range[i].performanceValueBase() < minReturnBase()) ++i;
    if (i == range.size()) return std::nullopt;
    part = range.subspan(i);
  }
  if (part.size() < 2) return std::nullopt;
  const Decimal first = part.front().performanceValueBase();
  if (!first.isPositive()) return std::nullopt;
  const Decimal last = part.back().performanceValueBase();
  // Net flows are taken out of the gain: from 1000 to 1300 with 200 paid in, the gain is 100 and
  // the return 0.1. The flows are those of the shortened part, so its own first day is left out.
  return finiteOrNone(divideDecimal(last - first - netFlowAfterFirst(part), first).toDouble());
}

std::optional<double> bookBasisReturn(Range range) {
  if (range.size() < 2) return std::nullopt;
  const DailyValuation& last = range.back();
  const Decimal basis = last.performanceBookBasisBase();
  // A basis that is unknown, even in part, gives no return, since too small a divisor would
  // overstate it.
  if (!basis.isPositive() || isBasisIncomplete(last.basisStatus)) return std::nullopt;
  // The gain spans the full range but is divided by the closing book basis, not by the opening
  // value: a gain of 100 on a basis of 1250 gives 0.08.
  const Decimal gain = last.performanceValueBase() - range.front().performanceValueBase() - netFlowAfterFirst(range);
  return finiteOrNone(divideDecimal(gain, basis).toDouble());
}

std::optional<double> annualize(std::optional<double> periodReturn, KernelDate start, KernelDate end) {
  const int d = end - start;
  // Under 30 days there is no figure, as the exponent would blow up a short move.
  if (!periodReturn || d < 30) return std::nullopt;
  // A loss of everything or more stays at -1, because a negative base has no real fractional
  // power. Otherwise 5% over 73 days becomes 1.05 to the power 365.25 / 73, less 1, about 0.2765.
  if (*periodReturn <= -1) return -1.0;
  return finiteOrNone(std::pow(1 + *periodReturn, 365.25 / d) - 1);
}

std::optional<double> periodReturnFromAnnualized(KernelDate start, KernelDate end, std::optional<double> annualRate) {
  if (!annualRate) return std::nullopt;
  const int d = end - start;
  // The inverse of annualize, without its 30-day minimum. A span of less than one day returns the
  // annual rate unchanged.
  if (d < 1) return annualRate;
  if (*annualRate <= -1) return -1.0;
  return finiteOrNone(std::pow(1 + *annualRate, d / 365.25) - 1);
}

}  // namespace measure

// --------------------------------------------------------- measurePerformance

namespace {

using namespace measure;

QualityNote note(DiagnosticCode code, std::string message, DiagnosticSeverity severity,
                 std::optional<KernelDate> day = std::nullopt) {
  return QualityNote{code, std::move(message), severity, day};
}

PerformanceResult noDataResult(const MeasureInputs& in, Range range, std::optional<KernelDate> startDay,
                               std::optional<KernelDate> endDay, bool holdingsBasis) {
  PerformanceResult r;
  r.currency = in.facts->policy.baseCurrency;
  // A single valuation sets both ends to its own date; an empty range reports the requested days,
  // which may themselves be absent. Only the single valuation also yields a point, at 0.
  r.start = range.size() == 1 ? std::optional<KernelDate>(range.front().date) : startDay;
  r.end = range.size() == 1 ? std::optional<KernelDate>(range.back().date) : endDay;
  r.quality.status = QualityStatus::noData;
  r.quality.reasons.push_back(DiagnosticCode::noValuationPoints);
  r.quality.notes.push_back(note(DiagnosticCode::noValuationPoints,
                                 messages::measureNote(DiagnosticCode::noValuationPoints), DiagnosticSeverity::error));
  if (!range.empty()) r.points.push_back(PerformancePoint{range.front().date, 0.0});
  r.holdingsBasis = holdingsBasis;
  if (in.profile != MeasureProfile::dashboard) {
    Summary s;
    s.status = QualityStatus::noData;
    r.summary = std::move(s);
  }
  return r;
}

bool basisIncomplete(BasisStatus s) { return s == BasisStatus::unknown || s == BasisStatus::partialUnknown; }

}  // namespace

PerformanceResult measurePerformance(const MeasureInputs& in) {
  // series and facts are dereferenced without a check and must be set; disposals, events and
  // surfaces may be null.
  const ValuationSeries& series = *in.series;
  const std::vector<DailyValuation>& all = series.valuations;
  const std::vector<LotDisposal>& disposals = in.disposals ? *in.disposals : noDisposals();
  const std::vector<EconomicEvent>& events = in.events ? *in.events : noEvents();
  const ResolvedSurfaces& surfaces = in.surfaces ? *in.surfaces : noSurfaces();

  // 1. Range.
  const std::optional<KernelDate> startDay =
      in.start ? in.start : (all.empty() ? std::nullopt : std::optional<KernelDate>(all.front().date));
  const std::optional<KernelDate> endDay =
      in.end ? in.end : (all.empty() ? std::nullopt : std::optional<KernelDate>(all.back().date));
  // Both ends are inclusive. The scan relies on ascending dates, and a start after the end leaves
  // hi equal to lo, hence an empty range.
  std::size_t lo = 0;
  std::size_t hi = 0;
  if (startDay && endDay) {
    while (lo < all.size() && all[lo].date < *startDay) ++lo;
    hi = lo;
    while (hi < all.size() && all[hi].date <= *endDay) ++hi;
  }
  // A view into the caller's valuations, not a copy, so the series must stay alive and unchanged
  // until the result is built.
  const Range range = Range(all).subspan(lo, hi - lo);

  // 2. From inception.
  const bool fromInception = !startDay || (!all.empty() && !range.empty() && range.front().date <= all.front().date);

  // 3. Tracking composition.
  const auto [holdingsCount, transactionCount] = trackingComposition(*in.facts, in.accountSeries);

  // 4. Too few valuations.
  if (range.size() < 2) return noDataResult(in, range, startDay, endDay, holdingsCount > 0);

  // 5, 6. Holdings-tracked scopes.
  if (holdingsCount > 0 && transactionCount == 0) {
    return measureHoldingsOnly(series, in.facts->policy.baseCurrency, in.profile, range, startDay);
  }
  if (holdingsCount > 0) {
    MixedInputs mixed;
    mixed.accountSeries = &in.accountSeries;
    mixed.disposals = &disposals;
    mixed.endDay = endDay;
    mixed.events = &events;
    mixed.facts = in.facts;
    mixed.profile = in.profile;
    mixed.range = range;
    mixed.startDay = startDay;
    mixed.surfaces = &surfaces;
    return measureMixedTracking(mixed);
  }

  // 7. Measures.
  const bool full = in.profile == MeasureProfile::full;
  const bool dashboard = in.profile == MeasureProfile::dashboard;
  const DailyValuation& first = range.front();
  const DailyValuation& last = range.back();
  const KernelDate firstDay = first.date;
  const KernelDate lastDay = last.date;

  TwrComputation twr = timeWeightedReturns(range);
  // The other profiles get an empty computation without reasons, so a skipped rate search does not
  // lower the status.
  IrrComputation irr = full ? xirr(range) : IrrComputation{};
  Returns returns;
  returns.twr = twr.twr;
  returns.valueReturn = simpleValueReturn(range);
  if (full) returns.annualizedTwr = annualize(returns.twr, firstDay, lastDay);
  returns.irr = irr.rate;
  if (irr.rate) returns.irrPeriodReturn = periodReturnFromAnnualized(firstDay, lastDay, irr.rate);
  if (full) returns.annualizedValueReturn = annualize(returns.valueReturn, firstDay, lastDay);
  // Risk depends on a complete chain: if the total return was withheld, the figures stay at their
  // defaults, even though samples exist.
  Risk riskFigures = (full && twr.twr) ? risk(twr.samples, firstDay) : Risk{};
  Attribution attr;
  if (!dashboard) {
    AttributionInputs a;
    a.accountSeries = &in.accountSeries;
    a.disposals = &disposals;
    a.events = &events;
    a.facts = in.facts;
    a.fromInception = fromInception;
    a.range = range;
    a.surfaces = &surfaces;
    attr = attribution(a);
    returns.bookBasisReturn = bookBasisReturn(range);
  }

  // 8. Warnings, reasons and status.
  DataQuality quality;
  quality.warnings = twr.warnings;
  if (!dashboard) {
    const std::optional<Decimal>& residual = attr.value(Attribution::Field::residual);
    // A residual within the threshold is tolerated; only a larger one adds the warning, which by
    // itself turns the status to partial.
    if (residual && !residual->isZero() && residual->abs() > residualThreshold(first, last, fromInception)) {
      quality.warnings.push_back(DiagnosticCode::attributionIncomplete);
    }
  }
  quality.reasons = twr.reasons;
  quality.reasons.insert(quality.reasons.end(), irr.reasons.begin(), irr.reasons.end());
  quality.status = (quality.reasons.empty() && quality.warnings.empty()) ? QualityStatus::ok : QualityStatus::partial;

  // 9. Quality notes.
  std::vector<QualityNote> qualityNotes;
  // Reasons become errors and warnings keep their severity. The codes carry no day of their own,
  // so the notes are dated to the last day of the range.
  for (DiagnosticCode c : quality.reasons) {
    qualityNotes.push_back(note(c, qualityMessage(c), DiagnosticSeverity::error, lastDay));
  }
  for (DiagnosticCode c : quality.warnings) {
    qualityNotes.push_back(note(c, qualityMessage(c), DiagnosticSeverity::warning, lastDay));
  }
  const bool basisNote = basisIncomplete(last.basisStatus);
  if (basisNote) {
    qualityNotes.push_back(note(DiagnosticCode::basisUnknown, messages::measureNote(DiagnosticCode::basisUnknown),
                                DiagnosticSeverity::warning, lastDay));
  }

  // 10. Points.
  std::vector<PerformancePoint> points;
  // One point per sample plus the opening point at 0. Excluded days repeat the return reached so
  // far, so the line stays flat there instead of breaking off.
  points.reserve(twr.samples.size() + 1);
  points.push_back(PerformancePoint{firstDay, 0.0});
  for (const TwrSample& s : twr.samples) points.push_back(PerformancePoint{s.day, s.cumulativeReturn});

  // 11. Summary notes.
  std::vector<QualityNote> summaryNotes;
  if (last.valueStatus == ValueStatus::unavailable) {
    summaryNotes.push_back(note(DiagnosticCode::coverageUnavailable,
                                messages::measureNote(DiagnosticCode::coverageUnavailable), DiagnosticSeverity::error,
                                lastDay));
  }
  if (basisNote) {
    summaryNotes.push_back(note(DiagnosticCode::basisUnknown, messages::measureNote(DiagnosticCode::basisUnknown),
                                DiagnosticSeverity::warning, lastDay));
  }

  // 12. Summary.
  PerformanceResult r;
  if (!dashboard) {
    // An unavailable opening value matters only when the range starts after inception, because
    // from inception the amount below is counted from zero and does not use it.
    const bool notApplicable = last.valueStatus == ValueStatus::unavailable ||
                               (!fromInception && first.valueStatus == ValueStatus::unavailable);
    Summary s;
    // Order of precedence: an unusable end value wins, then any summary note makes the summary
    // partial, and only then does the overall status pass through.
    s.status = notApplicable          ? QualityStatus::notApplicable
               : !summaryNotes.empty() ? QualityStatus::partial
                                       : quality.status;
    if (!notApplicable) {
      // With a closing value of 12000 and an opening one of 10000, the amount is 2000 for a later
      // range and 12000 from inception.
      s.amount = last.performanceValueBase() - (fromInception ? Decimal() : first.performanceValueBase());
    }
    s.twr = returns.twr;
    s.valueReturn = returns.valueReturn;
    s.bookBasisReturn = returns.bookBasisReturn;
    s.notes = summaryNotes;
    r.summary = std::move(s);
  }

  // 13. Result.
  r.currency = in.facts->policy.baseCurrency;
  r.start = firstDay;
  r.end = lastDay;
  r.returns = returns;
  r.attribution = std::move(attr);
  r.risk = riskFigures;
  // The summary took a copy of its notes above, so the list can be moved here. The summary notes
  // come first, followed by those made from the reasons and warnings.
  quality.notes = std::move(summaryNotes);
  quality.notes.insert(quality.notes.end(), qualityNotes.begin(), qualityNotes.end());
  r.quality = std::move(quality);
  r.points = std::move(points);
  r.holdingsBasis = false;
  return r;
}

}  // namespace cindral::kernel
