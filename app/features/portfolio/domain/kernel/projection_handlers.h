#pragma once
// The event handlers of the projection. Each works on the event's working
// state; a handler refuses the whole event by throwing RejectedActivity,
// which only the projection's safe application catches.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/lots.h"
#include "features/portfolio/domain/kernel/working_state.h"

namespace cindral::kernel {

class RejectedActivity : public std::exception {
 public:
  RejectedActivity(ActivityIssueKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ActivityIssueKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  ActivityIssueKind kind_;
  std::string message_;
};

// Recorded split days by asset.
using SplitDateIndex = std::unordered_map<std::string, SplitDates, TextHash, std::equal_to<>>;

// What one event's handlers see.
struct EventContext {
  const CanonicalFacts& facts;
  const ResolvedSurfaces& surfaces;
  const EconomicEvent& event;
  const TransferPair* pair;  // resolved: none when unpaired or external
  Diagnostics& diagnostics;  // the run's
  std::vector<ActivityIssue>& issues;  // the run's
  WorkingState& state;
  CostBasisMethod method;
  const SplitDateIndex& splitDates;
  // The action's asset: the facts' record (null when unknown), its key, and
  // its recorded split days.
  const KernelAsset* asset;
  AssetKey assetKey;
  const SplitDates& assetSplitDates;
  FxMemo* fx = nullptr;

  const std::string& baseCurrency() const noexcept { return facts.policy.baseCurrency; }
  const std::string& accountCurrency() const noexcept { return state.currency(); }
  Decimal convert(const Decimal& amount, std::string_view from, std::string_view to) const {
    return convertForEvent(amount, from, to, event.date, surfaces, diagnostics, event, fx);
  }
  std::optional<Decimal> rate(std::string_view from, std::string_view to) const {
    return rateForEvent(surfaces, from, to, event.date, diagnostics, event, fx);
  }
  bool hasRate(std::string_view from, std::string_view to) const {
    return hasRateOn(surfaces, from, to, event.date, fx);
  }
  void addLot(PositionState& position, const LotOpening& opening) const {
    addExistingLot(position, opening, surfaces, diagnostics, event, fx);
  }
  const SplitDates& splitDatesOf(std::string_view assetId) const;
  [[noreturn]] void reject(ActivityIssueKind kind, std::string message) const;
  // An issue that does not refuse the event.
  void addIssue(ActivityIssueKind kind, std::string message) const;
  // A lot id of this event: event id + suffix.
  SharedText lotId(std::string_view suffix) const {
    return SharedText::concat(event.activityId, std::string(":event").append(suffix));
  }
  // The activity id as the lots this event opens record it (made once).
  const SharedText& activityText() const {
    if (!activityText_) activityText_ = SharedText(event.activityId);
    return activityText_;
  }
  mutable SharedText activityText_ = {};
};

// Dispatches the event to its handlers.
void applyEvent(const EventContext& ctx);

// The event's asset; rejects the event when the ledger does not know it.
const KernelAsset& requireAsset(const EventContext& ctx);

// Cash, contribution, income.
void bookCash(const EventContext& ctx);
void applyContribution(const EventContext& ctx);
void applyIncome(const EventContext& ctx);
void applyInKindIncome(const EventContext& ctx);
void applyNotionalDistribution(const EventContext& ctx);
// Capital and expiry.
void applyReturnOfCapital(const EventContext& ctx);
void applyOptionExpiry(const EventContext& ctx);
// Trades.
void applyBuy(const EventContext& ctx);
void applySell(const EventContext& ctx);
// Transfers and conversions.
void applyTransferOut(const EventContext& ctx);
void applyTransferIn(const EventContext& ctx);
void applySplit(const EventContext& ctx, std::string_view assetId, const Decimal& ratio);

}  // namespace cindral::kernel
