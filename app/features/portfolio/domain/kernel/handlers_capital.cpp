// Return of capital (lowers lot costs, any excess realised) and option
// expiry (closes option lots at their settlement value).

#include "features/portfolio/domain/kernel/projection_handlers.h"

namespace cindral::kernel {
namespace {

// The share and fraction of a return are rounded, not truncated like other
// kernel quotients: a truncated share leaves the last lots a little short.
Decimal roundedQuotient(const Decimal& numerator, const Decimal& denominator) {
  if (denominator.isZero()) return Decimal();
  return Decimal::divide(numerator, denominator, kKernelScale, DecimalRounding::HalfAwayFromZero);
}

}  // namespace

// Spreads the returned amount over the open lots by quantity, in lot order, each share taken from
// what is still left. Lots of 10 and 30 units costing 50 and 600 with 400 returned: the first is
// due 400 * 10/40 = 100 but gives only its 50, then the second takes the remaining 350 and keeps a
// cost of 250.
void applyReturnOfCapital(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  if (!e.action.assetId) return;
  Decimal returned;
  if (e.cash) {
    // A dividend counts before charges where the gross is known, so withheld tax does not shrink
    // the cost reduction.
    returned = e.type == ActivityType::dividend && e.cash->gross ? *e.cash->gross : e.cash->amount;
  }
  returned = returned.abs();
  const PositionState* held = ctx.state.findPosition(ctx.assetKey);
  if (!held || held->lots.empty() || !returned.isPositive()) return;
  Decimal c = ctx.convert(returned, e.currency, held->currency);
  PositionState& position = *ctx.state.mutablePosition(ctx.assetKey);
  if (ctx.method == CostBasisMethod::wac) poolWacPosition(position, ctx.assetSplitDates);
  // These pointers refer into position.lots, so no lot may be removed until the loop below is
  // done.
  std::vector<Lot*> open;
  Decimal q;
  for (Lot& lot : position.lots) {
    const Decimal eff = lot.effectiveQuantity();
    // Short and dust-sized lots take no share. If no lot qualifies, the whole amount ends up
    // realised below.
    if (eff > dustThreshold()) {
      open.push_back(&lot);
      q += eff;
    }
  }
  for (Lot* lot : open) {
    if (isWithinDust(c) || isWithinDust(q)) break;
    const Decimal eff = lot->effectiveQuantity();
    const Decimal share = roundedQuotient(eff, q);
    Decimal g = normalizeKernelDecimal(c * share);
    if (g >= lot->costBasis) g = lot->costBasis;
    if (g.isPositive()) {
      // The fraction is taken before the cost is lowered, so both book costs shrink in the same
      // proportion; a lot capped at its full cost gives 1 and clears them.
      const Decimal f = roundedQuotient(g, lot->costBasis);
      lot->costBasis -= g;
      lot->bookCostAccount -= lot->bookCostAccount * f;
      lot->bookCostBase -= lot->bookCostBase * f;
      c -= g;
    }
    // Counts the lot as served even when it was capped, so the last lot's share is 1 and it
    // absorbs what earlier lots could not.
    q -= eff;
  }
  if (c > dustThreshold()) {
    const Decimal xa = ctx.convert(c, position.currency, ctx.accountCurrency());
    const Decimal xb = ctx.convert(c, position.currency, ctx.baseCurrency());
    position.realized += c;
    position.realizedBase += xb;
    AccountTotals& t = ctx.state.totals();
    t.realized += xa;
    t.realizedBase += xb;
    KernelDiagnostic d;
    d.code = DiagnosticCode::unsupportedSubtype;
    d.severity = DiagnosticSeverity::info;
    d.message = messages::returnOfCapitalBeyondBasis(e.activityId);
    d.activityId = e.activityId;
    d.accountId = e.accountId;
    ctx.diagnostics.push_back(std::move(d));
  }
}

void applyOptionExpiry(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  if (!e.action.assetId) return;
  const KernelAsset* asset = ctx.asset;
  const PositionState* held = ctx.state.findPosition(ctx.assetKey);
  if (!asset || !held || held->lots.empty()) {
    ctx.addIssue(ActivityIssueKind::rejected, messages::optionExpiryNothingToClose(e.activityId));
    return;
  }
  const Decimal m = asset->contractMultiplierOrOne();
  const Decimal total = held->quantity();
  const bool isShort = total < -dustThreshold();
  const Decimal requested = e.action.quantityOrZero();
  // A missing or zero quantity closes the entire position.
  const Decimal n = requested.isPositive() ? requested : total.abs();
  PositionState& position = *ctx.state.mutablePosition(ctx.assetKey);
  std::optional<ReleaseResult> released = isShort ? releaseShortLots(ctx.method, position, n)
                                                  : releaseLots(false, ctx.method, position, n);
  // Cash, totals and the disposal are touched only once the release has succeeded.
  if (!released) {
    ctx.addIssue(ActivityIssueKind::rejected, messages::optionExpiryCannotRelease(e.activityId));
    return;
  }
  const Decimal v = e.action.unitPriceOrZero() * n * m;
  const Decimal va = ctx.convert(v, position.currency, ctx.accountCurrency());
  const Decimal vb = ctx.convert(v, position.currency, ctx.baseCurrency());
  Decimal rg, ra, rb;
  if (!isShort) {
    rg = v - released->costBasis;
    ra = va - released->bookCostAccount;
    rb = vb - released->bookCostBase;
    // Settlement is booked in the account currency whatever the position's currency; a short pays
    // it instead.
    ctx.state.addCash(ctx.accountCurrency(), va);
  } else {
    rg = released->costBasis - v;
    ra = released->bookCostAccount - va;
    rb = released->bookCostBase - vb;
    ctx.state.addCash(ctx.accountCurrency(), -va);
  }
  position.realized += rg;
  position.realizedBase += rb;
  AccountTotals& t = ctx.state.totals();
  t.realized += ra;
  t.realizedBase += rb;
  position.removeClosedLots();
  LotDisposal d;
  d.id = e.id() + ":disposal";
  d.accountId = e.accountId;
  d.assetId = position.assetId;
  d.disposalActivityId = e.activityId;
  d.date = e.date;
  d.quantity = released->quantity.abs();
  d.costBasis = released->costBasis;
  d.costBasisBase = released->bookCostBase;
  // For a short, realized is cost basis minus proceeds, so it can't be recomputed as proceeds
  // minus cost.
  d.proceeds = v;
  d.proceedsBase = vb;
  d.realized = rg;
  d.realizedBase = rb;
  d.realizedAccount = ra;
  d.currency = position.currency;
  d.baseCurrency = ctx.state.sharedText(ctx.baseCurrency());
  d.costBasisBaseKnown = released->bookCostBaseKnown;
  d.proceedsBaseKnown = ctx.hasRate(position.currency, ctx.baseCurrency());
  ctx.state.addDisposal(std::move(d));
}

}  // namespace cindral::kernel
