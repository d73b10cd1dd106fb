// Buys (long lots, or covering a short), sells (releases by the account's
// method, one realised disposal, and a short lot for any excess where the
// instrument allows one), and splits.

#include <algorithm>

#include "features/portfolio/domain/kernel/projection_handlers.h"

namespace cindral::kernel {
namespace {

using IK = ActivityIssueKind;

// Must be called before the lot is added, because the sequence is the number of lots the position
// holds at that moment. The cost is expected in the position's currency.
LotOpening opening(const EventContext& ctx, const PositionState& position, Decimal quantity, Decimal cost,
                   std::string_view suffix) {
  LotOpening o;
  o.accountCurrency = ctx.accountCurrency();
  o.openActivityId = ctx.activityText();
  o.baseCurrency = ctx.baseCurrency();
  o.acquiredAt = ctx.event.date;
  o.cost = std::move(cost);
  o.id = ctx.lotId(suffix);
  o.lotCurrency = position.currency;
  o.quantity = std::move(quantity);
  o.sequence = static_cast<std::int64_t>(position.lots.size());
  return o;
}

// The realised gains of one closing booked on the position and the account.
void bookRealized(const EventContext& ctx, PositionState& position, const Decimal& realized,
                  const Decimal& realizedAccount, const Decimal& realizedBase) {
  // The position keeps its gain in its own currency and in base, the account in its account
  // currency and in base, so the three amounts must not be swapped.
  position.realized += realized;
  position.realizedBase += realizedBase;
  AccountTotals& t = ctx.state.totals();
  t.realized += realizedAccount;
  t.realizedBase += realizedBase;
}

// Fills in the identity and the cost side only; the caller still has to set the proceeds and
// realised fields before adding the disposal. The suffix keeps covers and sales apart, as in the
// activity id followed by ":event:cover".
LotDisposal disposalOf(const EventContext& ctx, const PositionState& position, std::string_view suffix,
                       const ReleaseResult& released, Decimal quantity) {
  const EconomicEvent& e = ctx.event;
  LotDisposal d;
  constexpr std::string_view kEvent = ":event";
  std::string id;
  id.reserve(e.activityId.size() + kEvent.size() + suffix.size());
  id.append(e.activityId.view()).append(kEvent).append(suffix);
  d.id = std::move(id);
  d.accountId = e.accountId;
  d.assetId = position.assetId;
  d.disposalActivityId = e.activityId;
  d.date = e.date;
  d.quantity = std::move(quantity);
  d.costBasis = released.costBasis;
  d.costBasisBase = released.bookCostBase;
  d.currency = position.currency;
  d.baseCurrency = ctx.state.sharedText(ctx.baseCurrency());
  d.costBasisBaseKnown = released.bookCostBaseKnown;
  // Records whether a rate to base exists, so that a reader of the disposal can tell if the base
  // proceeds rest on one.
  d.proceedsBaseKnown = ctx.hasRate(position.currency, ctx.baseCurrency());
  return d;
}

// Closes as much of the short as the buy reaches and turns the remainder into a long lot. Buying
// 10 for 1000 against a short of 6 uses 600 for the cover and leaves 4 units costing 400. The
// caller passes the open short as a positive quantity.
void coverShort(const EventContext& ctx, PositionState& position, const Decimal& q, const Decimal& open,
                const Decimal& total) {
  const EconomicEvent& e = ctx.event;
  const Decimal k = std::min(q, open);
  std::optional<ReleaseResult> released =
      releaseShortLots(ctx.method, position, k, ctx.assetSplitDates);
  if (!released) ctx.reject(IK::rejected, messages::coverCannotRelease(e.activityId));
  // The cover's share of the cash in one division, the long lot the rest.
  const Decimal coverCash = proportionalShare(total, k, q);
  const Decimal cl = ctx.convert(coverCash, e.currency, position.currency);
  const Decimal ca = ctx.convert(cl, position.currency, ctx.accountCurrency());
  const Decimal cb = ctx.convert(cl, position.currency, ctx.baseCurrency());
  // For a short the order is reversed: the released basis is what the opening sale brought in, and
  // the cover cash is the cost. A basis of 700 covered for 600 realises 100.
  const Decimal realized = released->costBasis - cl;
  const Decimal realizedAccount = released->bookCostAccount - ca;
  const Decimal realizedBase = released->bookCostBase - cb;
  bookRealized(ctx, position, realized, realizedAccount, realizedBase);
  LotDisposal d = disposalOf(ctx, position, ":cover", *released, k);
  d.proceeds = cl;
  d.proceedsBase = cb;
  d.realized = realized;
  d.realizedBase = realizedBase;
  d.realizedAccount = realizedAccount;
  ctx.state.addDisposal(std::move(d));
  // Closed lots go before the long lot is built, so its sequence counts only the lots that remain.
  position.removeClosedLots();
  const Decimal rest = q - k;
  // A remainder within the dust threshold is rounding noise and opens no lot.
  if (rest > dustThreshold()) {
    const Decimal cost = ctx.convert(total - coverCash, e.currency, position.currency);
    ctx.addLot(position, opening(ctx, position, rest, cost, ":0"));
  }
}

}  // namespace

// The reject throws, so the returned reference is valid. Trade and transfer handlers call this
// before they touch any position.
const KernelAsset& requireAsset(const EventContext& ctx) {
  if (!ctx.asset) {
    const EconomicEvent& e = ctx.event;
    ctx.reject(ActivityIssueKind::rejected,
               messages::unknownAssetReference(e.activityId, e.action.assetId.value_or(std::string())));
  }
  return *ctx.asset;
}

// Checks the order against the current holding first, then either appends a long lot or covers a
// short. All refusals in this function come before the position is requested.
void applyBuy(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  const KernelAsset& asset = requireAsset(ctx);
  const Decimal q = e.action.quantityOrZero();
  if (!q.isPositive()) ctx.reject(IK::rejected, messages::buyQuantityNotPositive(e.activityId));
  // Without a short lot the position cannot be short, and its sum is not needed.
  const bool mayBeShort = ctx.state.holdsShortLot(ctx.assetKey);
  const Decimal held = mayBeShort ? ctx.state.quantityOf(ctx.assetKey) : Decimal();
  // The open short as a positive number; anything within the dust threshold counts as no short.
  const Decimal open = held < -dustThreshold() ? -held : Decimal();
  // For these assets a short may only be reduced by a buy marked positionClose, and that buy may
  // not go past zero. With 2 units short, a marked buy of 3 is refused, and so is an unmarked buy
  // of 1.
  if (ShortabilityPolicy::requiresExplicitShortIntent(asset)) {
    if (e.subtype == ActivitySubtype::positionClose) {
      if (open <= dustThreshold()) ctx.reject(IK::rejected, messages::coverWithoutShort(e.activityId));
      if (q > open + dustThreshold()) ctx.reject(IK::rejected, messages::coverExceedsShort(e.activityId, q, open));
    } else if (open > dustThreshold()) {
      ctx.reject(IK::rejected, messages::buyReducesShortUnmarked(e.activityId));
    }
  }
  const Decimal m = asset.contractMultiplierOrOne();
  const Decimal& fee = e.charges.fee;
  const Decimal& tax = e.charges.tax;
  // Only the cover uses this total, which includes charges. Without cash, 10 units at 5 with a
  // multiplier of 1 and a fee of 1 give 51.
  const Decimal total = e.cash ? e.cash->amount.abs() : q * e.action.unitPriceOrZero() * m + fee + tax;
  if (held >= -dustThreshold()) {
    PositionState& position = ctx.state.positionForAppend(ctx.assetKey, asset.quoteCurrency);
    // The gross leaves out the charges, which are added to the cost below: gross 100 with a fee of
    // 1 makes a cost of 101. A missing or zero gross is replaced by quantity × price × multiplier.
    Decimal gross = e.cash && e.cash->gross ? e.cash->gross->abs() : Decimal();
    if (gross.isZero()) gross = q * e.action.unitPriceOrZero() * m;
    // The lot costs exactly what was paid: re-multiplying a rounded unit
    // price by the quantity would lose cents (100 over 3 shares).
    const Decimal cost = ctx.convert(gross + fee + tax, e.currency, position.currency);
    ctx.addLot(position, opening(ctx, position, q, cost, ":0"));
    return;
  }
  coverShort(ctx, ctx.state.position(ctx.assetKey, asset.quoteCurrency), q, -held, total);
}

// Runs in a fixed order: split the quantity into a closing and an excess part, make all refusals,
// release lots, book the gain, then open a short for the excess.
void applySell(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  const KernelAsset& asset = requireAsset(ctx);
  const Decimal q = e.action.quantityOrZero();
  const PositionState* existing = ctx.state.findPosition(ctx.assetKey);
  const Decimal held = existing ? ctx.state.quantityOf(ctx.assetKey) : Decimal();
  // Selling 10 with 6 held closes 6 and leaves an excess of 4. When the holding is already short
  // or empty nothing closes, and the whole quantity is excess.
  const Decimal closing = held.isPositive() ? std::min(q, held) : Decimal();
  const Decimal excess = q - closing;
  if (!ShortabilityPolicy::allowsNegativeLots(asset) && excess > dustThreshold()) {
    ctx.reject(IK::oversold, messages::shortNotAllowed(e.activityId));
  }
  // A sale marked positionClose needs a long holding and may not exceed it, even where the asset
  // could go short.
  if (e.subtype == ActivitySubtype::positionClose) {
    if (closing <= dustThreshold()) ctx.reject(IK::oversold, messages::closeWithoutLong(e.activityId));
    if (q > held + dustThreshold()) ctx.reject(IK::oversold, messages::closeExceedsLong(e.activityId, q, held));
  } else if (ShortabilityPolicy::requiresExplicitShortIntent(asset)) {
    if (e.subtype == ActivitySubtype::positionOpen) {
      if (held > dustThreshold()) ctx.reject(IK::oversold, messages::openShortWithLong(e.activityId, held));
    } else if (excess > dustThreshold()) {
      ctx.reject(IK::oversold, messages::sellOpensShortUnmarked(e.activityId));
    }
  }
  const bool closes = existing && closing > dustThreshold();
  if (closes && !canReleaseHolding(held, closing)) ctx.reject(IK::oversold, messages::sellCannotRelease(e.activityId));
  const std::optional<bool> inDateOrder = existing ? ctx.state.knownDateOrder(ctx.assetKey) : std::nullopt;
  // The position is changed without an undo copy, so every refusal must
  // come before this point.
  PositionState* position = existing ? ctx.state.mutablePositionFinal(ctx.assetKey) : nullptr;
  std::optional<ReleaseResult> released;
  if (closes) {
    released = releaseLotsHolding(false, ctx.method, *position, held, closing, ctx.assetSplitDates, inDateOrder);
  }
  const std::string lotCurrency = position ? position->currency.str() : asset.quoteCurrency;
  const Decimal m = asset.contractMultiplierOrOne();
  // Cash is used with its sign and is already net. Otherwise charges are subtracted: 10 units at 5
  // with a multiplier of 1 and a fee of 1 give 49.
  const Decimal net =
      e.cash ? e.cash->amount : q * e.action.unitPriceOrZero() * m - e.charges.fee - e.charges.tax;
  const Decimal nl = ctx.convert(net, e.currency, lotCurrency);
  const Decimal na = ctx.convert(nl, lotCurrency, ctx.accountCurrency());
  const Decimal nb = ctx.convert(nl, lotCurrency, ctx.baseCurrency());
  // The closing part takes its proportional share of the proceeds and any
  // short the rest, so the two always add up to the proceeds.
  Decimal longL, longA, longB;
  // The guard avoids dividing by a zero quantity. With 10 sold, 6 of them closing, and net
  // proceeds of 1000, the closing part gets 600 and the short 400.
  if (q.isPositive()) {
    longL = proportionalShare(nl, closing, q);
    longA = proportionalShare(na, closing, q);
    longB = proportionalShare(nb, closing, q);
  }
  if (released) {
    // With a share of 600 and a released basis of 450, the sale realises 150. The account and base
    // gains are worked out from their own cost figures, not by converting this one.
    const Decimal realized = longL - released->costBasis;
    const Decimal realizedAccount = longA - released->bookCostAccount;
    const Decimal realizedBase = longB - released->bookCostBase;
    bookRealized(ctx, *position, realized, realizedAccount, realizedBase);
    LotDisposal d = disposalOf(ctx, *position, ":disposal", *released, released->quantity);
    d.proceeds = longL;
    d.proceedsBase = longB;
    d.realized = realized;
    d.realizedBase = realizedBase;
    d.realizedAccount = realizedAccount;
    ctx.state.addDisposal(std::move(d));
  }
  if (excess > dustThreshold()) {
    // Requested from the state again because the asset may have had no position before this sale.
    PositionState& target = ctx.state.position(ctx.assetKey, asset.quoteCurrency);
    Lot lot;
    lot.id = ctx.lotId(":short");
    // A short lot has both quantity and cost below zero: an excess of 4 with 400 of the proceeds
    // is stored as −4 and −400.
    lot.originalQuantity = -excess;
    lot.quantity = -excess;
    lot.costBasis = -(nl - longL);
    lot.bookCostAccount = -(na - longA);
    lot.bookCostBase = -(nb - longB);
    lot.acquiredAt = e.date;
    lot.currency = target.currency;
    lot.sequence = static_cast<std::int64_t>(target.lots.size());
    lot.openActivityId = ctx.activityText();
    lot.bookCostBaseKnown = ctx.hasRate(target.currency, ctx.baseCurrency());
    target.lots.push_back(std::move(lot));
    // Opening a short is allowed at this point, so it is reported as information and the sale
    // stands.
    KernelDiagnostic d;
    d.code = DiagnosticCode::oversold;
    d.severity = DiagnosticSeverity::info;
    d.message = messages::shortOpened(e.activityId, excess);
    d.activityId = e.activityId;
    d.accountId = e.accountId;
    d.assetId = asset.id;
    d.date = e.date;
    ctx.diagnostics.push_back(std::move(d));
  }
  // Without an earlier position nothing was released, so there are no emptied lots to drop.
  if (position) position->removeClosedLots();
}

// Leaves the lot's stored quantity and cost alone and scales only its split ratio, so total cost
// is the same before and after.
void applySplit(const EventContext& ctx, std::string_view assetId, const Decimal& ratio) {
  const EconomicEvent& e = ctx.event;
  auto diagnostic = [&](DiagnosticSeverity severity, std::string message) {
    KernelDiagnostic d;
    d.code = DiagnosticCode::invalidSplitRatio;
    d.severity = severity;
    d.message = std::move(message);
    d.activityId = e.activityId;
    d.accountId = e.accountId;
    d.assetId = std::string(assetId);
    ctx.diagnostics.push_back(std::move(d));
  };
  // A ratio of zero or less would wipe out or flip the holding, so it is reported as an error and
  // no lot changes.
  if (!ratio.isPositive()) {
    diagnostic(DiagnosticSeverity::error, messages::invalidSplitRatioProject(ratio));
    return;
  }
  const KernelAsset* asset = ctx.asset;
  if (asset && asset->kind == "option") {
    diagnostic(DiagnosticSeverity::info, messages::splitOnOptionIgnored(e.activityId));
    return;
  }
  const PositionState* held = ctx.state.findPosition(ctx.assetKey);
  if (!held) return;
  bool any = false;
  // A read-only pass first, so the position is opened for change only when some lot predates the
  // split. The comparison is strict: a lot acquired on the split date keeps its ratio.
  for (const Lot& lot : held->lots) any = any || lot.acquiredAt < e.date;
  if (!any) return;
  for (Lot& lot : ctx.state.mutablePositionFinal(ctx.assetKey)->lots) {
    // Ratios build up across splits: a lot at 1 becomes 2 after a 2-for-1 split and 6 after a
    // later 3-for-1.
    if (lot.acquiredAt < e.date) lot.splitRatio = lot.splitRatio * ratio;
  }
}

}  // namespace cindral::kernel
