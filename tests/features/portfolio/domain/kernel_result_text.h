/*
 * Turns a finished kernel run into plain text, one tagged record per line, so that two runs can be
 * compared as strings. `resultText` walks the result from facts and ledger through states,
 * snapshots and disposals to the valuation series; `measuresText` calls the measure and report
 * functions on the same result and prints what they return; `flatText` writes a short form. They
 * share `Text`, which fixes in one place how a decimal, date, double or absent value looks.
 * Nothing is sorted here: records come out in the order the containers give them, so a change in
 * that order changes the text.
 */
#pragma once
// The kernel's result written as text, line by line: what the golden run and
// the hand-checked ledger cases compare.

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/income_pnl.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/performance_measure.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::kernel::result_text {

// An append-only buffer. The overloads hand back the same object, so calls chain, and the richer
// types end in the `string_view` or `char` overload. A new value type needs its own overload here,
// or an implicit conversion may pick one that prints something else.
class Text {
 public:
  Text& operator<<(std::string_view s) {
    out_.append(s);
    return *this;
  }
  Text& operator<<(const std::string& s) { return *this << std::string_view(s); }
  // Needed beside the `string_view` overload: a pointer turns into `bool` by a built-in
  // conversion, which wins over building a `string_view`, so without this a literal such as "cash"
  // would print as "true".
  Text& operator<<(const char* s) { return *this << std::string_view(s); }
  Text& operator<<(const SharedString& s) { return *this << s.view(); }
  // Without this overload a separator such as ' ' would be promoted to `int` and print as the
  // number 32.
  Text& operator<<(char c) {
    out_.push_back(c);
    return *this;
  }
  Text& operator<<(const Decimal& d) { return *this << d.toString(); }
  Text& operator<<(KernelDate d) { return *this << d.dayKey(); }
  // Writes the instant, the offset and a UTC flag, so two times at the same instant still differ
  // when their offset or kind differs. Instant 0 at offset 0 gives "0/0/u" for UTC and "0/0/l"
  // otherwise.
  Text& operator<<(const KernelTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRId64 "/%d/%c", t.instantMicros(), t.offsetSeconds(), t.isUtc() ? 'u' : 'l');
    return *this << buf;
  }
  Text& operator<<(bool b) { return *this << (b ? "true" : "false"); }
  // Each integer width in use has an exact overload, because a type without one would be ambiguous
  // among the others. Sizes are therefore cast to `unsigned long` by the callers, whatever type
  // `size_t` is on the platform.
  Text& operator<<(int v) { return *this << std::to_string(v); }
  Text& operator<<(long v) { return *this << std::to_string(v); }
  Text& operator<<(long long v) { return *this << std::to_string(v); }
  Text& operator<<(unsigned long v) { return *this << std::to_string(v); }
  // Seventeen significant digits are enough to tell any two different doubles apart, so the
  // smallest drift in a return shows up in the text. The price is that 0.1 prints as
  // 0.10000000000000001.
  Text& operator<<(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return *this << buf;
  }
  // An absent value prints as '-', which keeps it apart from a zero or an empty string. A present
  // value goes back through the overload for its own type.
  template <class T>
  Text& operator<<(const std::optional<T>& v) {
    if (!v) return *this << '-';
    return *this << *v;
  }
  Text& operator<<(const OptionalDecimal& v) {
    if (!v) return *this << '-';
    return *this << *v;
  }
  Text& operator<<(const OptionalSharedString& v) {
    if (!v) return *this << '-';
    return *this << *v;
  }
  // `dump()` without an indent stays on one line and escapes line breaks inside strings, so a
  // record never spills over. `ordered_json` keeps the keys in insertion order, which makes that
  // order part of what is compared.
  Text& json(const nlohmann::ordered_json& j) { return *this << j.dump(); }

  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

template <class E>
inline std::string_view name(E e) {
  return enumName(e);
}
// Chosen over the general template for optional enums because it is the more specialised match;
// absent gives the same '-' as in `Text`.
template <class E>
inline std::string_view name(const std::optional<E>& e) {
  return e ? enumName(*e) : std::string_view("-");
}

// The message comes last, behind a bar, so free text can't be mistaken for one of the fields
// before it. No prefix is written here: a caller that wants one writes it to the same `Text`
// first.
inline void dumpDiagnostic(Text& t, const KernelDiagnostic& d) {
  t << name(d.code) << ' ' << name(d.severity) << " act=" << d.activityId << " acc=" << d.accountId
    << " asset=" << d.assetId << " date=" << d.date << " | " << d.message << '\n';
}

inline void dumpFacts(Text& t, const CanonicalFacts& f) {
  t << "# facts\n";
  t << "policy " << f.policy.baseCurrency << ' ' << f.policy.asOf << ' ' << f.policy.timezone << '\n';
  for (const auto& [id, a] : f.accounts) t << "account " << id << ' ' << a.currency << '\n';
  for (const auto& [id, a] : f.assets) t << "asset " << id << ' ' << a.quoteCurrency << '\n';
  // Neighbouring amounts carry short tags such as "q=" and "p=", so when one of them is '-' or
  // changes, a reader can still tell which field it was.
  for (const CanonicalActivity& a : f.activities) {
    t << "activity " << a.sequence << ' ' << a.id << ' ' << a.accountId << ' ' << a.assetId << ' ' << name(a.type)
      << ' ' << name(a.subtype) << ' ' << a.date << ' ' << a.timestamp << ' ' << a.createdAt << ' ' << a.updatedAt
      << " q=" << a.quantity << " p=" << a.unitPrice << " amt=" << a.amount << " fee=" << a.fee << " tax=" << a.tax
      << " split=" << a.splitRatio << ' ' << a.currency << " fx=" << a.fxRate << " group=" << a.sourceGroupId
      << " ext=" << a.externalTransfer << " sec=" << a.isSecurityTransfer << " src=" << a.sourceSystem
      << " mod=" << a.isUserModified << '\n';
  }
  for (const QuoteRef q : f.quotes) {
    t << "quote " << q.assetId().str() << ' ' << q.day() << ' ' << q.close() << ' ' << q.currency().str() << ' '
      << q.source().str() << ' ' << name(q.priority()) << ' ' << q.createdAt() << '\n';
  }
  for (const FxObservation& x : f.fxRates) {
    t << "fx " << x.from << ' ' << x.to << ' ' << x.day << ' ' << x.rate << ' ' << x.source << '\n';
  }
  // `t << "diag "` runs before the call and returns the same `Text`, so the prefix lands in front
  // of the diagnostic on one line.
  for (const KernelDiagnostic& d : f.diagnostics) dumpDiagnostic(t << "diag ", d);
}

// Pairs come before events, so the pair id at the end of an event line can be looked up further up
// in the text.
inline void dumpLedger(Text& t, const CompiledLedger& l) {
  t << "# ledger\n";
  for (const TransferPair& p : l.transferPairs) {
    t << "pair " << p.id << ' ' << p.outActivityId << ' ' << p.inActivityId << ' ' << p.outAccountId << ' '
      << p.inAccountId << ' ' << p.isSameAccountExchange << ' ' << p.isConversion << ' ' << p.isExternal << '\n';
  }
  for (const EconomicEvent& e : l.events) {
    t << "event " << e.id() << ' ' << e.activityId << ' ' << name(e.type) << ' ' << name(e.subtype) << ' ' << e.accountId
      << ' ' << e.date << ' ' << e.timestamp << ' ' << e.sequence << ' ' << e.currency;
    // A missing cash part is written as "cash=-", which differs from a cash part whose amount is
    // zero, since that one still prints its four values.
    if (e.cash) {
      t << " cash=" << e.cash->amount << '/' << e.cash->gross << '/' << name(e.cash->booking) << '/' << e.cash->fxRate;
    } else {
      t << " cash=-";
    }
    t << " charges=" << e.charges.fee << '/' << e.charges.tax;
    t << " action=" << name(e.action.kind) << '/' << e.action.assetId << '/' << e.action.quantity << '/'
      << e.action.unitPrice << '/' << e.action.ratio << '/' << e.action.groupId;
    t << " contribution=" << name(e.contribution.kind) << '/' << e.contribution.amount << '/'
      << e.contribution.quantity << '/' << e.contribution.assetId << '/' << e.contribution.bookBasis;
    t << " flow=" << name(e.flow.boundary) << '/' << name(e.flow.valueKind) << '/' << e.flow.amount << '/'
      << e.flow.quantity << '/' << e.flow.assetId << '/' << e.flow.bookBasis << '/' << e.flow.counterpartAccountId
      << '/' << e.flow.pairId;
    t << " attributed=" << e.attribution.income << '/' << e.attribution.fees << '/' << e.attribution.taxes;
    // The raw index numbers are printed beside the ids written earlier in the line, so a change in
    // numbering shows even when all the ids still agree.
    t << " pairId=" << e.transferPairId << " rejected=" << e.isRejected << " idx=" << e.accountIndex << '/'
      << e.assetIndex << '/' << e.pairIndex << '\n';
  }
  for (const KernelDiagnostic& d : l.diagnostics) dumpDiagnostic(t << "diag ", d);
}

// Probes the lookups instead of listing their contents: the splits are written out, then exchange
// rates and prices are asked for on a fixed grid of dates. A change in how a lookup falls back to
// an earlier day can thus show even if the stored observations are the same.
inline void dumpSurfaces(Text& t, const CanonicalFacts& f, const ResolvedSurfaces& s) {
  t << "# surfaces\n";
  for (const SplitEvent& e : s.recordedSplits) t << "recorded " << e.assetId << ' ' << e.date << ' ' << e.ratio << '\n';
  for (const SplitEvent& e : s.adjustedSplits) t << "adjusted " << e.assetId << ' ' << e.date << ' ' << e.ratio << '\n';
  const char* codes[] = {"USD", "EUR", "GBP", "GBp", "JPY", "CNY", "HKD", "CHF"};
  // Steps of 11 days from 25 June 2023 give 6 July, 17 July and so on. The as-of day is sampled
  // only if a step falls on it, and an as-of day before the start gives no rate or price lines.
  for (KernelDate d = KernelDate::fromCivil(2023, 6, 25); d <= f.policy.asOf; d = d.plusDays(11)) {
    for (const char* a : codes) {
      for (const char* b : codes) {
        // One side is wrapped in a `string_view` because comparing two `const char*` would compare
        // addresses. The comparison is case-sensitive, so GBP against GBp is kept. Eight codes
        // give 56 ordered pairs for each date, and both directions of a pair are asked for.
        if (std::string_view(a) == b) continue;
        const auto r = s.fx.rateWithAge(a, b, d);
        t << "rate " << a << ' ' << b << ' ' << d << ' ';
        if (r) {
          // The age is part of the line, so an equal rate found with a different age still counts
          // as a difference.
          t << r->rate << '@' << r->age << '\n';
        } else {
          t << "-\n";
        }
      }
    }
    for (const auto& [id, asset] : f.assets) {
      t << "price " << id << ' ' << d << ' ' << s.splitPriceFactor(id, d) << ' ';
      const QuoteRef q = s.quotes.latestOnOrBefore(id, d);
      const QuoteRef p = s.quotes.previousBefore(id, d);
      // Both quotes carry their own day after the '@', which shows how far back the lookup went.
      // The first may fall on `d` itself, the second must be earlier. The fallback is built as a
      // `std::string` so that both branches of the conditional have one type.
      t << (q ? q.close().toString() + "@" + q.day().dayKey() : std::string("-")) << ' '
        << (p ? p.close().toString() + "@" + p.day().dayKey() : std::string("-")) << '\n';
    }
  }
}

// Writes no line break, because `snapshotText` places the totals in the middle of its line.
inline void dumpTotals(Text& t, const AccountTotals& x) {
  t << x.netContribution << ' ' << x.netContributionBase << ' ' << x.realized << ' ' << x.realizedBase << ' '
    << x.income << ' ' << x.incomeBase << ' ' << x.fees << ' ' << x.taxes;
}

// Leaves out the account and the date on purpose of use: `resultText` compares this text with that
// of the day before, and a date in it would make every day look different. It also ends without a
// line break, which the caller adds.
inline std::string snapshotText(const DailyAccountSnapshot& s) {
  Text t;
  t << "cash";
  for (const auto& [k, v] : s.cash()) t << ' ' << k << '=' << v;
  t << " liabilities";
  for (const auto& [k, v] : s.liabilities()) t << ' ' << k << '=' << v;
  t << " totals ";
  dumpTotals(t, s.totals());
  t << " positions " << static_cast<unsigned long>(s.positions().size());
  for (const PositionSnapshot& p : s.positions()) {
    t << " [" << p.assetId << ' ' << p.currency << ' ' << p.quantity << ' ' << p.costBasis << ' ' << p.bookCostAccount
      << ' ' << p.bookCostBase << ' ' << p.bookCostKnown << ']';
  }
  return t.str();
}

// Shared by `resultText` and `flatText`, so one disposal gives the same line in both and the two
// texts can be held against each other.
inline void dumpDisposal(Text& t, const LotDisposal& d) {
  t << "disposal " << d.id << ' ' << d.accountId << ' ' << d.assetId << ' ' << d.disposalActivityId << ' ' << d.date
    << ' ' << d.quantity << ' ' << d.costBasis << ' ' << d.costBasisBase << ' ' << d.proceeds << ' ' << d.proceedsBase
    << ' ' << d.realized << ' ' << d.realizedBase << ' ' << d.realizedAccount << ' ' << d.currency << ' '
    << d.baseCurrency << ' ' << d.costBasisBaseKnown << ' ' << d.proceedsBaseKnown << '\n';
}

// Seven figures from cash balance to net contribution come first, then the same seven in base
// currency in the same order. A base figure therefore stands seven places after its counterpart; a
// new field should be added to both groups to keep that.
inline void dumpValuation(Text& t, const DailyValuation& v) {
  t << "v " << v.scope << ' ' << v.date << ' ' << v.currency << ' ' << v.fxRateToBase << ' ' << v.cashBalance << ' '
    << v.liabilityBalance << ' ' << v.investmentMarketValue << ' ' << v.totalValue << ' ' << v.costBasis << ' '
    << v.bookBasis << ' ' << v.netContribution << ' ' << v.cashBalanceBase << ' ' << v.liabilityBalanceBase << ' '
    << v.investmentMarketValueBase << ' ' << v.totalValueBase << ' ' << v.costBasisBase << ' ' << v.bookBasisBase
    << ' ' << v.netContributionBase << ' ' << v.performanceEligibleValueBase << ' ' << name(v.valueStatus) << ' '
    << name(v.basisStatus) << " flow=" << v.flow.inflow << '/' << v.flow.outflow << '/' << name(v.flow.source) << '\n';
}

// The header line is written even for an empty series, so a series that lost its valuations still
// leaves a trace. The diagnostics are only counted here.
inline void dumpSeries(Text& t, const ValuationSeries& s) {
  t << "series " << s.scope << ' ' << s.currency << ' ' << static_cast<unsigned long>(s.valuations.size()) << ' '
    << static_cast<unsigned long>(s.diagnostics->size()) << '\n';
  for (const DailyValuation& v : s.valuations) dumpValuation(t, v);
}

// Everything the run itself produces (the measures aside).
inline std::string resultText(const KernelResult& r) {
  Text t;
  dumpFacts(t, r.facts());
  dumpLedger(t, r.ledger());
  dumpSurfaces(t, r.facts(), r.surfaces());
  t << "# states\n";
  for (const auto& [id, state] : r.accountStates()) {
    // Each state is written twice, in the full form and in the default form of `toJson`. If only
    // the "stored" line differs between two runs, the change lies in the default form and not in
    // the state.
    t << "state " << id << ' ';
    t.json(state.toJson(StateJsonForm::full)) << '\n';
    t << "stored " << id << ' ';
    t.json(state.toJson()) << '\n';
  }
  t << "# keyframes\n";
  for (const auto& [id, frames] : r.keyframes()) {
    for (const auto& [d, frame] : frames) {
      // The frames are keyed by epoch day number; it is turned back into a date to match the rest
      // of the text.
      t << "keyframe " << id << ' ' << KernelDate::fromEpochDay(d) << ' ';
      t.json(frame.state().toJson(StateJsonForm::full)) << '\n';
    }
  }
  t << "# snapshots\n";
  for (const auto& [id, list] : r.accountSnapshots()) {
    // Starts empty for each account, so the first snapshot of an account is written in full:
    // `snapshotText` never returns an empty string.
    std::string previous;
    for (const DailyAccountSnapshot& s : list) {
      std::string text = snapshotText(s);
      t << "snap " << id << ' ' << s.date() << ' ';
      // Repeated days shrink to "same". If days 1 to 3 hold equal content and day 4 changes, the
      // lines read full, same, same, full.
      if (text == previous) {
        t << "same\n";
      } else {
        t << text << '\n';
      }
      // The longer JSON form is written just for the first day of a month and the last snapshot of
      // the account. The address test finds the last element only because `s` is a reference into
      // `list`; a copy would have an address of its own.
      if (s.date().dayOfMonth() == 1 || &s == &list.back()) {
        t << "json ";
        t.json(s.toJson()) << '\n';
      }
      // Must stay the last step that touches `text`, since the move leaves its content
      // unspecified.
      previous = std::move(text);
    }
  }
  t << "# disposals\n";
  for (const LotDisposal& d : r.disposals()) {
    dumpDisposal(t, d);
    t.json(d.toJson()) << '\n';
  }
  t << "# issues\n";
  for (const ActivityIssue& i : r.issues()) t.json(i.toJson()) << '\n';
  t << "# diagnostics " << static_cast<unsigned long>(r.diagnosticCount()) << '\n';
  for (const KernelDiagnostic& d : r.diagnostics()) dumpDiagnostic(t, d);
  t << "# series\n";
  for (const auto& [id, s] : r.accountSeries()) dumpSeries(t, s);
  dumpSeries(t, r.portfolioSeries());
  return t.str();
}

// The first line starts at the margin with the label and all later lines start with a space, so
// everything up to the next unindented line belongs to this label.
inline void dumpPerformance(Text& t, const std::string& label, const PerformanceResult& p) {
  t << "performance " << label << ' ' << p.currency << ' ' << p.start << ' ' << p.end << " holdings=" << p.holdingsBasis
    << '\n';
  const Returns& x = p.returns;
  t << " returns " << x.twr << ' ' << x.annualizedTwr << ' ' << x.irrPeriodReturn << ' ' << x.irr << ' '
    << x.valueReturn << ' ' << x.annualizedValueReturn << ' ' << x.bookBasisReturn << '\n';
  t << " attribution";
  // Walks the fields by number, which relies on the enum running from 0 to `kFieldCount` - 1
  // without gaps. Unset fields print as '-', so a position always means the same field.
  for (std::size_t i = 0; i < Attribution::kFieldCount; ++i) {
    t << ' ' << p.attribution.value(static_cast<Attribution::Field>(i));
  }
  t << '\n';
  const Risk& k = p.risk;
  t << " risk " << k.volatility << ' ' << k.maxDrawdown << ' ' << k.drawdownPeak << ' ' << k.drawdownTrough << ' '
    << k.drawdownRecovery << ' ' << k.drawdownDays << '\n';
  t << " quality " << name(p.quality.status);
  // Warnings and reasons share one line and one code type; the "w:" and "r:" marks keep a code
  // that moves from one list to the other visible.
  for (DiagnosticCode c : p.quality.warnings) t << " w:" << name(c);
  for (DiagnosticCode c : p.quality.reasons) t << " r:" << name(c);
  t << '\n';
  for (const QualityNote& n : p.quality.notes) {
    t << " note " << name(n.code) << ' ' << name(n.severity) << ' ' << n.day << ' ' << n.message << '\n';
  }
  for (const PerformancePoint& pt : p.points) t << " point " << pt.day << ' ' << pt.value << '\n';
  // Without a summary no line is written at all, unlike the '-' used for single absent values.
  if (p.summary) {
    const Summary& s = *p.summary;
    t << " summary " << name(s.status) << ' ' << s.amount << ' ' << s.twr << ' ' << s.valueReturn << ' '
      << s.bookBasisReturn << '\n';
    for (const QualityNote& n : s.notes) t << " snote " << name(n.code) << ' ' << n.message << '\n';
  }
}

inline void dumpHolding(Text& t, const HoldingResult& h) {
  t << " holding " << h.accountId << ' ' << h.assetId << ' ' << h.symbol << ' ' << h.currency << ' ' << h.quantity << ' '
    << h.costBasis << ' ' << h.realizedGain << ' ' << h.income << ' ' << h.price << ' ' << h.marketValue << ' '
    << h.unrealizedGain << ' ' << h.unrealizedGainPct << ' ' << h.weight << ' ' << h.dayChange << ' '
    << h.dayChangePct << ' ' << h.previousPrice << '\n';
}

// The account ids, asset ids and dates in the calls below are literals, so the text goes with one
// particular set of inputs. Renaming an account there means changing it here too.
inline std::string measuresText(const KernelResult& r) {
  Text t;
  t << "# measures\n";
  dumpPerformance(t, "@scope full", performance(r, MeasureProfile::full, kPortfolioScope));
  dumpPerformance(t, "@scope summary",
                  performance(r, MeasureProfile::summary, kPortfolioScope,
                              std::vector<std::string>{"acc-usd", "acc-eur", "acc-cny"}));
  dumpPerformance(t, "@scope trio",
                  performance(r, MeasureProfile::full, kPortfolioScope,
                              std::vector<std::string>{"acc-gbp", "acc-usd", "acc-eur"}));
  // The later date is the first of the two arguments, here and in the symbol calls below.
  // `std::nullopt` fills the place of the account list used in the two calls above.
  dumpPerformance(t, "@scope range",
                  performance(r, MeasureProfile::full, kPortfolioScope, std::nullopt, KernelDate::fromCivil(2024, 3, 31),
                              KernelDate::fromCivil(2023, 10, 1)));
  for (const auto& [id, s] : r.accountSeries()) {
    dumpPerformance(t, id + " full", performance(r, MeasureProfile::full, id));
    dumpPerformance(t, id + " dashboard", performance(r, MeasureProfile::dashboard, id));
  }
  for (const char* asset : {"US1", "LN1", "ADJ", "OLD"}) {
    dumpPerformance(t, std::string("symbol ") + asset,
                    symbolPerformance(r, asset, r.facts().policy.asOf, KernelDate::fromCivil(2023, 8, 1)));
  }

  // Built once and handed on to `buildAllocation`, so the allocation lines rest on the same
  // summary that is printed here.
  const PortfolioSummary summary = buildPortfolioSummary(r);
  t << "summary " << summary.baseCurrency << ' ' << summary.asOf << ' ' << summary.marketValue << ' ' << summary.cash
    << ' ' << summary.costBasis << ' ' << summary.unrealizedGain << ' ' << summary.realizedGain << ' '
    << summary.income << ' ' << summary.fxConverted << ' ' << summary.fxMissing << ' ' << summary.totalGainPct()
    << '\n';
  for (const AccountPortfolioResult& a : summary.accounts) {
    t << "summary-account " << a.accountId << ' ' << a.name << ' ' << a.cash << ' ' << a.marketValue << ' '
      << a.unrealizedGain << ' ' << a.realizedGain << ' ' << a.income << '\n';
    for (const HoldingResult& h : a.holdings) dumpHolding(t, h);
  }
  // The holdings of the whole portfolio follow those listed under each account. Both use the same
  // line form, so only the position and the account field tell them apart.
  for (const HoldingResult& h : summary.holdings) dumpHolding(t, h);

  const AllocationReport allocation = buildAllocation(r, summary);
  // The label goes on each line because the same key may occur in more than one grouping.
  auto slices = [&](const char* label, const AllocationSlices& s) {
    for (const auto& [key, slice] : s) t << "allocation " << label << ' ' << key << ' ' << slice.value << ' ' << slice.weight << '\n';
  };
  slices("class", allocation.byClass);
  slices("sector", allocation.bySector);
  slices("country", allocation.byCountry);
  slices("type", allocation.byType);
  slices("risk", allocation.byRisk);
  slices("custom", allocation.byCustom);

  const NetWorthBreakdown worth = buildNetWorth(r);
  t << "networth " << worth.assets << ' ' << worth.liabilities << '\n';
  for (const NetWorthLine& l : worth.lines) t << " line " << l.name << ' ' << l.value << ' ' << l.isLiability << '\n';
  const NetWorthHistory history = buildNetWorthHistory(r);
  t << "history " << history.baseCurrency << '\n';
  for (const NetWorthHistoryPoint& p : history.points) {
    t << " h " << p.date << ' ' << p.portfolioValue << ' ' << p.alternativeValue << ' ' << p.liabilities << ' '
      << p.netContribution << '\n';
  }

  const IncomeSummary income = buildIncomeSummary(r);
  t << "income " << income.total << ' ' << income.yearToDate << ' ' << income.lastYear << ' ' << income.twoYearsAgo
    << ' ' << income.monthlyAverage << ' ' << income.dividends << ' ' << income.yearOverYear << '\n';
  for (const auto& [month, v] : income.byMonth) t << " month " << month << ' ' << v << '\n';
  for (const auto& [code, v] : income.byCurrency) t << " currency " << code << ' ' << v << '\n';
  // Here the earlier date comes first, the reverse of the performance calls above.
  for (const DailyPnlPoint& p : buildDailyPnl(r, KernelDate::fromCivil(2024, 1, 1), KernelDate::fromCivil(2024, 6, 30))) {
    t << " pnl " << p.date << ' ' << p.pnl << '\n';
  }
  return t.str();
}

// The run without snapshots: states, lists and diagnostics only.
inline std::string flatText(const KernelResult& r) {
  Text t;
  t << "# without snapshots\n";
  for (const auto& [id, state] : r.accountStates()) {
    t << "state " << id << ' ';
    t.json(state.toJson(StateJsonForm::full)) << '\n';
  }
  for (const LotDisposal& d : r.disposals()) dumpDisposal(t, d);
  for (const ActivityIssue& i : r.issues()) t.json(i.toJson()) << '\n';
  for (const KernelDiagnostic& d : r.diagnostics()) dumpDiagnostic(t, d);
  // `keyframes().size()` counts the entries of the outer container, one per id, and not the single
  // frames. The second number is the count of portfolio valuations.
  t << "keyframes " << static_cast<unsigned long>(r.keyframes().size()) << " series "
    << static_cast<unsigned long>(r.portfolioSeries().valuations.size()) << '\n';
  return t.str();
}

}  // namespace cindral::kernel::result_text
