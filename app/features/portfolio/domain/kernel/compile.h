#pragma once
// The compile stage: every canonical activity becomes one economic event
// that says what it does to positions, cash, contributed capital, flows and
// income, after the legs of transfers and conversions are paired.

#include <optional>
#include <string>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/optional_decimal.h"
#include "features/portfolio/domain/kernel/progress.h"

namespace cindral::kernel {

// Two legs that belong together: a transfer between accounts, a currency
// exchange inside one account, or the conversion of one security into
// another.
// The texts are the legs' own (shared) ones.
struct TransferPair {
  SharedString id;  // the group id; "conv:..." for conversions
  SharedString outActivityId;
  SharedString inActivityId;
  SharedString outAccountId;
  SharedString inAccountId;
  bool isSameAccountExchange = false;
  bool isConversion = false;
  bool isExternal = false;  // one side's account is unknown, archived or holdings-tracked

  friend bool operator==(const TransferPair&, const TransferPair&) = default;
};

// The records of an event keep their small members last, beside the
// byte-aligned figures, so little of them is padding.
struct EventAction {
  OptionalSharedString assetId;
  OptionalSharedString groupId;  // expiry, conversions and security transfers
  OptionalDecimal quantity;  // never negative; the kind gives the direction
  OptionalDecimal unitPrice;
  OptionalDecimal ratio;  // split only
  EventActionKind kind = EventActionKind::none;

  Decimal quantityOrZero() const { return quantity ? *quantity : Decimal(); }
  Decimal unitPriceOrZero() const { return unitPrice ? *unitPrice : Decimal(); }

  friend bool operator==(const EventAction&, const EventAction&) = default;
};

struct CashEffect {
  Decimal amount;         // signed final change of the cash balance, charges included
  OptionalDecimal gross;  // signed amount before charges; absent when it would be negative
  OptionalDecimal fxRate;  // only with accountCurrency booking
  CashBooking booking = CashBooking::activityCurrency;

  friend bool operator==(const CashEffect&, const CashEffect&) = default;
};

struct EventCharges {
  Decimal fee;
  Decimal tax;

  friend bool operator==(const EventCharges&, const EventCharges&) = default;
};

struct EventContribution {
  OptionalSharedString assetId;
  OptionalDecimal amount;  // cashGross: signed
  OptionalDecimal quantity;
  OptionalDecimal bookBasis;  // without the contract multiplier
  ContributionKind kind = ContributionKind::none;

  friend bool operator==(const EventContribution&, const EventContribution&) = default;
};

struct EventFlow {
  OptionalSharedString assetId;
  OptionalSharedString counterpartAccountId;
  OptionalSharedString pairId;
  OptionalDecimal amount;  // not negative (cash flows)
  OptionalDecimal quantity;
  OptionalDecimal bookBasis;  // times the contract multiplier
  FlowBoundary boundary = FlowBoundary::none;
  FlowValueKind valueKind = FlowValueKind::none;

  friend bool operator==(const EventFlow&, const EventFlow&) = default;
};

struct Attributed {
  OptionalDecimal income;
  OptionalDecimal fees;
  OptionalDecimal taxes;

  Decimal incomeOrZero() const { return income ? *income : Decimal(); }
  Decimal feesOrZero() const { return fees ? *fees : Decimal(); }
  Decimal taxesOrZero() const { return taxes ? *taxes : Decimal(); }

  friend bool operator==(const Attributed&, const Attributed&) = default;
};

// The members that passes over every event read come first, so such a pass
// touches few cache lines of each (large) event.
struct EconomicEvent {
  ActivityType type = ActivityType::unknown;
  std::optional<ActivitySubtype> subtype;
  bool isRejected = false;
  // Positions of the account, the action's asset and the pair in the facts'
  // accounts, the facts' assets and the ledger's pairs the event was
  // compiled with (-1: none), so later stages need no text lookups.
  std::int32_t accountIndex = -1;
  std::int32_t assetIndex = -1;
  std::int32_t pairIndex = -1;
  KernelDate date;
  std::int64_t sequence = 0;
  KernelTime timestamp;
  // Compiling shares one text per distinct activity, pair, account, asset
  // and currency across the run's events.
  OptionalSharedString transferPairId;
  Attributed attribution;
  EventFlow flow;
  SharedString activityId;
  SharedString accountId;
  SharedString currency;
  std::optional<CashEffect> cash;
  EventCharges charges;
  EventAction action;
  EventContribution contribution;

  std::string id() const { return activityId + ":event"; }

  friend bool operator==(const EconomicEvent&, const EconomicEvent&) = default;
};

struct CompiledLedger {
  std::vector<EconomicEvent> events;  // event order
  Diagnostics diagnostics;
  std::vector<TransferPair> transferPairs;  // transfer pairs, then conversion pairs

  friend bool operator==(const CompiledLedger&, const CompiledLedger&) = default;
};

CompiledLedger compileLedger(const CanonicalFacts& facts);
// Reports (compile, j, n) and gives way before every activity j that is a
// positive multiple of 100, and (n, n) at the end. The facts must outlive
// the task.
QCoro::Task<CompiledLedger> compileLedgerAsync(const CanonicalFacts& facts, YieldingKernelScheduler& scheduler,
                                               ProgressCallback onProgress);

// Sorts into event order: date, timestamp, then sequence, except that on
// equal date and timestamp a conversion-out event goes before the other
// events of its pair (events without a pair count as one group).
void sortIntoEventOrder(std::vector<EconomicEvent>& events);

// Pairing, in the order compileLedger runs it; each appends its diagnostics.
std::vector<TransferPair> resolveTransferPairs(const std::vector<CanonicalActivity>& activities,
                                               const OrderedIdMap<KernelAccount>& accounts, Diagnostics& diagnostics);
std::vector<TransferPair> resolveConversionPairs(const std::vector<CanonicalActivity>& activities,
                                                 const OrderedIdMap<KernelAccount>& accounts,
                                                 const OrderedIdMap<KernelAsset>& assets, Diagnostics& diagnostics);
// Both pairings in that order in one pass over the activities, with each
// pair's legs as positions in `activities` appended to `legs`.
struct PairLegPositions {
  std::size_t out = 0;
  std::size_t in = 0;
};
std::vector<TransferPair> resolveAllPairs(const std::vector<CanonicalActivity>& activities,
                                          const OrderedIdMap<KernelAccount>& accounts,
                                          const OrderedIdMap<KernelAsset>& assets, Diagnostics& diagnostics,
                                          std::vector<PairLegPositions>& legs);
// Why a conversion pair cannot stand ("跨日", ...), or nothing.
std::optional<std::string> conversionPairInvalidReason(const std::vector<CanonicalActivity>& activities,
                                                       const CanonicalActivity& in, const CanonicalActivity& out);

// The cash effect compiling gives one activity of `account`, whose asset
// has `contractMultiplier` (1 without); its diagnostics are dropped.
std::optional<CashEffect> resolveActivityCash(const KernelAccount& account, const CanonicalActivity& activity,
                                              const Decimal& contractMultiplier);

// What the projection adds to which cash bucket for a cash effect: the
// amount times the rate in the account currency when booked there with a
// positive rate, else the amount in the event currency.
struct BookedCash {
  std::string_view currency;
  Decimal amount;
};
inline BookedCash bookedCashOf(const CashEffect& cash, std::string_view eventCurrency,
                               std::string_view accountCurrency) {
  if (cash.booking == CashBooking::accountCurrency && cash.fxRate && cash.fxRate->isPositive()) {
    return {accountCurrency, cash.amount * *cash.fxRate};
  }
  return {eventCurrency, cash.amount};
}

// The smallest unit of a currency: 1, 0.001 or 0.01.
Decimal minorUnitOf(std::string_view currencyCode);

class CompileStep final : public KernelStep {
 public:
  static constexpr std::size_t kChunk = 100;

  CompileStep(const CanonicalFacts& facts, ProgressCallback onProgress = {});
  ~CompileStep() override;
  bool advance() override;
  CompiledLedger takeResult();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace cindral::kernel
