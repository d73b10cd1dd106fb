// Dispatch, and the handlers that move money: cash booking, contributions,
// income, income received in kind and notional distributions.

#include "features/portfolio/domain/kernel/projection_handlers.h"

namespace cindral::kernel {
namespace {

using K = EventActionKind;
using S = ActivitySubtype;
using T = ActivityType;

// The type is checked before the subtype, so a split or transfer without cash passes whatever its
// subtype is. For the other types, the listed subtypes lift the need for an amount. The answer
// only decides whether applyEvent records an issue; it does not stop the event.
bool needsFinalAmount(const EconomicEvent& e) {
  switch (e.type) {
    case T::split:
    case T::adjustment:
    case T::unknown:
    case T::transferIn:
    case T::transferOut:
      return false;
    default:
      break;
  }
  if (e.subtype) {
    switch (*e.subtype) {
      case S::drip:
      case S::dividendInKind:
      case S::stakingReward:
      case S::notionalDistribution:
      case S::optionExpiry:
        return false;
      default:
        break;
    }
  }
  return true;
}

// The steps are independent, and each returns by itself when the event has nothing for it: no cash
// effect, a contribution of kind none, or zero income, fees and taxes. Trades, cash events and
// in-kind income without an asset can therefore share this sequence.
void cashContributionIncome(const EventContext& ctx) {
  bookCash(ctx);
  applyContribution(ctx);
  applyIncome(ctx);
}

// A static object, so splitDatesOf can return a reference that stays valid for an asset without
// splits.
const SplitDates& noSplitDates() {
  static const SplitDates none;
  return none;
}

}  // namespace

// ------------------------------------------------------------- context

const SplitDates& EventContext::splitDatesOf(std::string_view assetId) const {
  auto it = splitDates.find(assetId);
  return it == splitDates.end() ? noSplitDates() : it->second;
}

// Throws, so control does not come back to the caller. Handlers rely on this when they dereference
// an asset or a release result right after a failed check.
void EventContext::reject(ActivityIssueKind kind, std::string message) const {
  throw RejectedActivity(kind, std::move(message));
}

// Unlike reject, this returns normally, so a caller that cannot go on must return by itself.
void EventContext::addIssue(ActivityIssueKind kind, std::string message) const {
  issues.push_back(ActivityIssue{kind, event.activityId, event.accountId, std::move(message)});
}

// ------------------------------------------------------------- dispatch

void applyEvent(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  // Checked before any handler runs, so a rejected event leaves lots, cash and totals untouched.
  if (e.isRejected) ctx.reject(ActivityIssueKind::rejected, messages::eventCannotApply(e.activityId, e.type));
  // Only reports the gap; the handler still runs. bookCash then books nothing, and a buy or sell
  // falls back to quantity × unit price × multiplier with its charges.
  if (!e.cash && needsFinalAmount(e)) {
    ctx.addIssue(ActivityIssueKind::missingAmount, messages::missingFinalAmount(e.activityId));
  }
  switch (e.action.kind) {
    case K::split:
      // A missing ratio becomes 1, which multiplies each lot's split ratio without changing it.
      applySplit(ctx, e.action.assetId ? std::string_view(*e.action.assetId) : std::string_view(),
                 e.action.ratio ? *e.action.ratio : Decimal(1));
      return;
    // The lots come first for buys and sells: if the trade is refused, the exception leaves before
    // cash, contribution or income is booked.
    case K::buy:
      applyBuy(ctx);
      cashContributionIncome(ctx);
      return;
    case K::sell:
      applySell(ctx);
      cashContributionIncome(ctx);
      return;
    case K::securityTransferOut:
      applyTransferOut(ctx);
      bookCash(ctx);
      applyContribution(ctx);
      return;
    case K::securityTransferIn:
      applyTransferIn(ctx);
      bookCash(ctx);
      applyContribution(ctx);
      return;
    case K::drip:
    case K::dividendInKind:
    case K::stakingReward:
    case K::bonus:
      // With an asset the income arrives as a new lot and no cash is booked. Without one there is
      // nothing to open a lot in, so the event is handled as cash income.
      if (e.action.assetId) {
        applyInKindIncome(ctx);
      } else {
        cashContributionIncome(ctx);
      }
      return;
    case K::rebate:
    case K::refund:
    case K::reimbursement:
      bookCash(ctx);
      applyIncome(ctx);
      return;
    case K::returnOfCapital:
      applyReturnOfCapital(ctx);
      bookCash(ctx);
      applyIncome(ctx);
      return;
    // No cash moves here: the amount raises the cost of the held lots and is counted as income.
    // applyIncome also runs when the handler found no position and only recorded an issue.
    case K::notionalDistribution:
      applyNotionalDistribution(ctx);
      applyIncome(ctx);
      return;
    case K::conversionOut:
    case K::conversionIn:
      // A leg without a pair is left out entirely, because an out leg would release lots with no
      // in leg to receive them.
      if (!ctx.pair) {
        ctx.addIssue(ActivityIssueKind::rejected, messages::conversionUnpaired(e.action.kind, e.activityId));
      } else if (e.action.kind == K::conversionOut) {
        applyTransferOut(ctx);
      } else {
        applyTransferIn(ctx);
      }
      return;
    case K::optionExpiry:
      applyOptionExpiry(ctx);
      return;
    case K::none:
      cashContributionIncome(ctx);
      return;
  }
}

// ----------------------------------------------------------------- cash

void bookCash(const EventContext& ctx) {
  const std::optional<CashEffect>& cash = ctx.event.cash;
  if (!cash) return;
  const BookedCash booked = bookedCashOf(*cash, ctx.event.currency, ctx.accountCurrency());
  ctx.state.addCash(booked.currency, booked.amount);
}

void applyContribution(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  const EventContribution& c = e.contribution;
  if (c.kind == ContributionKind::none) return;
  // A transfer between accounts brings in no new money, so neither leg changes net contribution.
  if (e.flow.boundary == FlowBoundary::internalTransfer && (e.type == T::transferIn || e.type == T::transferOut)) {
    return;
  }
  Decimal a;
  Decimal b;
  // The gross amount is used with the sign it has; only an outgoing security is negated below.
  if (c.kind == ContributionKind::cashGross) {
    a = ctx.convert(c.amount ? *c.amount : Decimal(), e.currency, ctx.accountCurrency());
    // The base figure is converted from the account figure, not from the event currency, so both
    // totals follow the same conversion path.
    b = ctx.convert(a, ctx.accountCurrency(), ctx.baseCurrency());
  } else {
    // A book basis is read in the asset's quote currency when that is known, otherwise in the
    // event currency.
    std::string_view source = e.currency;
    if (c.assetId) {
      const KernelAsset* asset = ctx.facts.assets.find(*c.assetId);
      if (asset && !asset->quoteCurrency.empty()) source = asset->quoteCurrency;
    }
    a = ctx.convert(c.bookBasis ? *c.bookBasis : Decimal(), source, ctx.accountCurrency());
    b = ctx.convert(a, ctx.accountCurrency(), ctx.baseCurrency());
    // The basis is turned negative for an outgoing security: a basis of 500 lowers net
    // contribution by 500.
    if (c.kind == ContributionKind::securityOut) {
      a = -a;
      b = -b;
    }
  }
  AccountTotals& t = ctx.state.totals();
  t.netContribution += a;
  t.netContributionBase += b;
}

void applyIncome(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  const Decimal income = e.attribution.incomeOrZero();
  const Decimal fees = e.attribution.feesOrZero();
  const Decimal taxes = e.attribution.taxesOrZero();
  if (income.isZero() && fees.isZero() && taxes.isZero()) return;
  const std::string& account = ctx.accountCurrency();
  const Decimal i = ctx.convert(income, e.currency, account);
  const Decimal ib = ctx.convert(i, account, ctx.baseCurrency());
  const Decimal f = ctx.convert(fees, e.currency, account);
  const Decimal x = ctx.convert(taxes, e.currency, account);
  AccountTotals& t = ctx.state.totals();
  t.income += i;
  t.incomeBase += ib;
  t.fees += f;
  t.taxes += x;
  // The same figures are added to the position as well, but only if the state returns one for this
  // asset; the account totals are updated either way.
  if (e.action.assetId) {
    if (PositionState* p = ctx.state.positionForTotals(ctx.assetKey)) {
      p->income += i;
      p->incomeBase += ib;
      p->fees += f;
      p->taxes += x;
    }
  }
}

// Needs an asset id on the action, which applyEvent checks before calling.
void applyInKindIncome(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  const std::string& assetId = *e.action.assetId;
  const KernelAsset* asset = ctx.asset;
  if (!asset) ctx.reject(ActivityIssueKind::rejected, messages::unknownAssetReference(e.activityId, assetId));
  Decimal q = e.action.quantityOrZero();
  const Decimal p = e.action.unitPriceOrZero();
  const Decimal v = e.attribution.incomeOrZero();
  // A missing quantity is derived from the income and the price: income 50 at a price of 25 gives
  // 2 units.
  if (!q.isPositive() && p.isPositive() && v.isPositive()) q = divideDecimal(v, p);
  if (!q.isPositive()) {
    ctx.addIssue(ActivityIssueKind::rejected, messages::inKindQuantityNotPositive(e.activityId));
    return;
  }
  // The stated income wins; otherwise 3 units at 10 with a multiplier of 1 are worth 30.
  const Decimal value = v.isPositive() ? v : q * p * asset->contractMultiplierOrOne();
  const Decimal cost = ctx.convert(value, e.currency, asset->quoteCurrency);
  PositionState& position = ctx.state.positionForAppend(ctx.assetKey, asset->quoteCurrency);
  LotOpening o;
  o.accountCurrency = ctx.accountCurrency();
  o.openActivityId = ctx.activityText();
  o.baseCurrency = ctx.baseCurrency();
  o.acquiredAt = e.date;
  // The lot costs what it was worth on receipt, so a later sale realises only the change in value
  // since then.
  o.cost = cost;
  o.id = ctx.lotId(":0");
  o.lotCurrency = asset->quoteCurrency;
  o.quantity = q;
  o.sequence = static_cast<std::int64_t>(position.lots.size());
  ctx.addLot(position, o);
  // Comes after the lot is added, so the position already exists when the income is booked on it.
  applyIncome(ctx);
}

void applyNotionalDistribution(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  if (!e.action.assetId) return;
  const Decimal v = e.attribution.incomeOrZero();
  const PositionState* held = ctx.state.findPosition(ctx.assetKey);
  // The lots must not be empty, since the distribution can only be stored as extra cost on
  // existing lots.
  if (!held || held->lots.empty() || !v.isPositive()) {
    ctx.addIssue(ActivityIssueKind::rejected, messages::notionalWithoutPosition(e.activityId));
    return;
  }
  const Decimal c = ctx.convert(v, e.currency, held->currency);
  const Decimal b = ctx.convert(c, held->currency, ctx.baseCurrency());
  const Decimal a = ctx.convert(c, held->currency, ctx.accountCurrency());
  const Decimal whole = held->quantity();
  // The total is the divisor of the shares below, so a net short or zero holding takes no part.
  if (!whole.isPositive()) return;
  PositionState& position = *ctx.state.mutablePosition(ctx.assetKey);
  // Every lot but the last takes its proportional share; the last takes
  // what is left, so the shares add up to the distribution.
  Decimal givenC, givenA, givenB;
  for (std::size_t i = 0; i < position.lots.size(); ++i) {
    Lot& lot = position.lots[i];
    Decimal sc, sa, sb;
    // For example, 100 over lots of 3 and 7 units gives the first 30 and the last 100 − 30 = 70.
    // The lot, account and base amounts each keep their own running sum.
    if (i + 1 < position.lots.size()) {
      const Decimal e = lot.effectiveQuantity();
      sc = proportionalShare(c, e, whole);
      sa = proportionalShare(a, e, whole);
      sb = proportionalShare(b, e, whole);
    } else {
      sc = c - givenC;
      sa = a - givenA;
      sb = b - givenB;
    }
    lot.costBasis += sc;
    lot.bookCostAccount += sa;
    lot.bookCostBase += sb;
    givenC += sc;
    givenA += sa;
    givenB += sb;
  }
}

}  // namespace cindral::kernel
