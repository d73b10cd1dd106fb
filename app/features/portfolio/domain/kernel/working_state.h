#pragma once
// What one event is applied to. The event changes the account's positions
// in place, keeping just enough to undo: a position that only gains lots
// and totals (buys, income) remembers its lot count and totals; any other
// change keeps a copy of the position first. Cash buckets and totals are
// worked on as copies, new positions are kept aside, and what the event does
// to the run's pending transferred lots is journaled. Committing normalises
// what the event touched and stores it; rolling back restores everything,
// so a refused event leaves no trace. Untouched parts were normalised when
// they were last changed, so the result equals normalising everything.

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

// What a run keeps of each position of an account between events, so an
// event need not sum the lots of a position it does not change: the
// position's quantity (PositionState::quantity) and whether a lot is short.
struct PositionSummary {
  bool valid = false;
  bool shortLot = false;
  bool inDateOrder = true;  // lotsInDateOrder
  // The position object was made by this run (created, or cloned from a
  // shared one), so only the run's own copies can share it.
  bool madeByRun = false;
  Decimal quantity;
};
using PositionSummaries = std::vector<PositionSummary>;  // by position slot

class WorkingState {
 public:
  explicit WorkingState(PendingTransferredLots& pending) : pending_(pending) {}
  WorkingState(const WorkingState&) = delete;
  WorkingState& operator=(const WorkingState&) = delete;

  // Starts a new event on `base` (anything not committed is dropped).
  // `slotTable` maps asset indexes to the base's position slots (-1: none);
  // commit keeps it up to date.
  // `summaries`, when given, holds what is known of the base's positions;
  // the base must then change only through working states begun with it.
  void begin(AccountState& base, std::vector<std::int32_t>* slotTable = nullptr,
             PositionSummaries* summaries = nullptr);
  // Positions shared with other states are cloned before a change. With
  // `on`, positions the summaries mark as made by the run are shared only
  // with read-only copies on this thread, and their clone lends them the
  // exact-size lots (AccountState::mutableAtLendingBuffers).
  void lendBuffersToSharers(bool on) { lendBuffers_ = on; }

  const std::string& accountId() const noexcept { return base_->accountId(); }
  const std::string& currency() const noexcept { return base_->currency(); }

  void addCash(std::string_view currency, const Decimal& amount);
  // The position as the event sees it, or null.
  const PositionState* findPosition(AssetKey asset) const;
  const PositionState* findPosition(std::string_view assetId) const { return findPosition(AssetKey{assetId}); }
  // The quantity of the position as the event sees it (0 without one), and
  // whether it holds a short lot.
  Decimal quantityOf(AssetKey asset);
  bool holdsShortLot(AssetKey asset);
  // lotsInDateOrder of a position the event has not touched; else nothing.
  std::optional<bool> knownDateOrder(AssetKey asset);
  // The position for any change, or null when the account has none.
  PositionState* mutablePosition(AssetKey asset);
  // The same for a handler that has ruled out every refusal of the event:
  // the position is changed without an undo copy, and rolling back such a
  // change throws std::logic_error.
  PositionState* mutablePositionFinal(AssetKey asset);
  PositionState* mutablePosition(std::string_view assetId) { return mutablePosition(AssetKey{assetId}); }
  // The position for any change, created empty in `currency` when missing.
  PositionState& position(AssetKey asset, std::string_view currency);
  PositionState& position(std::string_view assetId, std::string_view currency) {
    return position(AssetKey{assetId}, currency);
  }
  // The position for appending lots and adding to its totals only (existing
  // lots must not change), created when missing; or, without a currency,
  // null when missing.
  PositionState& positionForAppend(AssetKey asset, std::string_view currency);
  PositionState* positionForTotals(AssetKey asset);
  AccountTotals& totals();
  void addDisposal(LotDisposal disposal);
  // One shared text per distinct value for the records of the run (the
  // base currency of its disposals).
  const SharedString& sharedText(std::string_view text) { return texts_.get(text); }

  void storePending(std::string_view pairId, std::vector<RemovedLot> lots);
  // Takes the pair's parts out (nothing when none were stored).
  std::optional<std::vector<RemovedLot>> takePending(std::string_view pairId);

  // Stores the event's changes; the slots of changed positions are appended
  // to `changedSlots` when given, and with `firstNewLots` for each the index
  // from which lots were only appended (SnapshotBuilder::kAnyLot when any
  // lot may have changed). Returns the number of disposals added.
  std::size_t commit(std::vector<std::size_t>* changedSlots = nullptr,
                     std::vector<std::size_t>* firstNewLots = nullptr);
  // Drops the event's changes and restores the pending lots. Throws
  // std::logic_error, changing nothing, when a position was taken with
  // mutablePositionFinal.
  void rollback();

 private:
  enum class Mode : std::uint8_t { created, append, change, final };
  struct Touched {
    std::size_t slot = 0;
    std::int32_t assetIndex = -1;
    Mode mode = Mode::change;
    PositionState* live = nullptr;  // the base's position (or `aside` for a new one)
    // Undo data: lot count and totals (append), or the whole position
    // (change); none for a final change.
    std::size_t lotCount = 0;
    PositionState aside;  // the new position, or the copy kept for undo
  };
  Touched* findTouched(AssetKey asset) const;
  // The summary of an untouched base position, made when missing; null
  // without summaries.
  const PositionSummary* baseSummary(std::size_t slot);
  static void summarize(const PositionState& p, PositionSummary& out);
  void summarizeCommitted(const Touched& t);
  std::optional<std::size_t> baseSlot(AssetKey asset) const;
  Touched& nextTouched();
  Touched* touchBase(AssetKey asset, Mode mode);
  Touched& create(AssetKey asset, std::string_view currency);
  static void keepTotals(const PositionState& from, PositionState& to);
  void journalPending(std::string_view pairId);
  void clear();

  AccountState* base_ = nullptr;
  std::vector<std::int32_t>* slotTable_ = nullptr;
  PositionSummaries* summaries_ = nullptr;
  PendingTransferredLots& pending_;
  std::vector<std::pair<std::size_t, CashBucket>> cash_;  // base index or npos for a new bucket
  std::vector<std::unique_ptr<Touched>> touched_;          // reused between events
  std::size_t touchedCount_ = 0;
  std::size_t createdCount_ = 0;
  bool totalsTouched_ = false;
  bool lendBuffers_ = false;
  AccountTotals totals_;
  std::vector<LotDisposal> disposals_;
  SharedStringPool texts_;
  std::vector<std::pair<std::string, std::optional<std::vector<RemovedLot>>>> pendingJournal_;
};

}  // namespace cindral::kernel
