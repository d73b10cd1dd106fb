/*
 * Turns the events of a compiled ledger into daily inflows and outflows in base currency, for
 * single accounts or for a set of accounts. The valuer gives an event a role, looks up the other
 * side of a transfer and keeps the computed value, so later passes reuse it. The account passes
 * keep transfers between accounts, while the scope pass drops those whose two sides are in the
 * set. Both add into a list sorted by day that merges flows of the same day. The valuer holds
 * references to the facts, ledger and surfaces, which must outlive it.
 */
#include "features/portfolio/domain/valuation/flows.h"

#include <algorithm>

#include "features/portfolio/domain/valuation/conversion.h"

namespace cindral::kernel {

// ---------------------------------------------------------------- DayFlows

void DayFlows::add(std::int32_t epochDay, const DailyFlow& flow) {
  // Events arrive in date order, so this is nearly always an append.
  if (days_.empty() || days_.back().first < epochDay) {
    days_.emplace_back(epochDay, flow);
    return;
  }
  if (days_.back().first == epochDay) {
    days_.back().second = days_.back().second.combine(flow);
    return;
  }
  // The day lies before the last stored one here. Inserting at the first entry that is not earlier
  // keeps the days ascending with one entry per day, which the binary search in find relies on.
  auto it = std::lower_bound(days_.begin(), days_.end(), epochDay,
                             [](const Entry& e, std::int32_t d) { return e.first < d; });
  if (it != days_.end() && it->first == epochDay) {
    it->second = it->second.combine(flow);
  } else {
    days_.emplace(it, epochDay, flow);
  }
}

// The pointer refers into the vector, so a later add can invalidate it; a day without a flow gives
// null.
const DailyFlow* DayFlows::find(std::int32_t epochDay) const {
  auto it = std::lower_bound(days_.begin(), days_.end(), epochDay,
                             [](const Entry& e, std::int32_t d) { return e.first < d; });
  return it != days_.end() && it->first == epochDay ? &it->second : nullptr;
}

// Days step back whenever the next account starts, so this takes the insert path of add. With days
// 10 and 12 in one account and 11 and 12 in the next, the result holds 10, 11 and 12, the last one
// combined.
DayFlows flattenFlows(const AccountFlows& flows) {
  DayFlows out;
  for (const auto& [account, days] : flows) {
    for (const auto& [day, flow] : days) out.add(day, flow);
  }
  return out;
}

ScopeMembers::ScopeMembers(std::vector<std::string> accountIds) {
  ids_.reserve(accountIds.size());
  // A repeated id collapses into one entry, so size() counts distinct accounts.
  for (std::string& id : accountIds) ids_.emplace(std::move(id), 1);
}

// Slot i answers for facts.accounts position i, so the result is only valid with the same facts
// and members. A member that the facts do not list has no slot.
std::vector<char> ScopeMembers::byFactsIndex(const CanonicalFacts& facts) const {
  std::vector<char> byIndex(facts.accounts.size(), 0);
  for (std::size_t i = 0; i < facts.accounts.size(); ++i) byIndex[i] = contains(facts.accounts.at(i).first) ? 1 : 0;
  return byIndex;
}

// ---------------------------------------------------------- event values

EventFlowValuer::EventFlowValuer(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                 const ResolvedSurfaces& surfaces)
    : facts_(facts), ledger_(ledger), surfaces_(surfaces), values_(ledger.events.size()) {
  // The keys are views of ids held by the ledger. If two pairs share an id, emplace keeps the
  // first.
  pairs_.reserve(ledger.transferPairs.size());
  for (std::size_t i = 0; i < ledger.transferPairs.size(); ++i) pairs_.emplace(ledger.transferPairs[i].id, i);
  // Spot checks, as the projection makes them.
  indexesTrusted_ = true;
  const std::size_t n = ledger.events.size();
  // Below 128 events the step is 1 and each event is checked; 1000 events give a step of 15 and at
  // most 67 checks. One mismatch turns position lookups off for the whole valuer, and ids are used
  // instead.
  const std::size_t step = std::max<std::size_t>(1, n / 64);
  for (std::size_t i = 0; i < n && indexesTrusted_; i += step) {
    const EconomicEvent& e = ledger.events[i];
    if (e.accountIndex < 0 || static_cast<std::size_t>(e.accountIndex) >= facts.accounts.size() ||
        facts.accounts.at(static_cast<std::size_t>(e.accountIndex)).first != e.accountId) {
      indexesTrusted_ = false;
    }
    // A negative pair index is no mismatch: pairOf looks such an event up by id.
    if (e.transferPairId && e.pairIndex >= 0 &&
        (static_cast<std::size_t>(e.pairIndex) >= ledger.transferPairs.size() ||
         ledger.transferPairs[static_cast<std::size_t>(e.pairIndex)].id != *e.transferPairId)) {
      indexesTrusted_ = false;
    }
  }
}

const TransferPair* EventFlowValuer::pairOf(const EconomicEvent& e) const {
  if (!e.transferPairId) return nullptr;
  if (indexesTrusted_ && e.pairIndex >= 0) return &ledger_.transferPairs[static_cast<std::size_t>(e.pairIndex)];
  auto it = pairs_.find(*e.transferPairId);
  return it == pairs_.end() ? nullptr : &ledger_.transferPairs[it->second];
}

bool EventFlowValuer::inScope(const ScopeMembers& members, const std::vector<char>& byIndex, std::size_t event) const {
  const EconomicEvent& e = ledger_.events[event];
  // Reading a slot avoids hashing the account id for each event. A position outside byIndex falls
  // back to the id.
  if (indexesTrusted_ && e.accountIndex >= 0 && static_cast<std::size_t>(e.accountIndex) < byIndex.size()) {
    return byIndex[static_cast<std::size_t>(e.accountIndex)] != 0;
  }
  return members.contains(e.accountId);
}

EventFlowValuer::~EventFlowValuer() = default;

EventFlowValuer::Role EventFlowValuer::role(std::size_t event) const {
  const EconomicEvent& e = ledger_.events[event];
  if (e.isRejected || e.flow.boundary == FlowBoundary::none) return Role::skip;
  // Tested before the boundary, so an exchange inside one account is skipped even if its boundary
  // is unknown or external.
  if (const TransferPair* p = pairOf(e); p && p->isSameAccountExchange) return Role::skip;
  switch (e.flow.boundary) {
    case FlowBoundary::unknown: return Role::boundaryUnknown;
    case FlowBoundary::internalTransfer: return Role::internal;
    default: break;
  }
  // A pair whose other side is outside the projection (archived, holdings
  // tracked) is compiled as external; its other leg still names the
  // account, so an aggregate holding both sides can see it is internal.
  return counterpart(event).empty() ? Role::external : Role::internal;
}

std::string_view EventFlowValuer::counterpart(std::size_t event) const {
  const EconomicEvent& e = ledger_.events[event];
  if (const TransferPair* p = pairOf(e)) {
    // The event's own activity id tells which leg it is, and the account of the opposite leg is
    // returned. An event matching neither leg falls through to the counterpart named on its flow.
    if (p->outActivityId == e.activityId) return p->inAccountId;
    if (p->inActivityId == e.activityId) return p->outAccountId;
  }
  if (e.flow.counterpartAccountId) return *e.flow.counterpartAccountId;
  return {};
}

const EventFlowValuer::Value& EventFlowValuer::value(std::size_t event) {
  // Values live on the heap and the vector is never resized, so a returned reference holds as long
  // as the valuer. The slot is filled without a lock, so concurrent callers would need their own
  // synchronisation.
  std::unique_ptr<Value>& slot = values_[event];
  if (!slot) slot = std::make_unique<Value>(compute(ledger_.events[event]));
  return *slot;
}

EventFlowValuer::Value EventFlowValuer::compute(const EconomicEvent& e) const {
  const std::string& base = facts_.policy.baseCurrency;
  const FxSurface& fx = surfaces_.fx;
  FlowSource source = FlowSource::noFlow;
  Decimal amount;
  bool missingRate = false;
  // Equal currencies give the normalised amount, others amount × rate.
  auto toBase = [&](const Decimal& v, std::string_view from) -> std::optional<Decimal> {
    if (from == base) return normalizeKernelDecimal(v);
    std::optional<Decimal> rate = fx.rate(from, base, e.date);
    if (!rate) return std::nullopt;
    return normalizeKernelDecimal(v * *rate);
  };

  switch (e.flow.valueKind) {
    case FlowValueKind::cash: {
      // An absent amount counts as zero, yet in a foreign currency it still needs a rate; without
      // one the flow becomes unknown.
      const Decimal raw = e.flow.amount ? *e.flow.amount : Decimal();
      if (std::optional<Decimal> v = toBase(raw, e.currency)) {
        amount = std::move(*v);
        source = FlowSource::cashAmount;
      } else {
        missingRate = true;
        source = FlowSource::unknown;
      }
      break;
    }
    case FlowValueKind::securityAtMarket: {
      const KernelAsset* asset = e.flow.assetId ? facts_.assets.find(*e.flow.assetId) : nullptr;
      const QuoteRef q = asset ? surfaces_.quotes.latestOnOrBefore(asset->id, e.date) : QuoteRef();
      if (asset && q) {
        const Decimal price = minorToMajor(q.close(), q.currency());
        // For example, 10 units at a price of 5 with a split factor of 2 and a multiplier of 1
        // give 100. An absent quantity gives 0, which leads to the book basis below.
        Decimal value = (e.flow.quantity ? *e.flow.quantity : Decimal()) * price *
                        surfaces_.splitPriceFactor(asset->id, e.date) * asset->contractMultiplierOrOne();
        const std::string quoteCode = normalizeCurrencyCode(q.currency());
        const std::string assetCode = normalizeCurrencyCode(asset->quoteCurrency);
        if (quoteCode != assetCode) {
          std::optional<Decimal> converted = fx.convert(value, quoteCode, assetCode, e.date);
          // Without a rate from quote to asset currency the value drops to 0, so that the book
          // basis can replace it.
          value = converted ? std::move(*converted) : Decimal();
        }
        if (std::optional<Decimal> v = toBase(value, assetCode)) {
          amount = std::move(*v);
          source = FlowSource::securityAtMarket;
        } else {
          source = FlowSource::unknown;
        }
      }
      // Zero covers a missing asset, quote or rate as well as a price or quantity of zero. The
      // basis is in the event's currency, not the asset's, and overrides a source already set to
      // unknown.
      if (amount.isZero() && e.flow.bookBasis) {
        if (std::optional<Decimal> v = toBase(*e.flow.bookBasis, e.currency)) {
          amount = std::move(*v);
          source = FlowSource::costBasisFallback;
        }
      }
      // Neither price nor basis was usable. Left at noFlow, the event would be recorded with zero
      // amounts instead of none.
      if (source == FlowSource::noFlow) source = FlowSource::unknown;
      break;
    }
    case FlowValueKind::none:
      break;
  }

  Value out;
  out.missingRate = missingRate;
  // An unknown flow carries no amounts, while a sized one fills one side and sets the other to an
  // explicit zero. Types not listed below count as outflow.
  if (source == FlowSource::unknown) {
    out.flow = DailyFlow{std::nullopt, std::nullopt, FlowSource::unknown};
  } else if (e.type == ActivityType::deposit || e.type == ActivityType::transferIn ||
             e.type == ActivityType::credit) {
    out.flow = DailyFlow{std::move(amount), Decimal(), source};
  } else {
    out.flow = DailyFlow{Decimal(), std::move(amount), source};
  }
  return out;
}

// ------------------------------------------------------------------ passes

namespace {

DayFlows& daysOf(AccountFlows& flows, const std::string& accountId) {
  if (DayFlows* d = flows.find(accountId)) return *d;
  flows.put(accountId, DayFlows{});
  // Looked up again because the entry to fill is the one in the map, not the temporary passed to
  // put.
  return *flows.find(accountId);
}

}  // namespace

namespace {

template <class Within>
void addAccountFlowsOf(EventFlowValuer& valuer, std::size_t begin, std::size_t end, AccountFlows& target,
                       ValueDiagnostics* diagnostics, Within within) {
  const auto& events = valuer.ledger().events;
  end = std::min(end, events.size());
  for (std::size_t i = begin; i < end; ++i) {
    const EconomicEvent& e = events[i];
    // Filtering comes before role and value, so an event left out costs no rate or quote lookup
    // and reports nothing.
    if (!within(e)) continue;
    switch (valuer.role(i)) {
      case EventFlowValuer::Role::skip: continue;
      case EventFlowValuer::Role::boundaryUnknown:
        daysOf(target, e.accountId).add(e.date.epochDay(), DailyFlow::boundaryUnknown());
        continue;
      default: break;
    }
    const EventFlowValuer::Value& v = valuer.value(i);
    // missingRate is kept with the cached value, so each pass that is given diagnostics reports
    // it, even when an earlier pass did the valuing.
    if (v.missingRate && diagnostics) diagnostics->addFlowFx(e.activityId, e.accountId, e.date);
    daysOf(target, e.accountId).add(e.date.epochDay(), v.flow);
  }
}

}  // namespace

void addAccountFlows(EventFlowValuer& valuer, std::size_t begin, std::size_t end, AccountFlows& target,
                     ValueDiagnostics* diagnostics) {
  addAccountFlowsOf(valuer, begin, end, target, diagnostics, [](const EconomicEvent&) { return true; });
}

void addAccountFlowsWithin(EventFlowValuer& valuer, std::int32_t first, std::int32_t last, AccountFlows& target,
                           ValueDiagnostics* diagnostics) {
  // Scans all events and tests each date, so it does not depend on their order. Both ends are
  // inclusive, and first after last selects nothing.
  addAccountFlowsOf(valuer, 0, valuer.eventCount(), target, diagnostics, [first, last](const EconomicEvent& e) {
    const std::int32_t day = e.date.epochDay();
    return first <= day && day <= last;
  });
}

AccountFlows buildAccountFlows(EventFlowValuer& valuer, ValueDiagnostics* diagnostics) {
  AccountFlows flows;
  addAccountFlows(valuer, 0, valuer.eventCount(), flows, diagnostics);
  return flows;
}

// Adds to what target already holds, so passing the same range twice counts its flows twice.
void addScopeFlows(EventFlowValuer& valuer, const ScopeMembers& members, std::size_t begin, std::size_t end,
                   DayFlows& target, ValueDiagnostics* diagnostics) {
  const auto& events = valuer.ledger().events;
  end = std::min(end, events.size());
  const std::vector<char> byIndex = members.byFactsIndex(valuer.facts());
  for (std::size_t i = begin; i < end; ++i) {
    const EconomicEvent& e = events[i];
    if (!valuer.inScope(members, byIndex, i)) continue;
    switch (valuer.role(i)) {
      case EventFlowValuer::Role::skip: continue;
      case EventFlowValuer::Role::boundaryUnknown:
        target.add(e.date.epochDay(), DailyFlow::boundaryUnknown());
        continue;
      case EventFlowValuer::Role::internal: {
        const std::string_view other = valuer.counterpart(i);
        // Both legs inside the set: nothing crossed its boundary. A leg
        // whose other side is not known stays out as well.
        if (other.empty() || members.contains(other)) continue;
        break;
      }
      case EventFlowValuer::Role::external: break;
    }
    const EventFlowValuer::Value& v = valuer.value(i);
    if (v.missingRate && diagnostics) diagnostics->addFlowFx(e.activityId, e.accountId, e.date);
    target.add(e.date.epochDay(), v.flow);
  }
}

DayFlows buildScopeFlows(EventFlowValuer& valuer, const ScopeMembers& members, ValueDiagnostics* diagnostics) {
  DayFlows flows;
  addScopeFlows(valuer, members, 0, valuer.eventCount(), flows, diagnostics);
  return flows;
}

DayFlows buildScopeFlows(const CanonicalFacts& facts, const CompiledLedger& ledger, const ResolvedSurfaces& surfaces,
                         const ScopeMembers& members, ValueDiagnostics* diagnostics) {
  // This valuer lives for one call, so its values are not shared with other passes; the returned
  // flows hold their own copies.
  EventFlowValuer valuer(facts, ledger, surfaces);
  return buildScopeFlows(valuer, members, diagnostics);
}

}  // namespace cindral::kernel
