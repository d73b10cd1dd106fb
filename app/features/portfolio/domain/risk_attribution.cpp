// Risk, attribution and the quality texts of a measurement.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/normalized_product.h"
#include "features/portfolio/domain/performance_measure.h"

namespace cindral::kernel::measure {

namespace {

// Valuations of a day-sorted list whose day lies in [from, to].
std::span<const DailyValuation> daysBetween(const std::vector<DailyValuation>& all, KernelDate from, KernelDate to) {
  // The list must already be in ascending day order, since both searches are binary; neither
  // checks it.
  auto lo = std::lower_bound(all.begin(), all.end(), from,
                             [](const DailyValuation& v, KernelDate d) { return v.date < d; });
  // Searching on from lo keeps hi at or after lo, so a `to` before `from` gives an empty span and
  // not a negative length.
  auto hi = std::upper_bound(lo, all.end(), to, [](KernelDate d, const DailyValuation& v) { return d < v.date; });
  // The span points into the list itself, so it holds only while the vector lives unchanged.
  return {all.data() + (lo - all.begin()), static_cast<std::size_t>(hi - lo)};
}

}  // namespace

// ------------------------------------------------------------------ risk

std::optional<double> volatility(const std::vector<TwrSample>& samples) {
  // The deviation of log returns divides by n - 1, so a single sample has none; the same test is
  // repeated below for the samples that survive the filter.
  if (samples.size() <= 1) return std::nullopt;
  std::vector<double> logs;
  logs.reserve(samples.size());
  long long totalDays = 0;
  for (const TwrSample& s : samples) {
    // A return of -1 or less has no logarithm. Written as !(x > 0), the test also drops NaN, and a
    // dropped sample's days are not counted either.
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
  // Samples that span no days cannot be scaled to a year; the division below needs a positive
  // total.
  if (variance < 0 || totalDays <= 0) return std::nullopt;
  // n * 365.25 / totalDays is the number of samples in a year, so weekends and gaps are allowed
  // for. With 10 samples over 14 days it is about 260.9, whose root is 16.15; a deviation of 0.01
  // per sample then gives about 0.16 a year.
  const double v = std::sqrt(variance) * std::sqrt(static_cast<double>(n) * 365.25 / static_cast<double>(totalDays));
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Follows the growth of 1 unit through the samples, which must come in day order, and records the
// deepest fall from a running peak. Excluded samples count neither here nor in the volatility.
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
  // Day of the running peak. It becomes peakDay only when a new deepest fall starts from it, so a
  // later high cannot detach the reported peak from its trough. For wealth 1.10, 0.99, 1.20, 1.14
  // the falls are 10 % and 5 %, and the peak stays at the day of 1.10.
  KernelDate candidatePeakDay = startDay;
  // Keeps this value when wealth never falls below a peak; the drawdown is then 0 and the peak is
  // the start day.
  KernelDate troughDay = kept.front().day;
  std::optional<KernelDate> recoveryDay;
  bool fallen = false;
  for (const TwrSample& s : kept) {
    wealth *= 1 + s.periodReturn;
    // Once wealth is infinite or NaN no later comparison means anything, so the drawdown fields
    // stay unset and just the volatility is returned.
    if (!std::isfinite(wealth)) {
      Risk onlyVolatility;
      onlyVolatility.volatility = r.volatility;
      return onlyVolatility;
    }
    // Equality counts: a return to exactly the old peak is a recovery, and the next fall is dated
    // from this later day.
    if (wealth >= peak) {
      candidatePeakDay = s.day;
      if (fallen && !recoveryDay) recoveryDay = s.day;
      peak = wealth;
    }
    if (peak > 0) {
      const double drawdown = (wealth - peak) / peak;
      // Strictly deeper, so of two equal falls the first is reported. A new low also clears the
      // recovery day, which has to come after the trough.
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
  // Runs from the peak to the recovery, or to the trough when the peak was not regained by the
  // last sample.
  r.drawdownDays = (recoveryDay ? *recoveryDay : troughDay) - peakDay;
  return r;
}

// ----------------------------------------------------------- attribution

Decimal convertBase(const CanonicalFacts& facts, const ResolvedSurfaces& surfaces, const Decimal& amount,
                    std::string_view currency, KernelDate day) {
  // Zero and base amounts need no rate. An amount without a rate becomes 0, so it drops out of the
  // caller's sum instead of stopping it.
  if (amount.isZero() || currency == facts.policy.baseCurrency) return amount;
  std::optional<Decimal> converted = surfaces.fx.convert(amount, currency, facts.policy.baseCurrency, day);
  return converted ? *converted : Decimal();
}

namespace {

// Conversions to base of one attribution, with each (currency, day) rate
// looked up once: rates of each currency by day offset in the window.
class BaseConverter {
 public:
  // Both ends of the window count, hence the + 1; `last` must not lie before `first`. The base
  // currency and the FX surface are held by reference and must outlive the converter.
  BaseConverter(const CanonicalFacts& facts, const ResolvedSurfaces& surfaces, KernelDate first, KernelDate last)
      : base_(facts.policy.baseCurrency), fx_(surfaces.fx), first_(first), span_(last - first + 1) {}

  bool isBase(std::string_view currency) const { return currency == base_; }

  // The rate from the currency to base on the day (a day inside the window).
  const std::optional<Decimal>& rate(std::string_view currency, KernelDate day) {
    // Tries the currency of the previous call first, so a run of events in one currency skips the
    // search.
    std::size_t c = last_;
    if (c >= currencies_.size() || currencies_[c].code != currency) {
      c = 0;
      while (c < currencies_.size() && currencies_[c].code != currency) ++c;
    }
    // Also right for a new currency: c is then the size of the list, the position the push_back
    // below fills.
    last_ = c;
    if (c == currencies_.size()) {
      currencies_.push_back(Rates{std::string(currency), std::vector<char>(span_, 0),
                                  std::vector<std::optional<Decimal>>(span_)});
    }
    Rates& r = currencies_[c];
    // A day before the window gives a negative difference, which wraps to a huge unsigned value,
    // so the one test below catches both sides.
    const auto i = static_cast<std::size_t>(day - first_);
    if (i >= r.known.size()) {  // outside the window: not kept
      // The next lookup outside the window overwrites this value, so a caller must not keep the
      // reference across calls.
      scratch_ = fx_.rate(currency, base_, day);
      return scratch_;
    }
    // The flag is kept apart from the rate so that a missing rate is remembered too and not looked
    // up again.
    if (!r.known[i]) {
      r.rates[i] = fx_.rate(currency, base_, day);
      r.known[i] = 1;
    }
    return r.rates[i];
  }

  Decimal operator()(const Decimal& amount, std::string_view currency, KernelDate day) {
    if (amount.isZero() || isBase(currency)) return amount;
    const std::optional<Decimal>& r = rate(currency, day);
    // A missing rate counts the amount as 0, as convertBase does.
    return r ? normalizedProduct(amount, *r) : Decimal();
  }

 private:
  struct Rates {
    std::string code;
    std::vector<char> known;
    std::vector<std::optional<Decimal>> rates;
  };
  const std::string& base_;
  const FxSurface& fx_;
  KernelDate first_;
  std::size_t span_;
  std::vector<Rates> currencies_;
  std::size_t last_ = 0;
  std::optional<Decimal> scratch_;
};

// The accounts of an attribution, answered by the facts' account positions
// the ledger's events carry, with the ids as fallback.
class AccountSet {
 public:
  AccountSet(const CanonicalFacts& facts, const AccountSeriesList* accounts) {
    byIndex_.assign(facts.accounts.size(), 0);
    // Without a list the set is empty and contains no account, so no event or disposal is counted.
    if (!accounts) return;
    for (const AccountSeriesRef& a : *accounts) {
      // The set keeps views, so the text of the ids must outlive it.
      ids_.insert(a.accountId);
      if (auto i = facts.accounts.indexOf(a.accountId)) byIndex_[*i] = 1;
    }
  }
  bool contains(std::string_view id) const { return ids_.find(id) != ids_.end(); }
  // The ledger was compiled from these facts, so its events' account
  // positions index them.
  bool contains(const EconomicEvent& e) const {
    if (e.accountIndex >= 0 && static_cast<std::size_t>(e.accountIndex) < byIndex_.size()) {
      return byIndex_[static_cast<std::size_t>(e.accountIndex)] != 0;
    }
    return contains(e.accountId);
  }

 private:
  std::vector<char> byIndex_;
  std::unordered_set<std::string_view> ids_;
};

bool isZeroOrAbsent(const std::optional<Decimal>& d) { return !d || d->isZero(); }

}  // namespace

// Splits the change in value over the range into components in base currency. Each is summed
// unrounded, the residual takes whatever they leave unexplained, and rounding comes last.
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
  // Unless the range starts at inception, its first day serves just as the opening value, so
  // events of that day stay out.
  auto inside = [&](KernelDate d) { return (in.fromInception ? S <= d : S < d) && d <= E; };
  const AccountSet accounts(facts, in.accountSeries);
  BaseConverter toBase(facts, surfaces, S, E);

  // 1. Contributions and distributions.
  Decimal contributions;
  Decimal distributions;
  // Starts at 1 for the same reason; from inception the first day's share comes from its net
  // contribution below.
  for (std::size_t i = 1; i < range.size(); ++i) {
    contributions += range[i].flow.inflowBase();
    distributions += range[i].flow.outflowBase();
  }
  if (in.fromInception) {
    const Decimal& opening = range.front().netContributionBase;
    // A negative opening is a net withdrawal: -50 adds 50 to the distributions, which lowers
    // contributions less distributions by the same 50.
    if (opening.isNegative()) {
      distributions += opening.abs();
    } else {
      contributions += opening;
    }
  }

  // 2. Income, fees, taxes and trading costs of the events; 4 (below)
  // groups the legs of transfer pairs on the way.
  Decimal income;
  Decimal fees;
  Decimal taxes;
  Decimal tradingCosts;
  struct PairLegs {
    const EconomicEvent* legs[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    void add(const EconomicEvent* e) {
      // Legs past the third are counted but not stored; the count alone tells pairEffect that the
      // group is no plain pair.
      if (count < 3) legs[count] = e;
      ++count;
    }
  };
  std::vector<PairLegs> pairsByIndex;
  std::unordered_map<std::string_view, PairLegs> pairsById;  // legs without a pair position
  std::vector<std::string_view> pairOrder;
  for (const EconomicEvent& e : events) {
    if (e.isRejected) continue;
    // Legs are collected before the tests below, because a transfer without income, fees or taxes
    // would be skipped there. pairEffect tests day and account itself.
    if (e.transferPairId) {
      if (e.pairIndex >= 0) {
        const auto i = static_cast<std::size_t>(e.pairIndex);
        if (i >= pairsByIndex.size()) pairsByIndex.resize(i + 1);
        pairsByIndex[i].add(&e);
      } else {
        auto [it, added] = pairsById.try_emplace(*e.transferPairId);
        // Keeps the order of first appearance, as the hash map's own order is unspecified.
        if (added) pairOrder.push_back(it->first);
        it->second.add(&e);
      }
    }
    const Attributed& at = e.attribution;
    if (isZeroOrAbsent(at.income) && isZeroOrAbsent(at.fees) && isZeroOrAbsent(at.taxes)) continue;
    if (!inside(e.date) || !accounts.contains(e)) continue;
    const Decimal f = at.feesOrZero();
    const Decimal t = at.taxesOrZero();
    // An asset transferred in counts as a trade, so its fees and taxes join the trading costs.
    const bool trade = e.action.kind == EventActionKind::buy || e.action.kind == EventActionKind::sell ||
                       (e.type == ActivityType::transferIn && e.action.assetId.has_value());
    if (toBase.isBase(e.currency)) {
      income += at.incomeOrZero();
      fees += f;
      taxes += t;
      if (trade) tradingCosts += f + t;
      continue;
    }
    // Without a rate every figure of the event counts 0.
    const std::optional<Decimal>& rate = toBase.rate(e.currency, e.date);
    if (!rate) continue;
    auto convert = [&](const Decimal& x) { return x.isZero() ? x : normalizedProduct(x, *rate); };
    income += convert(at.incomeOrZero());
    const Decimal fb = convert(f);
    const Decimal tb = convert(t);
    fees += fb;
    taxes += tb;
    // Fees and taxes convert together; with one of them 0 that is the other.
    if (trade) tradingCosts += t.isZero() ? fb : f.isZero() ? tb : convert(f + t);
  }

  // 3. Realised profit and loss.
  Decimal realized;
  for (const LotDisposal& d : disposals) {
    // A disposal with an unknown base cost or base proceeds is left out whole, not counted with
    // one side as 0.
    if (inside(d.date) && d.costBasisBaseKnown && d.proceedsBaseKnown && accounts.contains(d.accountId)) {
      realized += d.realizedBase;
    }
  }

  // 4. FX effect of transfers between currencies.
  Decimal transferFx;
  // Base value that arrived less base value that left, each at the rate of its own day. With EUR
  // as base, 100 USD sent at 0.90 is 90; if 91 EUR arrive, the effect is +1.
  auto pairEffect = [&](const PairLegs& p) {
    if (p.count != 2) return;
    const EconomicEvent* out = nullptr;
    const EconomicEvent* inLeg = nullptr;
    for (int i = 0; i < 2; ++i) {
      const EconomicEvent* e = p.legs[i];
      if (!out && e->type == ActivityType::transferOut) out = e;
      if (!inLeg && e->type == ActivityType::transferIn) inLeg = e;
    }
    // Two legs of the same direction leave one pointer null and are no transfer between accounts.
    if (!out || !inLeg) return;
    // Both legs must belong to the attribution and fall in its range; with one leg outside, the
    // whole amount would pass for an FX effect.
    if (!accounts.contains(*out) || !accounts.contains(*inLeg)) return;
    if (!inside(out->date) || !inside(inLeg->date)) return;
    if (out->currency == inLeg->currency) return;
    if (out->flow.valueKind != FlowValueKind::cash || inLeg->flow.valueKind != FlowValueKind::cash) return;
    const Decimal inAmount = inLeg->flow.amount ? *inLeg->flow.amount : Decimal();
    const Decimal outAmount = out->flow.amount ? *out->flow.amount : Decimal();
    transferFx += toBase(inAmount, inLeg->currency, inLeg->date) - toBase(outAmount, out->currency, out->date);
  };
  for (const PairLegs& p : pairsByIndex) pairEffect(p);
  for (std::string_view id : pairOrder) pairEffect(pairsById[id]);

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
      // The account's valuation on day S. It stays null from inception, or when the account has
      // none that day, and the change is then measured from 0.
      const DailyValuation* opening = nullptr;
      if (!in.fromInception) {
        for (const DailyValuation& v : window) {
          if (v.date > S) break;
          opening = &v;
        }
      }
      const Decimal rate = a.series->currency == facts.policy.baseCurrency ? Decimal(1) : closing.fxRateToBase;
      // Without a usable closing rate the account is left out of all three sums.
      if (!rate.isPositive()) continue;
      auto local = [](const DailyValuation& v) { return v.investmentMarketValue - v.costBasis; };
      auto base = [](const DailyValuation& v) { return v.investmentMarketValueBase - v.costBasisBase; };
      const Decimal localChange = local(closing) - (opening ? local(*opening) : Decimal());
      const Decimal baseChange = base(closing) - (opening ? base(*opening) : Decimal());
      // The local gain at the closing rate is the price part; the rest of the base change is FX.
      // If the gain grows by 50 locally and by 60 in base at a closing rate of 1.1, then 55 is
      // unrealised and 5 is FX.
      unrealized += localChange * rate;
      positionFx += baseChange - localChange * rate;
      const DailyValuation& firstOfWindow = window.front();
      // The same split for cash, measured from the first valuation in the window even from
      // inception. A balance steady at 1000 while the rate moves from 1.00 to 1.10 gives (1100 -
      // 1000) - 0 = 100.
      cashFx += (closing.cashBalanceBase - firstOfWindow.cashBalanceBase) -
                (closing.cashBalance - firstOfWindow.cashBalance) * rate;
    }
  }

  // 6 to 8.
  const Decimal unrealizedChange = unrealized + tradingCosts;
  const Decimal fxEffect = positionFx + transferFx + cashFx;
  const Decimal lastValue = range.back().performanceValueBase();
  const Decimal valueChange = in.fromInception ? lastValue : lastValue - range.front().performanceValueBase();
  // Taken from the unrounded sums, so it holds no rounding error of the stored fields.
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
  // Already part of fxEffect; adding both would count cash twice.
  out.set(F::cashFxEffect, roundStored(cashFx));
  out.set(F::fees, roundStored(fees));
  out.set(F::taxes, roundStored(taxes));
  out.set(F::residual, roundStored(residual));
  return out;
}

Attribution addAttribution(const Attribution& a, const Attribution& b) {
  Attribution out;
  // Relies on the field values running from 0 to kFieldCount - 1 without gaps. A field absent in b
  // counts as 0.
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
  // The larger magnitude sets the scale, so a big withdrawal does not shrink the tolerance. A fall
  // from 40000 to 10000 uses the change of 30000 and gives 60; a reference of 300 gives 0.6, which
  // is raised to 1.
  const Decimal& reference = change.abs() > lastValue.abs() ? change : lastValue;
  static const Decimal factor = Decimal::parse("0.002");
  const Decimal threshold = reference.abs() * factor;
  return threshold < Decimal(1) ? Decimal(1) : threshold;
}

// -------------------------------------------------------------- quality

std::string qualityMessage(DiagnosticCode code) {
  using C = DiagnosticCode;
  // A code whose full note should appear has to be listed here; otherwise it falls to the short
  // form.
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
    // An account the facts do not know counts as transactions, so the two numbers add up to the
    // length of the list.
    if (account && account->trackingMode == KernelTrackingMode::holdings) {
      ++holdings;
    } else {
      ++transactions;
    }
  }
  return {holdings, transactions};
}

}  // namespace cindral::kernel::measure
