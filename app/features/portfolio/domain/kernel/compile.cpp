/*
 * Compiles canonical activities into the economic events of a ledger, one event per activity.
 * CompileStep::advance first resolves transfer pairs and builds the id indexes, then runs
 * compileActivity over the activities chunk by chunk, and at the end sorts the events if they may
 * be out of order. For each activity separate rule functions work out the position action, the
 * cash effect, the contribution, the flow and the attribution; the cash comes before the flow,
 * which reads its gross. Rules that find data missing append to the ledger's diagnostics and still
 * return a usable value, so an activity is never dropped. RunTexts and the address memos live for
 * the whole run and let events share their id and currency texts.
 */
#include "features/portfolio/domain/kernel/compile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/id_hash.h"
#include "features/portfolio/domain/kernel/permutation.h"

namespace cindral::kernel {
namespace {

using S = ActivitySubtype;
using T = ActivityType;
using K = EventActionKind;

// An absent subtype matches nothing, so callers pass a.subtype without checking it first.
bool isOneOf(const std::optional<S>& s, std::initializer_list<S> values) {
  if (!s) return false;
  for (S v : values) {
    if (*s == v) return true;
  }
  return false;
}

bool isType(T t, std::initializer_list<T> values) {
  for (T v : values) {
    if (t == v) return true;
  }
  return false;
}

// Leaves the asset and the date unset; makeDated adds them for diagnostics that need to be placed
// in time.
KernelDiagnostic make(DiagnosticCode code, DiagnosticSeverity severity, std::string message,
                      const CanonicalActivity& a) {
  KernelDiagnostic d;
  d.code = code;
  d.severity = severity;
  d.message = std::move(message);
  d.activityId = a.id;
  d.accountId = a.accountId;
  return d;
}

// With the asset (when any) and the business date as well.
KernelDiagnostic makeDated(DiagnosticCode code, DiagnosticSeverity severity, std::string message,
                           const CanonicalActivity& a) {
  KernelDiagnostic d = make(code, severity, std::move(message), a);
  d.assetId = a.assetId.toOptional();
  d.date = a.date;
  return d;
}

// The two position subtypes map to none because they choose no action of their own: actionFor lets
// them fall through to the activity type. With no default case, a compiler that warns on
// incomplete switches points here when a subtype is added.
K kindOf(S s) {
  switch (s) {
    case S::drip: return K::drip;
    case S::dividendInKind: return K::dividendInKind;
    case S::notionalDistribution: return K::notionalDistribution;
    case S::stakingReward: return K::stakingReward;
    case S::bonus: return K::bonus;
    case S::rebate: return K::rebate;
    case S::refund: return K::refund;
    case S::reimbursement: return K::reimbursement;
    case S::optionExpiry: return K::optionExpiry;
    case S::returnOfCapital: return K::returnOfCapital;
    case S::conversionOut: return K::conversionOut;
    case S::conversionIn: return K::conversionIn;
    case S::positionOpen:
    case S::positionClose: break;
  }
  return K::none;
}

// `assetId` is the run's shared text of the activity's asset id.
EventAction withPosition(K kind, const CanonicalActivity& a, const OptionalSharedString& assetId,
                         bool withGroup) {
  EventAction action;
  action.kind = kind;
  action.assetId = assetId;
  action.quantity = a.quantity;
  action.unitPrice = a.unitPrice;
  // Option expiries, conversions and transfers with an asset ask for the source group; trades and
  // income do not, and their action leaves it unset.
  if (withGroup) action.groupId = a.sourceGroupId;
  return action;
}

// An action without an asset or quantity, for cash-only activities and for those whose asset is
// missing.
EventAction alone(K kind) {
  EventAction action;
  action.kind = kind;
  return action;
}

// The subtype decides first; the type is consulted only when there is no subtype or it is
// positionOpen or positionClose. A missing asset is an error for a trade but a warning for in-kind
// income, returns of capital and splits. A result of K::none matters later: compileActivity
// rejects a buy, sell or split that ends with it.
EventAction actionFor(const CanonicalActivity& a, const OptionalSharedString& assetId, Diagnostics& out) {
  if (a.subtype) {
    const S s = *a.subtype;
    switch (s) {
      case S::drip:
      case S::dividendInKind:
      case S::notionalDistribution:
        if (a.assetId) return withPosition(kindOf(s), a, assetId, false);
        // The kind is kept without an asset. resolveCash skips these subtypes only when an asset
        // is present, so this activity goes on to the cash rules of its type.
        out.push_back(make(DiagnosticCode::unknownAsset, DiagnosticSeverity::warning,
                           messages::inKindIncomeMissingAsset(enumName(kindOf(s)), a.id), a));
        return alone(kindOf(s));
      case S::stakingReward:
        // A staking reward without an asset gets no diagnostic here; resolveCash then treats it as
        // a cash reward and asks for an amount.
        return a.assetId ? withPosition(K::stakingReward, a, assetId, false) : alone(K::stakingReward);
      case S::bonus:
      case S::rebate:
      case S::refund:
      case S::reimbursement:
        return alone(kindOf(s));
      case S::optionExpiry:
      case S::conversionOut:
      case S::conversionIn:
        // No asset check here: without one the action simply carries an empty asset id, and no
        // diagnostic is made.
        return withPosition(kindOf(s), a, assetId, true);
      case S::returnOfCapital:
        if (a.assetId) return withPosition(K::returnOfCapital, a, assetId, false);
        out.push_back(make(DiagnosticCode::unknownAsset, DiagnosticSeverity::warning,
                           messages::returnOfCapitalMissingAsset(a.id), a));
        // The position stays untouched, but the money does not get lost: resolveCash still books
        // the amount for this subtype.
        return alone(K::none);
      case S::positionOpen:
      case S::positionClose:
        break;
    }
  }
  switch (a.type) {
    case T::buy:
    case T::sell:
      if (a.assetId) return withPosition(a.type == T::buy ? K::buy : K::sell, a, assetId, false);
      out.push_back(make(DiagnosticCode::unknownAsset, DiagnosticSeverity::error,
                         messages::tradeMissingAsset(a.type, a.id), a));
      return alone(K::none);
    case T::transferIn:
    case T::transferOut:
      if (a.assetId) {
        return withPosition(a.type == T::transferIn ? K::securityTransferIn : K::securityTransferOut, a, assetId,
                            true);
      }
      // A transfer without an asset moves no position. It is not an error, as its cash effect and
      // flow are worked out by the other rules.
      return alone(K::none);
    case T::split: {
      if (!a.assetId) {
        out.push_back(make(DiagnosticCode::unknownAsset, DiagnosticSeverity::warning,
                           messages::splitMissingAsset(a.id), a));
        return alone(K::none);
      }
      // A recorded split ratio wins even when it is unusable; then comes a positive amount, then
      // the quantity. With no split ratio, amount 0 and quantity 2 the ratio is 2, while a
      // recorded ratio of 0 ends in the error below whatever the amount says.
      Decimal ratio = a.splitRatio ? *a.splitRatio
                                   : (a.amount && a.amount->isPositive() ? *a.amount : a.quantity);
      if (!ratio.isPositive()) {
        out.push_back(make(DiagnosticCode::invalidSplitRatio, DiagnosticSeverity::error,
                           messages::invalidSplitRatioCompile(a.id), a));
        return alone(K::none);
      }
      EventAction action;
      action.kind = K::split;
      action.assetId = assetId;
      action.ratio = ratio;
      return action;
    }
    case T::unknown:
      out.push_back(make(DiagnosticCode::unknownActivityType, DiagnosticSeverity::error,
                         messages::unknownActivityTypeCompile(a.id), a));
      return alone(K::none);
    default:
      return alone(K::none);
  }
}

// Gives a magnitude the sign of the cash movement, from the account's side: money in is positive,
// money out negative, whatever sign x had. A type that has no direction yields zero. resolveCash
// uses it twice, for the net amount and again for the gross.
Decimal typeDirected(T type, const Decimal& x) {
  switch (type) {
    case T::sell:
    case T::dividend:
    case T::interest:
    case T::deposit:
    case T::transferIn:
    case T::credit:
      return x.abs();
    case T::buy:
    case T::withdrawal:
    case T::transferOut:
    case T::fee:
    case T::tax:
      return -x.abs();
    default:
      return Decimal();
  }
}

// Tells whether a sale cost more in charges than it brought in, which an amount recorded without a
// sign cannot show. The net is recomputed from quantity, price and multiplier and must match the
// amount within one minor unit of the currency. Example: 1 at 2 with fee 5 gives 2 - 5 = -3, so a
// recorded 3 is proven to be -3. A sale with no positive proceeds proves nothing and keeps the
// usual sign.
bool sellIsProvenNegative(const CanonicalActivity& a, const Decimal& m, const Decimal& amount) {
  Decimal v = a.quantity * a.unitPrice * m;
  if (!v.isPositive()) return false;
  v = v - a.fee - a.tax;
  if (!v.isNegative()) return false;
  return (v.abs() - amount).abs() <= minorUnitOf(a.currency);
}

// An empty result means no cash moves, which differs from an effect of zero. The tests run from
// the most specific to the most general: subtypes without cash, subtypes that pay in, types
// without cash, security transfers, and then the sign by type. Moving one of them changes which
// rule an activity meets. `m` serves only the check of negative sales.
std::optional<CashEffect> resolveCash(const KernelAccount& account, const CanonicalActivity& a, const Decimal& m,
                                      Diagnostics& out) {
  const Decimal charges = a.fee + a.tax;
  if (isOneOf(a.subtype, {S::conversionOut, S::conversionIn, S::optionExpiry})) return std::nullopt;
  // Income paid in units moves no cash, but only when the asset is known. Without one, a staking
  // reward is taken by the cash branch below and the other three go on to their type.
  if (a.assetId && isOneOf(a.subtype, {S::drip, S::dividendInKind, S::notionalDistribution, S::stakingReward})) {
    return std::nullopt;
  }
  if (isOneOf(a.subtype, {S::returnOfCapital, S::bonus, S::stakingReward, S::rebate, S::refund, S::reimbursement})) {
    if (!a.amount) {
      out.push_back(makeDated(DiagnosticCode::missingFinalCash, DiagnosticSeverity::warning,
                              messages::missingFinalCash(a.id), a));
      return std::nullopt;
    }
    const Decimal v = a.amount->abs();
    CashEffect cash;
    cash.amount = v;
    // The amount is net of charges, so the gross adds them back: 95 received with a fee of 5 has a
    // gross of 100. A return of capital recorded under a type other than dividend keeps its amount
    // as the gross.
    cash.gross = (a.subtype == S::returnOfCapital && a.type != T::dividend) ? v : v + charges;
    return cash;
  }
  // Adjustments with a cash subtype, such as a return of capital, have already returned above;
  // what arrives here moves no money.
  if (isType(a.type, {T::split, T::adjustment, T::unknown})) return std::nullopt;
  if (a.isSecurityTransfer) {
    // Moving securities costs cash only through its fee, so a free transfer has no cash effect.
    // The amount, if any, is not booked, and the tax plays no part here.
    if (!a.fee.isPositive()) return std::nullopt;
    CashEffect cash;
    cash.amount = -a.fee;
    cash.gross = -a.fee;
    return cash;
  }
  // A missing amount is reported rather than taken as zero, because zero would look like a real
  // booking.
  if (!a.amount) {
    out.push_back(makeDated(DiagnosticCode::missingFinalCash, DiagnosticSeverity::warning,
                            messages::missingFinalCash(a.id), a));
    return std::nullopt;
  }
  const Decimal& amount = *a.amount;
  Decimal base = amount.isZero() ? Decimal() : typeDirected(a.type, amount);
  // Overrides the positive sign typeDirected gives every sale.
  if (a.type == T::sell && sellIsProvenNegative(a, m, amount)) base = -amount;
  // The gross before its sign is set. The recorded amount already contains the charges, so they
  // come off an outflow and go back onto an inflow. A buy of 1005 with fee 5 gives 1005 - 5 =
  // 1000, and a sale of 995 with fee 5 gives 995 + 5 = 1000. The negative sale of -3 with fee 5
  // gives -3 + 5 = 2, its true proceeds.
  Decimal unsignedGross;
  switch (a.type) {
    case T::buy:
    case T::withdrawal:
    case T::transferOut:
      unsignedGross = -base - charges;
      break;
    case T::fee:
    case T::tax:
      // For a fee or a tax the amount is itself the charge, so nothing is added or taken off.
      unsignedGross = amount;
      break;
    default:
      unsignedGross = base + charges;
      break;
  }
  CashEffect cash;
  // When the charges exceed an outflow the gross would be negative, as with a withdrawal of 3 and
  // a fee of 5. It is then left unset, and flowFor reads the missing gross as zero.
  if (!unsignedGross.isNegative()) cash.gross = typeDirected(a.type, unsignedGross);
  // Interest on a credit card is owed, not earned, so its sign is turned round after the general
  // rule: an amount of 20 books -20. attributionFor has the matching case and counts it as a fee.
  if (a.type == T::interest && account.kind == KernelAccountKind::creditCard) {
    base = -amount;
    if (cash.gross) cash.gross = -cash.gross->abs();
  }
  cash.amount = base;
  // Only a trade with a recorded rate is booked in the account's own currency. Without a rate, or
  // when both currencies agree, the effect keeps its default booking.
  if ((a.type == T::buy || a.type == T::sell) && a.fxRate && a.currency != account.currency) {
    cash.booking = CashBooking::accountCurrency;
    cash.fxRate = a.fxRate;
  }
  return cash;
}

// Prefers quantity times price and falls back to a positive amount; empty when neither is
// positive, so callers can tell an unknown basis from a zero one.
std::optional<Decimal> transferBookBasis(const CanonicalActivity& a) {
  const Decimal v = a.quantity * a.unitPrice;
  if (v.isPositive()) return v;
  if (a.amount && a.amount->isPositive()) return a.amount;
  return std::nullopt;
}

// The opposite preference to transferBookBasis: the recorded amount first, then quantity times
// price. With neither it gives zero rather than an empty value, so in-kind income is then
// attributed as zero.
Decimal fairValue(const CanonicalActivity& a) {
  if (a.amount && a.amount->isPositive()) return *a.amount;
  if (a.quantity.isPositive() && a.unitPrice.isPositive()) return a.quantity * a.unitPrice;
  return Decimal();
}

EventContribution cashGross(Decimal amount) {
  EventContribution c;
  c.kind = ContributionKind::cashGross;
  c.amount = std::move(amount);
  return c;
}

EventContribution security(ContributionKind kind, const CanonicalActivity& a,
                           const OptionalSharedString& assetId) {
  EventContribution c;
  c.kind = kind;
  c.quantity = a.quantity;
  c.assetId = assetId;
  c.bookBasis = transferBookBasis(a);
  return c;
}

// Money leaving the account: the recorded amount already includes the
// charges, so the contribution is the gross the account gave up,
// -(amount - charges), or -amount when the charges exceed it.
Decimal outgoingContribution(const CanonicalActivity& a) {
  if (!a.amount) return Decimal();
  // Amount 100 with fee 2 and tax 1 gives 97, returned as -97. Amount 2 with fee 5 gives -3, so
  // the whole amount is used and the result is -2.
  const Decimal gross = *a.amount - a.fee - a.tax;
  return gross.isNegative() ? -*a.amount : -gross;
}

// What the activity adds to or takes from the capital put into the account. An empty contribution
// is the answer for conversions, in-kind income and expiries, which change what is held without
// new money. A transfer between two accounts still contributes on both sides; only an exchange
// within the same account cancels out.
EventContribution contributionFor(const CanonicalActivity& a, const OptionalSharedString& assetId,
                                  const TransferPair* pair) {
  // For money coming in the charges are added back to the net amount: 95 with a fee of 5
  // contributes 100. Money going out uses outgoingContribution instead.
  const Decimal s = a.amount ? *a.amount + a.fee + a.tax : Decimal();
  if (isOneOf(a.subtype, {S::conversionIn, S::conversionOut, S::stakingReward, S::notionalDistribution, S::drip,
                          S::dividendInKind, S::optionExpiry})) {
    return {};
  }
  if (pair && pair->isSameAccountExchange) return {};
  switch (a.type) {
    case T::deposit:
      return cashGross(s);
    case T::withdrawal:
      return cashGross(outgoingContribution(a));
    case T::transferIn:
      return a.isSecurityTransfer ? security(ContributionKind::securityIn, a, assetId) : cashGross(s);
    case T::transferOut:
      return a.isSecurityTransfer ? security(ContributionKind::securityOut, a, assetId)
                                  : cashGross(outgoingContribution(a));
    case T::credit:
      // An explicit flag outranks the subtype. Without a flag only a bonus counts as money put in;
      // flowFor applies the same rule, and the two must stay in step.
      if (a.externalTransfer) return *a.externalTransfer ? cashGross(s) : EventContribution{};
      return a.subtype == S::bonus ? cashGross(s) : EventContribution{};
    default:
      return {};
  }
}

EventFlow externalCash(const Decimal& v) {
  EventFlow f;
  f.boundary = FlowBoundary::external;
  f.valueKind = FlowValueKind::cash;
  f.amount = v;
  return f;
}

// The run's shared texts of a pair: its id and the accounts of its legs.
struct PairTexts {
  SharedString id;
  SharedString outAccount;
  SharedString inAccount;
};

// Describes how value crosses the account's boundary. The amount is a magnitude without a sign, so
// a reader takes the direction from the activity type. It comes from the gross that resolveCash
// produced and is zero when there is no cash effect or no gross.
EventFlow flowFor(const CanonicalActivity& a, const OptionalSharedString& assetId,
                  const std::optional<CashEffect>& cash, const Decimal& m, const TransferPair* pair,
                  const PairTexts& pairTexts, Diagnostics& out) {
  const Decimal v = cash && cash->gross ? cash->gross->abs() : Decimal();
  if (isOneOf(a.subtype, {S::conversionIn, S::conversionOut, S::drip, S::dividendInKind, S::stakingReward,
                          S::returnOfCapital, S::notionalDistribution, S::optionExpiry})) {
    return {};
  }
  switch (a.type) {
    case T::transferIn:
    case T::transferOut: {
      EventFlow f;
      if (!pair) {
        // Without a partner leg only an explicit true makes the transfer external. Both false and
        // an absent flag leave the boundary unknown, with a warning.
        if (a.externalTransfer == true) {
          f.boundary = FlowBoundary::external;
        } else {
          f.boundary = FlowBoundary::unknown;
          out.push_back(makeDated(DiagnosticCode::unknownTransferBoundary, DiagnosticSeverity::warning,
                                  messages::unknownTransferBoundary(a.id), a));
        }
      } else {
        f.boundary = pair->isExternal ? FlowBoundary::external : FlowBoundary::internalTransfer;
        // Each leg names the account at the other end: the outgoing leg the receiver, the incoming
        // leg the sender.
        f.counterpartAccountId = a.type == T::transferOut ? pairTexts.inAccount : pairTexts.outAccount;
        f.pairId = pairTexts.id;
        // A resolved pair outranks the activity's own flag. The contradiction is noted for
        // information only and does not alter the flow.
        if (a.externalTransfer == true) {
          out.push_back(make(DiagnosticCode::invalidTransferPair, DiagnosticSeverity::info,
                             messages::pairedTransferExternalIgnored(pair->id), a));
        }
      }
      if (a.isSecurityTransfer) {
        f.valueKind = FlowValueKind::securityAtMarket;
        f.quantity = a.quantity;
        f.assetId = assetId;
        if (auto basis = transferBookBasis(a)) f.bookBasis = *basis * m;
      } else {
        f.valueKind = FlowValueKind::cash;
        f.amount = v;
      }
      return f;
    }
    case T::deposit:
    case T::withdrawal:
      return externalCash(v);
    case T::credit:
      if (a.externalTransfer) return *a.externalTransfer ? externalCash(v) : EventFlow{};
      return a.subtype == S::bonus ? externalCash(v) : EventFlow{};
    default:
      return {};
  }
}

// Splits an activity into income, fees and taxes. Income is stated before charges, since those are
// listed beside it: a dividend of 95 with fee 5 becomes income 100 and fees 5. An empty income
// means the activity has no income of its own to state, as for trades and conversions, while zero
// is a stated amount.
Attributed attributionFor(const KernelAccount& account, const CanonicalActivity& a) {
  const Decimal full = a.amount ? *a.amount + a.fee + a.tax : Decimal();
  auto withCharges = [&](std::optional<Decimal> income) {
    Attributed r;
    r.income = std::move(income);
    r.fees = a.fee;
    r.taxes = a.tax;
    return r;
  };
  if (isOneOf(a.subtype, {S::drip, S::dividendInKind, S::stakingReward, S::notionalDistribution})) {
    return withCharges(fairValue(a));
  }
  // A bonus is income only when it is explicitly marked as not external. For a credit without the
  // flag, contributionFor counts the bonus as money put in, so it must not appear as income as
  // well.
  if (a.subtype == S::bonus) return withCharges(a.externalTransfer == false ? std::optional<Decimal>(full) : std::nullopt);
  if (isOneOf(a.subtype, {S::rebate, S::refund, S::reimbursement})) return withCharges(full);
  if (a.subtype == S::returnOfCapital) {
    // As an adjustment it takes its amount out of income, so 30 gives -30. Under any other type
    // the income is a stated zero.
    return withCharges(a.type == T::adjustment ? -(a.amount ? a.amount->abs() : Decimal()) : Decimal());
  }
  if (isOneOf(a.subtype, {S::conversionIn, S::conversionOut, S::optionExpiry, S::positionOpen, S::positionClose})) {
    return withCharges(std::nullopt);
  }
  const Decimal amountOrZero = a.amount ? *a.amount : Decimal();
  switch (a.type) {
    case T::buy:
    case T::sell:
      return withCharges(std::nullopt);
    case T::dividend:
      return withCharges(full);
    case T::interest:
      if (account.kind == KernelAccountKind::creditCard) {
        // The whole amount becomes the fee, in line with the negative cash resolveCash books. The
        // recorded fee and tax are not added on top; the fee and tax types below work the same
        // way.
        Attributed r;
        r.fees = amountOrZero;
        return r;
      }
      return withCharges(full);
    case T::fee: {
      Attributed r;
      r.fees = amountOrZero;
      return r;
    }
    case T::tax: {
      Attributed r;
      r.taxes = amountOrZero;
      return r;
    }
    case T::credit:
      // A credit from outside is a contribution, not income. Without the flag it counts as income
      // in full.
      return withCharges(a.externalTransfer == true ? std::nullopt : std::optional<Decimal>(full));
    default:
      return {};
  }
}

struct IdHash {
  std::size_t operator()(std::string_view s) const noexcept { return static_cast<std::size_t>(hashIdText(s)); }
};
// Ids to positions, open addressing over the ids' hashes (the texts stay
// with their owners). A later put of the same id replaces the position.
class IdIndex {
 public:
  // Sizes the table to a power of two, which the probe masks rely on, with at least two slots per
  // expected id: 10 ids need 20, so it takes 32. It discards whatever the table held and leaves
  // size_ alone, so use it on a fresh index or, as grow does, reset the count and put the entries
  // back.
  void reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    slots_.assign(capacity, Slot{});
  }
  void put(std::string_view id, std::size_t value) {
    // Keeps the table at most half full, so a probe reaches an unused slot and the loops here and
    // in find come to an end. With 16 slots the ninth put grows the table.
    if (slots_.empty() || 2 * (size_ + 1) > slots_.size()) grow();
    const std::uint64_t h = IdHash{}(id);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (!s.used) {
        // Stores a view, not a copy: the id's text must outlive the index and must not move.
        s = Slot{h, id, value, true};
        ++size_;
        return;
      }
      // The hash is compared first, so characters are read only when hashes agree; the text
      // comparison then settles a true collision.
      if (s.hash == h && s.id == id) {
        s.value = value;
        return;
      }
    }
  }
  // The first unused slot proves the id absent. That holds because entries are never removed one
  // by one; adding an erase would need a marker to keep probe chains whole.
  std::optional<std::size_t> find(std::string_view id) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t h = IdHash{}(id);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (!s.used) return std::nullopt;
      if (s.hash == h && s.id == id) return s.value;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view id;
    std::size_t value = 0;
    bool used = false;
  };
  // Asking reserve for as many ids as there were slots doubles the table, 16 to 32; an empty one
  // starts at 16. The count restarts at zero because each put counts its entry again.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    reserve(std::max<std::size_t>(8, old.size()));
    size_ = 0;
    for (const Slot& s : old) {
      if (s.used) put(s.id, s.value);
    }
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// Positions by id in first-insertion order, as OrderedIdMap::indexOf.
template <class T>
IdIndex indexOfIds(const OrderedIdMap<T>& map) {
  IdIndex index;
  // Room is made for every id up front, so the puts below never trigger a grow.
  index.reserve(map.size());
  for (std::size_t i = 0; i < map.size(); ++i) index.put(map.at(i).first, i);
  return index;
}

// Lookups of shared texts remembered by the text's address: the facts hold
// one text per distinct account and asset id, so a few hundred addresses
// answer every activity without hashing (and reading) the characters. The
// texts all belong to the facts, which outlive the memo unchanged.
class AddressMemo {
 public:
  // Keeps a reference to the index, so the index may be filled later but must be complete before
  // the first find: a miss is remembered just like a hit.
  explicit AddressMemo(const IdIndex& index) : index_(index) {}
  std::optional<std::size_t> find(const SharedString& text) {
    const std::string* key = &text.str();
    const auto bits = reinterpret_cast<std::uintptr_t>(key);
    // Each address has exactly one possible entry. Two addresses that land on the same one
    // overwrite each other, which costs another index lookup but cannot give a wrong answer, as
    // the full address is compared.
    Entry& e = entries_[((bits >> 4) ^ (bits >> 12)) & (kSize - 1)];
    if (e.key != key) {
      e.key = key;
      e.value = index_.find(*key);
    }
    return e.value;
  }

 private:
  static constexpr std::size_t kSize = 1024;
  struct Entry {
    const std::string* key = nullptr;
    std::optional<std::size_t> value;
  };
  const IdIndex& index_;
  std::array<Entry, kSize> entries_{};
};

// One shared text per distinct account id, asset id and currency of a run,
// so the events hold references rather than a string each. The activities'
// own texts are taken where they have them.
class RunTexts {
 public:
  RunTexts(std::size_t accounts, std::size_t assets) : accounts_(accounts), assets_(assets) {}

  // Ids of unknown accounts or assets (index -1) keep the activity's text.
  SharedString account(std::optional<std::size_t> index, const SharedString& id) {
    if (!index) return id;
    SharedString& t = accounts_[*index];
    // An empty text marks an account not met yet; the first activity to name it supplies the text
    // that later events share.
    if (t.empty()) t = id;
    return t;
  }
  OptionalSharedString asset(std::int32_t index, const OptionalSharedString& id) {
    if (!id || index < 0) return id;
    SharedString& t = assets_[static_cast<std::size_t>(index)];
    if (t.empty()) t = *id;
    return t;
  }
  // The run's one text of a pair's id (index in the ledger's pairs) and of
  // its accounts, made for the first of its legs.
  const PairTexts& pair(const TransferPair& p, std::int32_t index, const IdIndex& accounts) {
    // Grows on demand and needs an index of zero or more. Growing may move the entries, so the
    // returned reference holds only until a call with a higher index; compileActivity uses it
    // within one activity.
    if (static_cast<std::size_t>(index) >= pairs_.size()) pairs_.resize(static_cast<std::size_t>(index) + 1);
    std::optional<PairTexts>& t = pairs_[static_cast<std::size_t>(index)];
    if (!t) t = PairTexts{p.id, accountById(accounts, p.outAccountId), accountById(accounts, p.inAccountId)};
    return *t;
  }
  // Facts made by normalization share their currencies: the texts met
  // first are found by address, without hashing.
  const SharedString& currency(const SharedString& code) {
    for (std::size_t i = 0; i < fewCount_; ++i) {
      if (fewKeys_[i].sharesWith(code)) return few_[i];
    }
    const SharedString& shared = currencies_.get(code);
    // The first eight texts stay for the whole run and are never replaced. Currencies met after
    // that go through the pool each time.
    if (fewCount_ < few_.size()) {
      fewKeys_[fewCount_] = code;
      few_[fewCount_++] = shared;
    }
    return shared;
  }
  // An account's text by id, for the counterpart of a transfer.
  SharedString accountById(const IdIndex& accounts, const SharedString& id) {
    const std::optional<std::size_t> index = accounts.find(id);
    if (index && !accounts_[*index].empty()) return accounts_[*index];
    // An account whose own activities have not come up yet takes the pair's text as its shared
    // one, so its later events use the same text. An unknown id is returned unchanged.
    return account(index, id);
  }

 private:
  std::vector<SharedString> accounts_;
  std::vector<SharedString> assets_;
  std::vector<std::optional<PairTexts>> pairs_;
  SharedStringPool currencies_;
  std::array<SharedString, 8> fewKeys_;  // activities' currency texts
  std::array<SharedString, 8> few_;      // the run's text of each
  std::size_t fewCount_ = 0;
};

// Fills a default-constructed event in place (events are large: moving one
// costs as much as building it).
void compileActivity(EconomicEvent& e, const KernelAccount& account, std::optional<std::size_t> accountIndex,
                     const CanonicalActivity& a, Diagnostics& diagnostics, const CanonicalFacts& facts,
                     const IdIndex& accounts, AddressMemo& assets, const TransferPair* pair,
                     std::int32_t pairIndex, RunTexts& texts) {
  // A missing or unknown asset counts with a multiplier of one.
  Decimal m(1);
  std::int32_t assetIndex = -1;
  if (a.assetId) {
    if (auto i = assets.find(*a.assetId)) {
      assetIndex = static_cast<std::int32_t>(*i);
      m = facts.assets.at(*i).second.contractMultiplierOrOne();
    }
  }
  const OptionalSharedString assetId = texts.asset(assetIndex, a.assetId);
  e.action = actionFor(a, assetId, diagnostics);
  // Must come before the flow below, which reads the gross of e.cash. Diagnostics are appended in
  // the order of these calls, so reordering them also changes the order in which messages appear.
  e.cash = resolveCash(account, a, m, diagnostics);
  e.contribution = contributionFor(a, assetId, pair);
  static const PairTexts kNoPair;
  const PairTexts& pairTexts = pair ? texts.pair(*pair, pairIndex, accounts) : kNoPair;
  e.flow = flowFor(a, assetId, e.cash, m, pair, pairTexts, diagnostics);
  e.attribution = attributionFor(account, a);
  // A trade or split that got no action cannot change a position. The event stays in the ledger,
  // marked as rejected, so events and activities still match in number.
  e.isRejected = a.type == T::unknown ||
                 (e.action.kind == K::none && isType(a.type, {T::buy, T::sell, T::split}));
  e.activityId = a.id;
  e.type = a.type;
  e.subtype = a.subtype;
  e.accountId = texts.account(accountIndex, a.accountId);
  e.date = a.date;
  e.timestamp = a.timestamp;
  e.sequence = a.sequence;
  e.currency = texts.currency(a.currency);
  e.charges = EventCharges{a.fee, a.tax};
  if (pair) e.transferPairId = pairTexts.id;
  // Set only when the action carries the asset. A cash dividend that names an asset therefore
  // keeps the default index.
  if (e.action.assetId) e.assetIndex = assetIndex;
}

}  // namespace

// Gives callers outside a compile run the same cash rules. Its diagnostics are thrown away, so a
// missing amount shows only as an empty result.
std::optional<CashEffect> resolveActivityCash(const KernelAccount& account, const CanonicalActivity& activity,
                                              const Decimal& contractMultiplier) {
  Diagnostics ignored;
  return resolveCash(account, activity, contractMultiplier, ignored);
}

// The smallest step of a currency, which sellIsProvenNegative uses as its tolerance. The code is
// trimmed and put in upper case first, so " jpy" gives 1 and "kwd" gives 0.001. Anything not in
// the two tables gives 0.01, including unknown and empty codes.
Decimal minorUnitOf(std::string_view currencyCode) {
  static constexpr std::string_view kWhole[] = {"BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG",
                                                "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF"};
  static constexpr std::string_view kThousandth[] = {"BHD", "IQD", "JOD", "KWD", "LYD", "OMR", "TND"};
  const std::string code = upperAscii(trimmedText(currencyCode));
  for (std::string_view c : kWhole) {
    if (c == code) return Decimal(1);
  }
  for (std::string_view c : kThousandth) {
    if (c == code) return Decimal::fromScaled(1, 3);
  }
  return Decimal::fromScaled(1, 2);
}

// The plain comparison (date, timestamp, conversion-out first within a pair,
// sequence) is not a strict weak order: an unpaired conversion-out, an
// unpaired event and a paired event at one instant can form a cycle, which
// std::sort must not see. So events are ordered by (date, timestamp,
// sequence), and within each run of one instant every pair group (the
// unpaired events being one group) puts its conversion-out events into the
// group's earliest groupSlots.
void sortIntoEventOrder(std::vector<EconomicEvent>& events) {
  // Positions are sorted instead of the events, which are large; the events themselves move once,
  // at the end.
  std::vector<std::size_t> order(events.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto less = [&](std::size_t x, std::size_t y) {
    const EconomicEvent& a = events[x];
    const EconomicEvent& b = events[y];
    if (a.date != b.date) return a.date < b.date;
    if (auto c = compareInstants(a.timestamp, b.timestamp); c != 0) return c < 0;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    // The original position breaks full ties, which makes the order total and keeps equal events
    // as they came, although std::sort is not stable.
    return x < y;
  };
  // Events compiled from canonical facts come in this order already.
  if (!std::is_sorted(order.begin(), order.end(), less)) std::sort(order.begin(), order.end(), less);
  // Each pass handles one run [i, j) of events with the same date and instant. The sequence is not
  // part of the test, since conversion-out legs may overtake lower sequences within the run.
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    const EconomicEvent& first = events[order[i]];
    bool anyConversionOut = first.subtype == S::conversionOut;
    while (j < order.size() && events[order[j]].date == first.date &&
           compareInstants(events[order[j]].timestamp, first.timestamp) == 0) {
      anyConversionOut = anyConversionOut || events[order[j]].subtype == S::conversionOut;
      ++j;
    }
    if (anyConversionOut && j - i > 1) {
      // Slots of each pair group in this run, and its members in sequence.
      std::unordered_map<std::string, std::vector<std::size_t>> groupSlots;
      // The key shared by the events outside a pair; a single zero byte stays distinct from an
      // empty pair id.
      const std::string unpaired(1, '\0');
      for (std::size_t k = i; k < j; ++k) {
        const EconomicEvent& e = events[order[k]];
        groupSlots[e.transferPairId ? e.transferPairId->str() : unpaired].push_back(k);
      }
      std::vector<std::size_t> regrouped(order.begin() + static_cast<std::ptrdiff_t>(i),
                                         order.begin() + static_cast<std::ptrdiff_t>(j));
      for (auto& [key, positions] : groupSlots) {
        std::vector<std::size_t> members;
        members.reserve(positions.size());
        for (std::size_t k : positions) {
          if (events[order[k]].subtype == S::conversionOut) members.push_back(order[k]);
        }
        // Nothing can change places when a group has no conversion-out or consists of nothing
        // else.
        if (members.empty() || members.size() == positions.size()) continue;
        for (std::size_t k : positions) {
          if (events[order[k]].subtype != S::conversionOut) members.push_back(order[k]);
        }
        // A group's events are dealt back into the places the group already held, so other groups
        // do not shift. With an incoming leg of pair A, an unpaired buy and the conversion-out of
        // A at places 0, 1 and 2, the result is conversion-out, buy, incoming leg. Groups hold
        // separate places, so the map's iteration order does not matter.
        for (std::size_t n = 0; n < positions.size(); ++n) regrouped[positions[n] - i] = members[n];
      }
      std::copy(regrouped.begin(), regrouped.end(), order.begin() + static_cast<std::ptrdiff_t>(i));
    }
    i = j;
  }
  applyPermutationInPlace(events, order);
}

// --------------------------------------------------------------------- step

struct CompileStep::State {
  // Held by reference: the facts must outlive the step and stay unchanged, as the indexes and
  // memos keep views and addresses of their texts.
  const CanonicalFacts& facts;
  ProgressCallback onProgress;
  enum class Phase { start, activities, done };
  Phase phase = Phase::start;
  // Position of the next activity to compile, kept between calls of advance.
  std::size_t next = 0;
  CompiledLedger ledger;
  static constexpr std::size_t kIdsAhead = 8;
  std::vector<std::int32_t> pairOfActivity;  // by activity position: pair index or -1
  IdIndex accountIndex;
  IdIndex assetIndex;
  // Bound to the indexes above, which must be declared first. pairLegs later assigns into those
  // same objects, so the references stay good.
  AddressMemo accountMemo{accountIndex};
  AddressMemo assetMemo{assetIndex};
  RunTexts texts;
  // Whether the events so far came in event order, and whether any is a
  // conversion-out leg (the only events the pair rule can move).
  bool inOrder = true;
  bool anyConversionOut = false;

  State(const CanonicalFacts& f, ProgressCallback cb)
      : facts(f), onProgress(std::move(cb)), texts(f.accounts.size(), f.assets.size()) {}

  void report(std::size_t done) const {
    if (onProgress) {
      onProgress(KernelProgress{KernelStage::compile, static_cast<std::int64_t>(done),
                                static_cast<std::int64_t>(facts.activities.size())});
    }
  }

  // Runs once before the first compileOne, which needs the pairs, both indexes and the reserved
  // events. Entry i of `legs` belongs to entry i of transferPairs.
  void pairLegs() {
    std::vector<PairLegPositions> legs;
    ledger.transferPairs = resolveAllPairs(facts.activities, facts.accounts, facts.assets, ledger.diagnostics, legs);
    accountIndex = indexOfIds(facts.accounts);
    assetIndex = indexOfIds(facts.assets);
    // Canonical activities carry unique ids, so a leg's position stands for
    // its id; each activity is a leg of at most one pair.
    pairOfActivity.assign(facts.activities.size(), -1);
    for (std::size_t i = 0; i < legs.size(); ++i) {
      pairOfActivity[legs[i].out] = static_cast<std::int32_t>(i);
      pairOfActivity[legs[i].in] = static_cast<std::int32_t>(i);
    }
    reserveFresh(ledger.events, facts.activities.size());
  }

  void compileOne(std::size_t at) {
    const CanonicalActivity& a = facts.activities[at];
    // The activity id is shared into the event: ask for its text a few
    // activities ahead, as it lies apart from the activity.
    // Shown by bench_kernel BM_CompileLedger.
    if (at + kIdsAhead < facts.activities.size()) {
      __builtin_prefetch(&facts.activities[at + kIdsAhead].id.str());
    }
    // Hides the member of the same name, the id index, which is why the call below passes
    // this->accountIndex.
    const std::optional<std::size_t> accountIndex = accountMemo.find(a.accountId);
    // Normalization keeps only activities of known accounts; facts read back
    // from elsewhere may not, and such an activity is compiled against an
    // empty account of its own id.
    static const KernelAccount kNoAccount{};
    const TransferPair* pair = nullptr;
    const std::int32_t pairIndex = pairOfActivity[at];
    if (pairIndex >= 0) pair = &ledger.transferPairs[static_cast<std::size_t>(pairIndex)];
    EconomicEvent& e = ledger.events.emplace_back();
    compileActivity(e, accountIndex ? facts.accounts.at(*accountIndex).second : kNoAccount, accountIndex, a,
                    ledger.diagnostics, facts, this->accountIndex, assetMemo, pair, pairIndex, texts);
    e.accountIndex = accountIndex ? static_cast<std::int32_t>(*accountIndex) : -1;
    e.pairIndex = pairIndex;
    anyConversionOut = anyConversionOut || e.subtype == ActivitySubtype::conversionOut;
    // Comparing neighbours is enough, as the order is transitive. A tie on date, instant and
    // sequence counts as out of order; that merely leads to sortIntoEventOrder, which keeps tied
    // events in place.
    if (inOrder && ledger.events.size() > 1) {
      const EconomicEvent& p = ledger.events[ledger.events.size() - 2];
      inOrder = p.date != e.date ? p.date < e.date
                                 : (compareInstants(p.timestamp, e.timestamp) < 0 ||
                                    (compareInstants(p.timestamp, e.timestamp) == 0 && p.sequence < e.sequence));
    }
  }
};

CompileStep::CompileStep(const CanonicalFacts& facts, ProgressCallback onProgress)
    : s_(std::make_unique<State>(facts, std::move(onProgress))) {}

CompileStep::~CompileStep() = default;

// Does one chunk of work and returns true while activities remain. Call it until it gives false
// and only then take the result; calls after that do nothing.
bool CompileStep::advance() {
  State& s = *s_;
  const std::size_t n = s.facts.activities.size();
  switch (s.phase) {
    case State::Phase::start:
      s.pairLegs();
      s.phase = State::Phase::activities;
      [[fallthrough]];
    case State::Phase::activities: {
      // Stops at the next multiple of kChunk, or at the last activity. Without activities the
      // first call goes straight on to the final report and ends the step.
      const std::size_t end = std::min(n, (s.next / kChunk + 1) * kChunk);
      for (; s.next < end; ++s.next) s.compileOne(s.next);
      if (s.next < n) {
        s.report(s.next);
        return true;
      }
      // Events compiled from canonical facts come in order already; then
      // only conversion-out legs can change places.
      if (!s.inOrder || s.anyConversionOut) sortIntoEventOrder(s.ledger.events);
      s.report(n);
      s.phase = State::Phase::done;
      return false;
    }
    case State::Phase::done:
      return false;
  }
  return false;
}

// Moves the ledger out, so call it once, after advance has returned false; before that the events
// are incomplete and perhaps unsorted.
CompiledLedger CompileStep::takeResult() { return std::move(s_->ledger); }

CompiledLedger compileLedger(const CanonicalFacts& facts) {
  CompileStep step(facts);
  runToEnd(step);
  return step.takeResult();
}

// The same step as compileLedger, driven by the scheduler so that other work can run in between.
// The facts and the scheduler are taken by reference and must live until the task completes, not
// merely until this call returns.
QCoro::Task<CompiledLedger> compileLedgerAsync(const CanonicalFacts& facts, YieldingKernelScheduler& scheduler,
                                               ProgressCallback onProgress) {
  CompileStep step(facts, std::move(onProgress));
  co_await runCooperatively(step, scheduler);
  co_return step.takeResult();
}

}  // namespace cindral::kernel
