// Risk, attribution and the quality texts of a measurement.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/performance_measure.h"

namespace cindral::kernel::measure {

namespace {

// Valuations of a day-sorted list whose day lies in [from, to].
std::span<const DailyValuation> daysBetween(const std::vector<DailyValuation>& all, KernelDate from, KernelDate to) {
  auto lo = std::lower_bound(all.begin(), all.end(), from,
                             [](const DailyValuation& v, KernelDate d) { return v.date < d; });
  auto hi = std::upper_bound(lo, all.end(), to, [](KernelDate d, const DailyValuation& v) { return d < v.date; });
  return {all.data() + (lo - all.begin()), static_cast<std::size_t>(hi - lo)};
}

}  // namespace

// ------------------------------------------------------------------ risk

std::optional<double> volatility(const std::vector<TwrSample>& samples) {
  if (samples.size() <= 1) return std::nullopt;
  std::vector<double> logs;
  logs.reserve(samples.size());
  long long totalDays = 0;
  for (const TwrSample& s : samples) {
    const double x = 1 + s.periodReturn;
    if (!(x > 0)) continue;
    const double l = std::log(x);
    if (!std::isfinite(l)) continue;
    logs.push_back(l);
    totalDays += s.days;
  }
  const std::size_t n = logs.size();
  if (n < 2) return std::nullopt;
  double mean = 0;
  for (double l : logs) mean += l;
  mean /= static_cast<double>(n);
  double variance = 0;
  for (double l : logs) variance += (l - mean) * (l - mean);
  variance /= static_cast<double>(n - 1);
  if (variance < 0 || totalDays <= 0) return std::nullopt;
  const double v = std::sqrt(variance) * std::sqrt(static_cast<double>(n) * 365.25 / static_cast<double>(totalDays));
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

Risk risk(const std::vector<TwrSample>& samples, KernelDate startDay) {
  std::vector<TwrSample> kept;
  kept.reserve(samples.size());
  for (const TwrSample& s : samples) {
    if (!s.excluded) kept.push_back(s);
  }
  Risk r;
  r.volatility = volatility(kept);
  if (kept.empty()) return r;

  double wealth = 1;
  double peak = 1;
  double deepest = 0;
  KernelDate peakDay = startDay;
  KernelDate candidatePeakDay = startDay;
  KernelDate troughDay = kept.front().day;
  std::optional<KernelDate> recoveryDay;
  bool fallen = false;
  for (const TwrSample& s : kept) {
    wealth *= 1 + s.periodReturn;
    if (!std::isfinite(wealth)) {
      Risk onlyVolatility;
      onlyVolatility.volatility = r.volatility;
      return onlyVolatility;
    }
    if (wealth >= peak) {
      candidatePeakDay = s.day;
      if (fallen && !recoveryDay) recoveryDay = s.day;
      peak = wealth;
    }
    if (peak > 0) {
      const double drawdown = (wealth - peak) / peak;
      if (drawdown < deepest) {
        fallen = true;
        recoveryDay.reset();
        troughDay = s.day;
        peakDay = candidatePeakDay;
        deepest = drawdown;
      }
    }
  }
  r.maxDrawdown = deepest;
  r.drawdownPeak = peakDay;
  r.drawdownTrough = troughDay;
  r.drawdownRecovery = recoveryDay;
  r.drawdownDays = (recoveryDay ? *recoveryDay : troughDay) - peakDay;
  return r;
}

// ----------------------------------------------------------- attribution

Decimal convertBase(const CanonicalFacts& facts, const ResolvedSurfaces& surfaces, const Decimal& amount,
                    std::string_view currency, KernelDate day) {
  if (amount.isZero() || currency == facts.policy.baseCurrency) return amount;
  std::optional<Decimal> converted = surfaces.fx.convert(amount, currency, facts.policy.baseCurrency, day);
  return converted ? *converted : Decimal();
}

Attribution attribution(const AttributionInputs& in) {
  using F = Attribution::Field;
  const CanonicalFacts& facts = *in.facts;
  const ResolvedSurfaces& surfaces = in.surfaces ? *in.surfaces : noSurfaces();
  const std::vector<EconomicEvent>& events = in.events ? *in.events : noEvents();
  const std::vector<LotDisposal>& disposals = in.disposals ? *in.disposals : noDisposals();
  const Range range = in.range;
  if (range.empty()) return Attribution::zeros();

  const KernelDate S = range.front().date;
  const KernelDate E = range.back().date;
  auto inside = [&](KernelDate d) { return (in.fromInception ? S <= d : S < d) && d <= E; };
  std::unordered_set<std::string_view> accounts;
  if (in.accountSeries) {
    for (const AccountSeriesRef& a : *in.accountSeries) accounts.insert(a.accountId);
  }
  auto inSet = [&](std::string_view id) { return accounts.find(id) != accounts.end(); };

  // 1. Contributions and distributions.
  Decimal contributions;
  Decimal distributions;
  for (std::size_t i = 1; i < range.size(); ++i) {
    contributions += range[i].flow.inflowBase();
    distributions += range[i].flow.outflowBase();
  }
  if (in.fromInception) {
    const Decimal& opening = range.front().netContributionBase;
    if (opening.isNegative()) {
      distributions += opening.abs();
    } else {
      contributions += opening;
    }
  }

  // 2. Income, fees, taxes and trading costs of the events.
  Decimal income;
  Decimal fees;
  Decimal taxes;
  Decimal tradingCosts;
  for (const EconomicEvent& e : events) {
    if (e.isRejected || !inside(e.date) || !inSet(e.accountId)) continue;
    const Decimal f = e.attribution.feesOrZero();
    const Decimal t = e.attribution.taxesOrZero();
    income += convertBase(facts, surfaces, e.attribution.incomeOrZero(), e.currency, e.date);
    fees += convertBase(facts, surfaces, f, e.currency, e.date);
    taxes += convertBase(facts, surfaces, t, e.currency, e.date);
    const bool trade = e.action.kind == EventActionKind::buy || e.action.kind == EventActionKind::sell ||
                       (e.type == ActivityType::transferIn && e.action.assetId.has_value());
    if (trade) tradingCosts += convertBase(facts, surfaces, f + t, e.currency, e.date);
  }

  // 3. Realised profit and loss.
  Decimal realized;
  for (const LotDisposal& d : disposals) {
    if (inside(d.date) && inSet(d.accountId) && d.costBasisBaseKnown && d.proceedsBaseKnown) {
      realized += d.realizedBase;
    }
  }

  // 4. FX effect of transfers between currencies.
  Decimal transferFx;
  {
    std::unordered_map<std::string_view, std::vector<const EconomicEvent*>> pairs;
    std::vector<std::string_view> order;
    for (const EconomicEvent& e : events) {
      if (!e.transferPairId || e.isRejected) continue;
      auto [it, added] = pairs.try_emplace(*e.transferPairId);
      if (added) order.push_back(it->first);
      it->second.push_back(&e);
    }
    for (std::string_view id : order) {
      const auto& group = pairs[id];
      if (group.size() != 2) continue;
      const EconomicEvent* out = nullptr;
      const EconomicEvent* inLeg = nullptr;
      for (const EconomicEvent* e : group) {
        if (!out && e->type == ActivityType::transferOut) out = e;
        if (!inLeg && e->type == ActivityType::transferIn) inLeg = e;
      }
      if (!out || !inLeg) continue;
      if (!inSet(out->accountId) || !inSet(inLeg->accountId)) continue;
      if (!inside(out->date) || !inside(inLeg->date)) continue;
      if (out->currency == inLeg->currency) continue;
      if (out->flow.valueKind != FlowValueKind::cash || inLeg->flow.valueKind != FlowValueKind::cash) continue;
      const Decimal inAmount = inLeg->flow.amount ? *inLeg->flow.amount : Decimal();
      const Decimal outAmount = out->flow.amount ? *out->flow.amount : Decimal();
      transferFx += convertBase(facts, surfaces, inAmount, inLeg->currency, inLeg->date) -
                    convertBase(facts, surfaces, outAmount, out->currency, out->date);
    }
  }

  // 5. Unrealised change and FX effects per account.
  Decimal unrealized;
  Decimal positionFx;
  Decimal cashFx;
  if (in.accountSeries) {
    for (const AccountSeriesRef& a : *in.accountSeries) {
      if (!a.series) continue;
      const auto window = daysBetween(a.series->valuations, S, E);
      if (window.size() < 2) continue;
      const DailyValuation& closing = window.back();
      const DailyValuation* opening = nullptr;
      if (!in.fromInception) {
        for (const DailyValuation& v : window) {
          if (v.date > S) break;
          opening = &v;
        }
      }
      const Decimal rate = a.series->currency == facts.policy.baseCurrency ? Decimal(1) : closing.fxRateToBase;
      if (!rate.isPositive()) continue;
      auto local = [](const DailyValuation& v) { return v.investmentMarketValue - v.costBasis; };
      auto base = [](const DailyValuation& v) { return v.investmentMarketValueBase - v.costBasisBase; };
      const Decimal localChange = local(closing) - (opening ? local(*opening) : Decimal());
      const Decimal baseChange = base(closing) - (opening ? base(*opening) : Decimal());
      unrealized += localChange * rate;
      positionFx += baseChange - localChange * rate;
      const DailyValuation& firstOfWindow = window.front();
      cashFx += (closing.cashBalanceBase - firstOfWindow.cashBalanceBase) -
                (closing.cashBalance - firstOfWindow.cashBalance) * rate;
    }
  }

  // 6 to 8.
  const Decimal unrealizedChange = unrealized + tradingCosts;
  const Decimal fxEffect = positionFx + transferFx + cashFx;
  const Decimal lastValue = range.back().performanceValueBase();
  const Decimal valueChange = in.fromInception ? lastValue : lastValue - range.front().performanceValueBase();
  const Decimal residual = valueChange - (contributions - distributions + income + realized + unrealizedChange +
                                          fxEffect - fees - taxes);

  // 9. Stored form.
  Attribution out;
  out.set(F::contributions, roundStored(contributions));
  out.set(F::distributions, roundStored(distributions));
  out.set(F::income, roundStored(income));
  out.set(F::realizedPnl, roundStored(realized));
  out.set(F::unrealizedPnlChange, roundStored(unrealizedChange));
  out.set(F::fxEffect, roundStored(fxEffect));
  out.set(F::cashFxEffect, roundStored(cashFx));
  out.set(F::fees, roundStored(fees));
  out.set(F::taxes, roundStored(taxes));
  out.set(F::residual, roundStored(residual));
  return out;
}

Attribution addAttribution(const Attribution& a, const Attribution& b) {
  Attribution out;
  for (std::size_t i = 0; i < Attribution::kFieldCount; ++i) {
    const auto f = static_cast<Attribution::Field>(i);
    const std::optional<Decimal>& bv = b.value(f);
    out.set(f, a.get(f) + (bv ? *bv : Decimal()));
  }
  return out;
}

Decimal residualThreshold(const DailyValuation& first, const DailyValuation& last, bool fromInception) {
  const Decimal lastValue = last.performanceValueBase();
  const Decimal change = fromInception ? lastValue : lastValue - first.performanceValueBase();
  const Decimal& reference = change.abs() > lastValue.abs() ? change : lastValue;
  static const Decimal factor = Decimal::parse("0.002");
  const Decimal threshold = reference.abs() * factor;
  return threshold < Decimal(1) ? Decimal(1) : threshold;
}

// -------------------------------------------------------------- quality

std::string qualityMessage(DiagnosticCode code) {
  using C = DiagnosticCode;
  switch (code) {
    case C::twrUnknownFlow:
    case C::twrCoverageUnavailable:
    case C::twrNegativeValue:
    case C::twrNegativeDenominator:
    case C::twrOutOfRange:
    case C::twrNoChain:
    case C::irrInsufficientFlows:
    case C::irrNoSignChange:
    case C::irrNoConvergence:
    case C::irrUnknownFlow:
    case C::attributionIncomplete:
    case C::degradedFlowProvenance:
    case C::flowsNotInferred:
      return messages::measureNote(code);
    default:
      // The short forms; any other code gives its name.
      return messages::measureShortNote(code);
  }
}

std::pair<int, int> trackingComposition(const CanonicalFacts& facts, const AccountSeriesList& accounts) {
  int holdings = 0;
  int transactions = 0;
  for (const AccountSeriesRef& a : accounts) {
    const KernelAccount* account = facts.accounts.find(a.accountId);
    if (account && account->trackingMode == KernelTrackingMode::holdings) {
      ++holdings;
    } else {
      ++transactions;
    }
  }
  return {holdings, transactions};
}

}  // namespace cindral::kernel::measure
