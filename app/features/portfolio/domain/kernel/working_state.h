#pragma once
// The working copy one event is applied to. Instead of copying the whole
// account state per event, it copies only what the event touches (cash
// buckets, positions, the totals) on first use and records what it does to
// the run's pending transferred lots. Committing normalises the touched
// parts and stores them; rolling back drops them and restores the pending
// lots, so a refused event leaves no trace. Untouched parts were normalised
// when they were last changed, so the result equals normalising everything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/portfolio/domain/kernel/account_state.h"

namespace cindral::kernel {

// Parts released by transfer-out legs, by pair id, until the in leg takes them.
using PendingTransferredLots = std::unordered_map<std::string, std::vector<RemovedLot>, TextHash, std::equal_to<>>;

// An asset as an event names it: its id and, when known, its position in
// the facts' assets, which finds the account's position through the run's
// slot table instead of by text.
struct AssetKey {
  std::string_view id;
  std::int32_t index = -1;
};

class WorkingState {
 public:
  explicit WorkingState(PendingTransferredLots& pending) : pending_(pending) {}
  WorkingState(const WorkingState&) = delete;
  WorkingState& operator=(const WorkingState&) = delete;

  // Starts a new event on `base` (anything not committed is dropped).
  // `slotTable` maps asset indexes to the base's position slots (-1: none);
  // commit keeps it up to date.
  void begin(AccountState& base, std::vector<std::int32_t>* slotTable = nullptr);

  const std::string& accountId() const noexcept { return base_->accountId(); }
  const std::string& currency() const noexcept { return base_->currency(); }

  void addCash(std::string_view currency, const Decimal& amount);
  // The position as the event sees it, or null.
  const PositionState* findPosition(AssetKey asset) const;
  const PositionState* findPosition(std::string_view assetId) const { return findPosition(AssetKey{assetId}); }
  // The position to change, or null when the account has none.
  PositionState* mutablePosition(AssetKey asset);
  PositionState* mutablePosition(std::string_view assetId) { return mutablePosition(AssetKey{assetId}); }
  // The position to change, created empty in `currency` when missing.
  PositionState& position(AssetKey asset, std::string_view currency);
  PositionState& position(std::string_view assetId, std::string_view currency) {
    return position(AssetKey{assetId}, currency);
  }
  AccountTotals& totals();
  void addDisposal(LotDisposal disposal);

  void storePending(std::string_view pairId, std::vector<RemovedLot> lots);
  // Takes the pair's parts out (nothing when none were stored).
  std::optional<std::vector<RemovedLot>> takePending(std::string_view pairId);

  // Stores the event's changes; the slots of changed positions are appended
  // to `changedSlots` when given. Returns the number of disposals added.
  std::size_t commit(std::vector<std::size_t>* changedSlots = nullptr);
  // Drops the event's changes and restores the pending lots.
  void rollback();

 private:
  struct Touched {
    std::size_t slot = 0;
    std::int32_t assetIndex = -1;
    bool created = false;
    PositionState position;
  };
  Touched* findTouched(AssetKey asset) const;
  std::optional<std::size_t> baseSlot(AssetKey asset) const;
  Touched& nextTouched();
  void journalPending(std::string_view pairId);
  void clear();

  AccountState* base_ = nullptr;
  std::vector<std::int32_t>* slotTable_ = nullptr;
  PendingTransferredLots& pending_;
  std::vector<std::pair<std::size_t, CashBucket>> cash_;  // base index or npos for a new bucket
  std::vector<std::unique_ptr<Touched>> touched_;          // reused between events
  std::size_t touchedCount_ = 0;
  std::size_t createdCount_ = 0;
  bool totalsTouched_ = false;
  AccountTotals totals_;
  std::vector<LotDisposal> disposals_;
  std::vector<std::pair<std::string, std::optional<std::vector<RemovedLot>>>> pendingJournal_;
};

}  // namespace cindral::kernel
