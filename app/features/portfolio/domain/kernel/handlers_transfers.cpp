// Security transfers and conversions: the out leg releases lots and hands
// the removed parts to the in leg, which rebuilds them (dates and costs
// kept) in the receiving position, so a transfer realises nothing.

#include "features/portfolio/domain/kernel/projection_handlers.h"

namespace cindral::kernel {
namespace {

using IK = ActivityIssueKind;

// Reports that more was transferred than the account holds. It does not stop the transfer; the
// caller goes on with what is there.
void shortfallWarning(const EventContext& ctx, std::string message) {
  const EconomicEvent& e = ctx.event;
  KernelDiagnostic d;
  d.code = DiagnosticCode::oversold;
  d.severity = DiagnosticSeverity::warning;
  d.message = std::move(message);
  d.activityId = e.activityId;
  d.accountId = e.accountId;
  d.assetId = e.action.assetId.toOptional();
  ctx.diagnostics.push_back(std::move(d));
}

// What the received shares are worth at the transfer price. A security
// transfer's cash effect is only its fee, so the shares are valued at
// quantity × unit price × multiplier; a gross is used only where it is the
// shares' own cash value.
Decimal transferValue(const EventContext& ctx, const Decimal& q, const Decimal& m) {
  const EconomicEvent& e = ctx.event;
  const bool grossIsCharge = e.type == ActivityType::transferIn || e.type == ActivityType::transferOut;
  if (!grossIsCharge && e.cash && e.cash->gross && !e.cash->gross->isZero()) return e.cash->gross->abs();
  return q * e.action.unitPriceOrZero() * m;
}

// One lot to be rebuilt by the in leg, before charges. Records are collected first because
// spreading the charges needs the sum of all costs. The cost is in the position's currency and
// bookBase in the base currency. Records are created by listing values in field order, so the
// fields must not be reordered alone.
struct TransferRecord {
  Decimal bookBase;
  bool bookKnown = true;
  Decimal cost;
  KernelDate date;
  Decimal quantity;
};

}  // namespace

// Releases lots from a short, from a long, or not at all, and stores the removed parts under the
// pair id. Without a pair they are simply released, and no gain is booked in any case.
void applyTransferOut(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  requireAsset(ctx);
  const Decimal q = e.action.quantityOrZero();
  const SplitDates& splits = ctx.assetSplitDates;
  const PositionState* held = ctx.state.findPosition(ctx.assetKey);
  const Decimal total = held ? ctx.state.quantityOf(ctx.assetKey) : Decimal();
  // A short is moved by a positive quantity as well: transferring 5 out of a short of 3 warns and
  // moves 3.
  if (held && total < -dustThreshold()) {
    const Decimal open = -total;
    if (q > open + dustThreshold()) shortfallWarning(ctx, messages::shortTransferShortfall(e.activityId, q, open));
    PositionState& position = *ctx.state.mutablePositionFinal(ctx.assetKey);
    std::optional<ReleaseResult> released = releaseShortLots(ctx.method, position, std::min(q, open), splits);
    // If the release fails an empty list is stored, and the in leg then values the shares from its
    // own event.
    if (ctx.pair) ctx.state.storePending(ctx.pair->id, released ? std::move(released->lots) : std::vector<RemovedLot>{});
    position.removeClosedLots();
    return;
  }
  const Decimal k = std::min(q, total);
  if (k <= dustThreshold()) {
    // The empty list tells the in leg that no lots came over. A zero quantity gives no warning,
    // since nothing was asked for.
    if (ctx.pair) ctx.state.storePending(ctx.pair->id, {});
    if (q > dustThreshold()) shortfallWarning(ctx, messages::transferShortfall(e.activityId, q, total));
    return;
  }
  // With 10 requested and 8 held, 8 are released after the warning. The in leg can add the other 2
  // at the transfer price.
  if (q > total + dustThreshold()) shortfallWarning(ctx, messages::transferShortfall(e.activityId, q, total));
  PositionState& position = *ctx.state.mutablePositionFinal(ctx.assetKey);
  std::optional<ReleaseResult> released = releaseLotsHolding(true, ctx.method, position, total, k, splits);
  if (ctx.pair) ctx.state.storePending(ctx.pair->id, released ? std::move(released->lots) : std::vector<RemovedLot>{});
  position.removeClosedLots();
}

// Rebuilds a short, rebuilds long lots, or opens a single new lot when no parts were handed over.
void applyTransferIn(const EventContext& ctx) {
  const EconomicEvent& e = ctx.event;
  const KernelAsset& asset = requireAsset(ctx);
  // The in leg only adds lots to the receiving position.
  PositionState& position = ctx.state.positionForAppend(ctx.assetKey, asset.quoteCurrency);
  std::optional<std::vector<RemovedLot>> parts;
  // The out leg must have been applied first; otherwise there are no parts to take, and the lot is
  // built from this event alone.
  if (ctx.pair) parts = ctx.state.takePending(ctx.pair->id);
  const Decimal charges = ctx.convert(e.charges.fee + e.charges.tax, e.currency, position.currency);
  const Decimal q = e.action.quantityOrZero();
  const Decimal m = asset.contractMultiplierOrOne();

  // The sign of the first part decides for the whole list.
  if (parts && !parts->empty() && parts->front().effectiveQuantity() < -dustThreshold()) {
    // A short handed over: negative lots at the parts' effective quantities.
    Decimal v;
    for (const RemovedLot& p : *parts) v -= p.effectiveQuantity();
    // Capped at 1, so no more than the released short arrives. Receiving 3 of 4 gives 0.75, and a
    // part of −4 costing −400 becomes −3 costing −300.
    const Decimal share = v.isPositive() ? divideDecimal(std::min(q, v), v) : Decimal();
    for (const RemovedLot& p : *parts) {
      const Decimal quantity = p.effectiveQuantity() * share;
      if (!(quantity < -dustThreshold())) continue;
      Lot lot;
      lot.id = ctx.lotId(":" + std::to_string(position.lots.size()));
      lot.originalQuantity = quantity;
      lot.quantity = quantity;
      lot.costBasis = p.costBasis * share;
      lot.bookCostAccount = p.bookCostAccount * share;
      lot.bookCostBase = p.bookCostBase * share;
      lot.acquiredAt = p.acquiredAt;
      lot.currency = position.currency;
      lot.sequence = static_cast<std::int64_t>(position.lots.size());
      lot.openActivityId = ctx.activityText();
      lot.transferred = true;
      lot.bookCostBaseKnown = p.bookCostBaseKnown;
      position.lots.push_back(std::move(lot));
    }
    position.removeClosedLots();
    return;
  }

  if (parts && !parts->empty()) {
    Decimal v;
    for (const RemovedLot& p : *parts) v += p.effectiveQuantity();
    // A conversion changes the number of shares but carries the full cost: 10 old shares turned
    // into 20 give a quantity share of 2 and a cost share of 1.
    const bool conversion = ctx.pair && ctx.pair->isConversion;
    Decimal received, costShare, quantityShare;
    if (conversion) {
      received = v;
      quantityShare = v.isPositive() ? divideDecimal(q, v) : Decimal();
      costShare = Decimal(1);
    } else {
      // A transfer scales quantity and cost alike: 6 received out of 8 released takes 0.75 of
      // both.
      received = std::min(q, v);
      costShare = v.isPositive() ? divideDecimal(received, v) : Decimal();
      quantityShare = costShare;
    }
    std::vector<TransferRecord> records;
    records.reserve(parts->size() + 1);
    for (const RemovedLot& p : *parts) {
      const Decimal quantity = p.effectiveQuantity() * quantityShare;
      if (quantity <= dustThreshold()) continue;
      records.push_back(TransferRecord{p.bookCostBase * costShare, p.bookCostBaseKnown, p.costBasis * costShare,
                                       p.acquiredAt, quantity});
    }
    // Shares received beyond those released have no history, so they get this event's date and
    // price. Receiving 10 against 8 leaves 2 of them. A conversion has no excess, as its quantity
    // is already scaled.
    const Decimal excess = conversion ? Decimal() : q - received;
    if (excess > dustThreshold()) {
      const Decimal unit = q.isPositive() ? divideDecimal(transferValue(ctx, q, m), q) : e.action.unitPriceOrZero() * m;
      const Decimal cost = ctx.convert(excess * unit, e.currency, position.currency);
      const Decimal base =
          position.currency == ctx.baseCurrency() ? cost : ctx.convert(cost, position.currency, ctx.baseCurrency());
      records.push_back(TransferRecord{base, true, cost, e.date, excess});
    }
    Decimal costs;
    for (const TransferRecord& r : records) costs += r.cost;
    // Without a rate the charge adds nothing to the base cost, and the lot's base cost is marked
    // as not known below.
    const std::optional<Decimal> toBase = ctx.rate(position.currency, ctx.baseCurrency());
    // Charges are spread in proportion to the rebuilt costs (evenly when all
    // are 0); the last record takes what is left so nothing is lost.
    Decimal given;
    const Decimal count(static_cast<long long>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
      const TransferRecord& r = records[i];
      Decimal charge;
      if (i + 1 == records.size()) {
        charge = charges - given;
      } else if (costs.isPositive()) {
        // Charges of 10 over costs of 100 and 300 give 2.5 to the first record, and the last takes
        // the remaining 7.5.
        charge = proportionalShare(charges, r.cost, costs);
      } else {
        charge = divideDecimal(charges, count);
      }
      given += charge;
      const Decimal baseCharge = toBase ? charge * *toBase : Decimal();
      LotOpening o;
      o.accountCurrency = ctx.accountCurrency();
  o.openActivityId = ctx.activityText();
      o.baseCurrency = ctx.baseCurrency();
      o.acquiredAt = r.date;
      o.cost = r.cost + charge;
      o.id = ctx.lotId(":" + std::to_string(i));
      o.lotCurrency = position.currency;
      o.quantity = r.quantity;
      o.sequence = static_cast<std::int64_t>(position.lots.size());
      o.transferred = true;
      // The base cost is the one released by the out leg plus the charge, so the original figure
      // survives instead of being converted again at this event's rate.
      o.bookCostBaseOverride = r.bookBase + baseCharge;
      o.bookCostBaseKnownOverride = r.bookKnown ? toBase.has_value() : false;
      ctx.addLot(position, o);
    }
    return;
  }

  // With no parts, quantity and price of this event are all the lot can be built from, so a
  // quantity that is not positive is refused.
  if (!q.isPositive()) ctx.reject(IK::rejected, messages::transferInQuantityNotPositive(e.activityId));
  // Charges are part of the cost: 10 shares at 20 with a multiplier of 1 and a fee of 1 cost 201
  // before conversion.
  const Decimal cost = ctx.convert(transferValue(ctx, q, m) + e.charges.fee + e.charges.tax, e.currency,
                                   position.currency);
  LotOpening o;
  o.accountCurrency = ctx.accountCurrency();
  o.openActivityId = ctx.activityText();
  o.baseCurrency = ctx.baseCurrency();
  // No original date came over, so the holding period starts with the transfer.
  o.acquiredAt = e.date;
  o.cost = cost;
  o.id = ctx.lotId(":0");
  o.lotCurrency = position.currency;
  o.quantity = q;
  o.sequence = static_cast<std::int64_t>(position.lots.size());
  o.transferred = true;
  ctx.addLot(position, o);
}

}  // namespace cindral::kernel
