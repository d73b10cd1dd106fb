// Scopes tracked by holdings snapshots: no TWR or IRR, only value returns
// over the book basis or the start value, with notes that say why.

#include <cmath>

#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/performance_measure.h"

namespace cindral::kernel::measure {

namespace {

bool isUnknownFlow(FlowSource s) { return s == FlowSource::unknown || s == FlowSource::unknownBoundaryTransfer; }

QualityNote fixedNote(DiagnosticCode code) {
  return QualityNote{code, messages::measureNote(code), DiagnosticSeverity::info, std::nullopt};
}

// Gives nothing when the double is infinite or not a number, so such a ratio reads as missing.
std::optional<double> asFinite(const Decimal& d) {
  const double v = d.toDouble();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Starts at the second row: the first one supplies the start value, and its own flow is not
// counted. A range of one row gives 0.
Decimal netFlowAfterFirst(Range range) {
  Decimal net;
  for (std::size_t i = 1; i < range.size(); ++i) net += range[i].flow.inflowBase() - range[i].flow.outflowBase();
  return net;
}

}  // namespace

// Measures the gain against the book basis when the range starts at the series' beginning, and
// otherwise against the first day's value with later flows taken out. The range must not be empty,
// as its first and last rows are read straight away.
PerformanceResult measureHoldingsOnly(const ValuationSeries& series, const std::string& baseCurrency,
                                      MeasureProfile profile, Range range, std::optional<KernelDate> startDay) {
  const bool full = profile == MeasureProfile::full;
  const DailyValuation& first = range.front();
  const DailyValuation& last = range.back();
  const KernelDate lastDay = last.date;

  // 1 to 3.
  const bool fromInception =
      !startDay || (!series.valuations.empty() && first.date <= series.valuations.front().date);
  bool flowsUnknown = false;
  // The first row's flow source is ignored, since no formula below uses that row's flow.
  for (std::size_t i = 1; i < range.size(); ++i) flowsUnknown = flowsUnknown || isUnknownFlow(range[i].flow.source);
  const Decimal lastBasis = last.performanceBookBasisBase();
  // The basis becomes a divisor, so it must be positive as well as complete.
  const bool basisKnown =
      (last.basisStatus == BasisStatus::complete || last.basisStatus == BasisStatus::notApplicable) &&
      lastBasis.isPositive();

  // 4. Gain and return.
  std::optional<Decimal> gain;
  std::optional<double> ret;
  const Decimal lastValue = last.performanceValueBase();
  if (fromInception) {
    if (basisKnown) {
      // A value of 1200 on a basis of 1000 gives a gain of 200 and a return of 0.2. Flows play no
      // part here, so unknown ones do not block this branch.
      gain = normalizeKernelDecimal(lastValue - lastBasis);
      ret = asFinite(divideDecimal(*gain, lastBasis));
    }
  } else if (!flowsUnknown) {
    const Decimal firstValue = first.performanceValueBase();
    if (firstValue.isPositive()) {
      // From 1000 to 1300 with a net inflow of 200, the gain is 100 and the return 0.1. Without
      // taking the inflow out, the deposit would count as profit.
      gain = normalizeKernelDecimal(lastValue - firstValue - netFlowAfterFirst(range));
      ret = asFinite(divideDecimal(*gain, firstValue));
    }
  }

  // 5. Samples: the previous value alone is the base.
  std::vector<TwrSample> samples;
  if (!flowsUnknown) {
    Decimal prevValue = first.performanceValueBase();
    for (std::size_t i = 1; i < range.size(); ++i) {
      const DailyValuation& cur = range[i];
      const Decimal curValue = cur.performanceValueBase();
      const Decimal v0 = prevValue;
      // Moved on before the checks below, so a skipped day still becomes the base of the next one.
      prevValue = curValue;
      if (!v0.isPositive()) continue;
      // Takes the day's flows out of its change: from 100 to 130 with an inflow of 20 leaves 10, a
      // return of 0.1.
      const Decimal change =
          normalizeKernelDecimal(curValue + cur.flow.outflowBase() - v0 - cur.flow.inflowBase());
      const double r = divideDecimal(change, v0).toDouble();
      if (!std::isfinite(r)) continue;
      // Returns are compounded: 0.1 followed by 0.05 gives 1.1 * 1.05 - 1 = 0.155. A skipped day
      // adds no factor, and the chain goes on from the last sample.
      const double cumulative = samples.empty() ? r : (samples.back().cumulativeReturn + 1) * (r + 1) - 1;
      samples.push_back(TwrSample{cur.date, r, cumulative, false, cur.date - range[i - 1].date});
    }
  }

  // 6 to 10.
  PerformanceResult r;
  r.risk = full ? risk(samples, first.date) : Risk{};
  if (full) r.returns.annualizedValueReturn = annualize(ret, first.date, lastDay);
  std::vector<DiagnosticCode> reasons;
  std::vector<QualityNote> notes{fixedNote(DiagnosticCode::holdingsTwrNotApplicable),
                                 fixedNote(DiagnosticCode::holdingsIrrNotApplicable)};
  if (flowsUnknown) {
    reasons.push_back(DiagnosticCode::flowsNotInferred);
    notes.push_back(QualityNote{DiagnosticCode::flowsNotInferred,
                                messages::measureNote(DiagnosticCode::flowsNotInferred), DiagnosticSeverity::error,
                                lastDay});
  }
  if (fromInception && !basisKnown) {
    reasons.push_back(DiagnosticCode::holdingsBasisIncomplete);
    notes.push_back(QualityNote{DiagnosticCode::holdingsBasisIncomplete,
                                messages::measureNote(DiagnosticCode::holdingsBasisIncomplete),
                                DiagnosticSeverity::warning, lastDay});
  }
  // A missing return outweighs any reason and gives noData. Partial is left for a return that
  // exists beside a reason, such as one over a known basis while flows are unknown.
  const QualityStatus status = !ret               ? QualityStatus::noData
                               : !reasons.empty() ? QualityStatus::partial
                                                  : QualityStatus::ok;

  // 11. Result.
  r.currency = baseCurrency;
  r.start = first.date;
  r.end = lastDay;
  r.returns.valueReturn = ret;
  r.returns.bookBasisReturn = ret;
  // The whole gain counts as unrealised. The other figures stay absent, and so does this one when
  // no gain could be computed.
  r.attribution.set(Attribution::Field::unrealizedPnlChange, gain);
  r.quality.status = status;
  r.quality.reasons = reasons;
  r.quality.notes = notes;
  // The curve starts at 0 on the first day, even when no sample follows.
  r.points.push_back(PerformancePoint{first.date, 0.0});
  for (const TwrSample& s : samples) r.points.push_back(PerformancePoint{s.day, s.cumulativeReturn});
  r.holdingsBasis = true;
  if (profile != MeasureProfile::dashboard) {
    Summary s;
    s.status = status;
    s.amount = gain;
    s.valueReturn = ret;
    s.bookBasisReturn = ret;
    // Moving is fine here because r.quality.notes took its copy above; the order of the two must
    // stay.
    s.notes = std::move(notes);
    r.summary = std::move(s);
  }
  return r;
}

// Measures each account over its own window, then divides the summed gains by the summed start
// values. An account left out adds to neither sum, so the ratio covers the same accounts above and
// below the line.
PerformanceResult measureMixedTracking(const MixedInputs& in) {
  const CanonicalFacts& facts = *in.facts;
  std::vector<QualityNote> notes{fixedNote(DiagnosticCode::mixedScope),
                                 fixedNote(DiagnosticCode::mixedTwrNotApplicable)};
  Attribution running = Attribution::zeros();
  Decimal summedGain;
  Decimal summedBase;
  int skipped = 0;
  std::optional<KernelDate> firstDay;
  std::optional<KernelDate> lastDay;
  auto skip = [&](std::string message) {
    notes.push_back(QualityNote{DiagnosticCode::mixedSkippedTwoPoints, std::move(message),
                                DiagnosticSeverity::warning, std::nullopt});
    ++skipped;
  };

  if (in.accountSeries) {
    for (const AccountSeriesRef& a : *in.accountSeries) {
      const KernelAccount* account = facts.accounts.find(a.accountId);
      // An account unknown to the facts or without a series is passed over without a note and does
      // not count as skipped.
      if (!account || !a.series) continue;
      // 2. The account's window.
      std::vector<DailyValuation>::const_iterator lo = a.series->valuations.begin();
      std::vector<DailyValuation>::const_iterator hi = a.series->valuations.end();
      while (lo != hi && in.startDay && lo->date < *in.startDay) ++lo;
      // Both scans stop at the first date that fails, so they rely on valuations in ascending date
      // order. The end day itself belongs to the window.
      auto cut = lo;
      while (cut != hi && (!in.endDay || cut->date <= *in.endDay)) ++cut;
      // A view into the account's own valuations, not a copy, so the series must outlive its use.
      const Range window(a.series->valuations.data() + (lo - a.series->valuations.begin()),
                         static_cast<std::size_t>(cut - lo));
      // A gain needs a start and an end, hence at least two rows.
      if (window.size() < 2) {
        skip(messages::mixedSkippedTwoPoints(account->name));
        continue;
      }
      bool negative = false;
      for (const DailyValuation& v : window) negative = negative || v.performanceValueBase().isNegative();
      if (negative) {
        notes.push_back(QualityNote{DiagnosticCode::mixedSkippedNegative,
                                    messages::mixedSkippedNegative(account->name), DiagnosticSeverity::warning,
                                    std::nullopt});
        ++skipped;
        continue;
      }
      const Decimal firstValue = window.front().performanceValueBase();
      const bool holdings = account->trackingMode == KernelTrackingMode::holdings;
      if (holdings) {
        bool unknown = false;
        for (std::size_t i = 1; i < window.size(); ++i) unknown = unknown || isUnknownFlow(window[i].flow.source);
        // Such a holdings account leaves no note and is not counted in skipped, so by itself it
        // does not make the result partial.
        if (unknown || !firstValue.isPositive()) continue;
      } else if (!firstValue.isPositive()) {
        notes.push_back(QualityNote{DiagnosticCode::mixedNonPositiveStart,
                                    messages::mixedNonPositiveStart(account->name), DiagnosticSeverity::warning,
                                    std::nullopt});
        ++skipped;
        continue;
      }
      const Decimal gain =
          normalizeKernelDecimal(window.back().performanceValueBase() - firstValue - netFlowAfterFirst(window));
      if (!holdings) {
        // Attribution is run on a list of just this account and its window, and the result is
        // added to the running figures.
        const AccountSeriesList own{a};
        AttributionInputs ai;
        ai.accountSeries = &own;
        ai.disposals = in.disposals;
        ai.events = in.events;
        ai.facts = in.facts;
        ai.fromInception = false;
        ai.range = window;
        ai.surfaces = in.surfaces;
        running = addAttribution(running, attribution(ai));
      }
      // Gains of 50 on 1000 and 30 on 600 add up to 80 on 1600, a return of 0.05, so larger
      // accounts weigh more than in an average of the two rates.
      summedGain += gain;
      summedBase += firstValue;
      if (holdings) {
        Attribution unrealizedOnly;
        // A holdings account has no split by cause here; its gain goes wholly into the unrealised
        // change.
        unrealizedOnly.set(Attribution::Field::unrealizedPnlChange, gain);
        running = addAttribution(running, unrealizedOnly);
      }
      if (!firstDay) firstDay = window.front().date;
      lastDay = window.back().date;
    }
  }

  std::optional<double> valueReturn;
  // When every account was left out the base is 0, the return stays empty and the status becomes
  // noData.
  if (summedBase.isPositive()) valueReturn = asFinite(divideDecimal(summedGain, summedBase));
  bool warned = false;
  for (const QualityNote& n : notes) warned = warned || n.severity == DiagnosticSeverity::warning;
  const QualityStatus status = !valueReturn               ? QualityStatus::noData
                               : (warned || skipped > 0) ? QualityStatus::partial
                                                         : QualityStatus::ok;
  // Without a counted account the days come from the scope's own range, which must then not be
  // empty.
  if (!firstDay) firstDay = in.range.front().date;
  if (!lastDay) lastDay = in.range.back().date;

  PerformanceResult r;
  r.currency = facts.policy.baseCurrency;
  r.start = firstDay;
  r.end = lastDay;
  r.returns.valueReturn = valueReturn;
  if (in.profile == MeasureProfile::full) r.returns.annualizedValueReturn = annualize(valueReturn, *firstDay, *lastDay);
  r.attribution = running;
  r.quality.status = status;
  if (skipped > 0) r.quality.warnings.push_back(DiagnosticCode::mixedSkippedTwoPoints);
  r.quality.notes = notes;
  r.holdingsBasis = false;
  if (in.profile != MeasureProfile::dashboard) {
    Summary s;
    s.status = status;
    // Set even without a return, in which case it is the initial 0.
    s.amount = summedGain;
    s.valueReturn = valueReturn;
    s.notes = std::move(notes);
    r.summary = std::move(s);
  }
  return r;
}

}  // namespace cindral::kernel::measure
