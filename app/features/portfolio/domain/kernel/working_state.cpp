/*
 * Applies one event to an account's state and then either stores or undoes it. begin picks the
 * account; the accessors record each position the event changes in touched_, with a mode that says
 * how much undo data exists, while cash, totals and disposals are staged beside the base. commit
 * and rollback both walk touched_ by mode and end in clear, so the object can serve the next
 * event. begin has to come before any access, because base_ is null until then.
 */
#include "features/portfolio/domain/kernel/working_state.h"

#include <algorithm>
#include <stdexcept>

#include "features/portfolio/domain/kernel/lots.h"

namespace cindral::kernel {
namespace {
// Marks a staged cash bucket that the base lacks. commit appends such a bucket, where any other
// value is used directly as an index into the base's cash.
constexpr std::size_t kNew = static_cast<std::size_t>(-1);
}  // namespace

// Resets the bookkeeping and undoes nothing, so rollback must finish before calling it. touched_
// keeps its objects and just the count drops to 0, which lets later events reuse their lot
// buffers.
void WorkingState::clear() {
  cash_.clear();
  touchedCount_ = 0;
  createdCount_ = 0;
  totalsTouched_ = false;
  disposals_.clear();
  pendingJournal_.clear();
}

void WorkingState::begin(AccountState& base, std::vector<std::int32_t>* slotTable, PositionSummaries* summaries) {
  clear();
  base_ = &base;
  slotTable_ = slotTable;
  summaries_ = summaries;
}

// Fills all three facts in one pass. A position without lots counts as in date order and not
// short. The order test compares neighbours and stays false after the first pair that fails.
void WorkingState::summarize(const PositionState& p, PositionSummary& out) {
  out.quantity = p.quantity();
  bool shortLot = false;
  bool inDateOrder = true;
  for (std::size_t i = 0; i < p.lots.size(); ++i) {
    const Lot& lot = p.lots[i];
    shortLot = shortLot || lot.quantity.isNegative();
    if (i > 0 && inDateOrder) inDateOrder = lotBefore(p.lots[i - 1], lot);
  }
  out.shortLot = shortLot;
  out.inDateOrder = inDateOrder;
  out.valid = true;
}

// Computes a summary on first use and keeps it for later events. The returned pointer goes into
// the vector, so a later resize can invalidate it; callers read it at once.
const PositionSummary* WorkingState::baseSummary(std::size_t slot) {
  if (!summaries_) return nullptr;
  if (slot >= summaries_->size()) summaries_->resize(slot + 1);
  PositionSummary& s = (*summaries_)[slot];
  if (!s.valid) summarize(base_->positionAt(slot), s);
  return &s;
}

std::optional<bool> WorkingState::knownDateOrder(AssetKey asset) {
  // The stored summary describes the position as it was before this event, so a touched position
  // gets no answer.
  if (findTouched(asset)) return std::nullopt;
  const std::optional<std::size_t> slot = baseSlot(asset);
  if (!slot) return std::nullopt;
  if (const PositionSummary* s = baseSummary(*slot)) return s->inDateOrder;
  return std::nullopt;
}

Decimal WorkingState::quantityOf(AssetKey asset) {
  // The touched position comes first, since summaries are brought up to date at commit and would
  // miss what this event has changed so far.
  if (Touched* t = findTouched(asset)) return t->live->quantity();
  const std::optional<std::size_t> slot = baseSlot(asset);
  if (!slot) return Decimal();
  if (const PositionSummary* s = baseSummary(*slot)) return s->quantity;
  return base_->positionAt(*slot).quantity();
}

// One negative lot is enough: lots of 10 and -3 give true, whatever they sum to.
bool WorkingState::holdsShortLot(AssetKey asset) {
  auto anyShort = [](const PositionState& p) {
    return std::any_of(p.lots.begin(), p.lots.end(), [](const Lot& l) { return l.quantity.isNegative(); });
  };
  if (Touched* t = findTouched(asset)) return anyShort(*t->live);
  const std::optional<std::size_t> slot = baseSlot(asset);
  if (!slot) return false;
  if (const PositionSummary* s = baseSummary(*slot)) return s->shortLot;
  return anyShort(base_->positionAt(*slot));
}

// After the position's changes were normalised: lots only appended carry
// the summary forward (exact sums, as summing every lot again gives).
void WorkingState::summarizeCommitted(const Touched& t) {
  if (t.slot >= summaries_->size()) summaries_->resize(t.slot + 1);
  PositionSummary& s = (*summaries_)[t.slot];
  s.madeByRun = true;
  // A new position has been moved into the base by now.
  const PositionState& p = t.mode == Mode::created ? base_->positionAt(t.slot) : *t.live;
  const std::vector<Lot>& lots = p.lots;
  // With lotCount 3 and five lots now, just lots 3 and 4 are added to the old summary. Lot 3 is
  // also compared with lot 2, so the seam between old and new lots is checked. Without a valid
  // earlier summary there is nothing to extend and the position is summed in full.
  if (t.mode == Mode::append && s.valid && t.lotCount <= lots.size()) {
    for (std::size_t i = t.lotCount; i < lots.size(); ++i) {
      const Lot& lot = lots[i];
      s.quantity += lot.effectiveQuantity();
      s.shortLot = s.shortLot || lot.quantity.isNegative();
      if (i > 0 && s.inDateOrder) s.inDateOrder = lotBefore(lots[i - 1], lot);
    }
    return;
  }
  summarize(p, s);
}

std::optional<std::size_t> WorkingState::baseSlot(AssetKey asset) const {
  if (slotTable_ && asset.index >= 0 && static_cast<std::size_t>(asset.index) < slotTable_->size()) {
    // A negative entry is a final "no position"; there is no second search by text. The table must
    // therefore know of every new position, which commit sees to. The text search serves keys
    // without an index or beyond the table.
    const std::int32_t slot = (*slotTable_)[static_cast<std::size_t>(asset.index)];
    return slot < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(slot));
  }
  return base_->slotOf(asset.id);
}

// Keeps one staged bucket per currency, holding the resulting balance and not the difference. With
// 100 in the base, adding -30 and then 5 leaves a staged 75, while the base still reads 100 until
// commit.
void WorkingState::addCash(std::string_view currency, const Decimal& amount) {
  for (auto& [index, bucket] : cash_) {
    if (bucket.currency == currency) {
      bucket.amount += amount;
      return;
    }
  }
  const std::vector<CashBucket>& cash = base_->cash_;
  for (std::size_t i = 0; i < cash.size(); ++i) {
    if (cash[i].currency == currency) {
      cash_.emplace_back(i, CashBucket{cash[i].currency, cash[i].amount + amount});
      return;
    }
  }
  cash_.emplace_back(kNew, CashBucket{std::string(currency), amount});
}

WorkingState::Touched* WorkingState::findTouched(AssetKey asset) const {
  for (std::size_t i = 0; i < touchedCount_; ++i) {
    Touched& t = *touched_[i];
    // Indexes decide when both sides have one; otherwise the ids are compared, so a position
    // touched by text is still found by a key with an index, and the other way round.
    if (asset.index >= 0 && t.assetIndex >= 0 ? t.assetIndex == asset.index : t.live->assetId == asset.id) {
      return &t;
    }
  }
  return nullptr;
}

WorkingState::Touched& WorkingState::nextTouched() {
  // Each entry is allocated on its own, so references to it, and a live pointer to its own aside,
  // survive growth of the vector. A reused entry still holds old values, and the caller must set
  // those its mode relies on.
  if (touchedCount_ == touched_.size()) touched_.push_back(std::make_unique<Touched>());
  return *touched_[touchedCount_++];
}

// Copies the six running totals and nothing else. touchBase uses it to save them and rollback to
// put them back.
void WorkingState::keepTotals(const PositionState& from, PositionState& to) {
  to.realized = from.realized;
  to.realizedBase = from.realizedBase;
  to.income = from.income;
  to.incomeBase = from.incomeBase;
  to.fees = from.fees;
  to.taxes = from.taxes;
}

// Records the first change to an existing position, or returns null when the account has none. On
// a base not yet normalised, even a final change becomes one with a full copy, so it can still be
// rolled back.
WorkingState::Touched* WorkingState::touchBase(AssetKey asset, Mode mode) {
  const std::optional<std::size_t> slot = baseSlot(asset);
  if (!slot) return nullptr;
  // Appending relies on the existing lots being normalised (none closed);
  // a state not normalised yet keeps a full copy instead.
  if (!base_->normalized_) mode = Mode::change;
  Touched& t = nextTouched();
  t.slot = *slot;
  t.assetIndex = asset.index;
  t.mode = mode;
  // A position shared with a keyframe or another copy is cloned first.
  PositionSummary* summary = nullptr;
  if (summaries_) {
    if (*slot >= summaries_->size()) summaries_->resize(*slot + 1);
    summary = &(*summaries_)[*slot];
  }
  // madeByRun is read here before it is set below, so a position the run has not made its own yet
  // goes through the plain mutableAt.
  t.live = lendBuffers_ && summary && summary->madeByRun ? &base_->mutableAtLendingBuffers(*slot)
                                                         : &base_->mutableAt(*slot);
  // Either way the position is this run's object from now on.
  if (summary) summary->madeByRun = true;
  if (mode == Mode::append) {
    t.lotCount = t.live->lots.size();
    keepTotals(*t.live, t.aside);
  } else if (mode == Mode::change) {
    t.aside = *t.live;  // copy-assignment reuses the buffers of earlier events
  }
  return &t;
}

WorkingState::Touched& WorkingState::create(AssetKey asset, std::string_view currency) {
  Touched& t = nextTouched();
  // The slot is foretold: with 4 positions in the base, the first new one gets 4 and the second 5.
  // This holds because the base gains no position before commit, which appends them in this same
  // order.
  t.slot = base_->positionCount() + createdCount_++;
  t.assetIndex = asset.index;
  t.mode = Mode::created;
  PositionState& p = t.aside;
  // aside may be left over from an earlier event, so every field is set again. The texts are
  // replaced just when they differ, which saves making new shared strings.
  if (p.assetId != asset.id) p.assetId = SharedString(asset.id);
  if (p.currency != currency) p.currency = SharedString(currency);
  p.lots.clear();
  p.realized = Decimal();
  p.realizedBase = Decimal();
  p.income = Decimal();
  p.incomeBase = Decimal();
  p.fees = Decimal();
  p.taxes = Decimal();
  t.live = &p;
  return t;
}

const PositionState* WorkingState::findPosition(AssetKey asset) const {
  // Fetch the position again after its first change: that change may clone a shared position, and
  // a pointer taken earlier would not show the clone.
  if (Touched* t = findTouched(asset)) return t->live;
  const std::optional<std::size_t> slot = baseSlot(asset);
  return slot ? &base_->positionAt(*slot) : nullptr;
}

PositionState* WorkingState::mutablePosition(AssetKey asset) {
  if (Touched* t = findTouched(asset)) {
    if (t->mode == Mode::append) {
      // Until now only lots were appended: the lots before them and the
      // kept totals are the original position.
      PositionState& live = *t->live;
      t->aside.assetId = live.assetId;
      t->aside.currency = live.currency;
      // Rebuilds the undo copy late. With 3 lots at first touch and one appended since, the first
      // 3 are copied before the caller can alter them; the totals are already in aside.
      t->aside.lots.assign(live.lots.begin(), live.lots.begin() + static_cast<std::ptrdiff_t>(t->lotCount));
      t->mode = Mode::change;
    }
    return t->live;
  }
  Touched* t = touchBase(asset, Mode::change);
  return t ? t->live : nullptr;
}

PositionState* WorkingState::mutablePositionFinal(AssetKey asset) {
  if (Touched* t = findTouched(asset)) {
    // Gives up the undo data of an append. A position already in change mode stays there, as its
    // copy exists, and can still be rolled back.
    if (t->mode == Mode::append) t->mode = Mode::final;
    return t->live;
  }
  Touched* t = touchBase(asset, Mode::final);
  return t ? t->live : nullptr;
}

PositionState& WorkingState::position(AssetKey asset, std::string_view currency) {
  if (PositionState* p = mutablePosition(asset)) return *p;
  return *create(asset, currency).live;
}

PositionState& WorkingState::positionForAppend(AssetKey asset, std::string_view currency) {
  if (Touched* t = findTouched(asset)) return *t->live;
  if (Touched* t = touchBase(asset, Mode::append)) return *t->live;
  return *create(asset, currency).live;
}

PositionState* WorkingState::positionForTotals(AssetKey asset) {
  if (Touched* t = findTouched(asset)) return t->live;
  // Append mode suits a change of totals alone: commit then finds no new lots to normalise, and
  // rollback has just the totals to restore.
  Touched* t = touchBase(asset, Mode::append);
  return t ? t->live : nullptr;
}

AccountTotals& WorkingState::totals() {
  if (!totalsTouched_) {
    totals_ = base_->totals_;
    totalsTouched_ = true;
  }
  return totals_;
}

void WorkingState::addDisposal(LotDisposal disposal) { disposals_.push_back(std::move(disposal)); }

void WorkingState::journalPending(std::string_view pairId) {
  // Just the first entry per pair counts, as it holds the state before the event. An empty
  // optional records that the pair was absent.
  for (const auto& entry : pendingJournal_) {
    if (entry.first == pairId) return;
  }
  auto it = pending_.find(pairId);
  pendingJournal_.emplace_back(std::string(pairId), it == pending_.end()
                                                        ? std::nullopt
                                                        : std::optional<std::vector<RemovedLot>>(it->second));
}

void WorkingState::storePending(std::string_view pairId, std::vector<RemovedLot> lots) {
  journalPending(pairId);
  auto it = pending_.find(pairId);
  if (it == pending_.end()) {
    pending_.emplace(std::string(pairId), std::move(lots));
  } else {
    it->second = std::move(lots);
  }
}

std::optional<std::vector<RemovedLot>> WorkingState::takePending(std::string_view pairId) {
  auto it = pending_.find(pairId);
  if (it == pending_.end()) return std::nullopt;
  // Must come before the move below, or the journal would copy an emptied vector.
  journalPending(pairId);
  std::vector<RemovedLot> lots = std::move(it->second);
  pending_.erase(it);
  return lots;
}

std::size_t WorkingState::commit(std::vector<std::size_t>* changedSlots, std::vector<std::size_t>* firstNewLots) {
  AccountState& base = *base_;
  for (auto& [index, bucket] : cash_) {
    // A zero balance is stored as a plain zero Decimal, and its bucket stays in the list.
    Decimal amount = bucket.amount.isZero() ? Decimal() : normalizeKernelDecimal(bucket.amount);
    if (index == kNew) {
      base.cash_.push_back(CashBucket{std::move(bucket.currency), std::move(amount)});
    } else {
      base.cash_[index].amount = std::move(amount);
    }
  }
  for (std::size_t i = 0; i < touchedCount_; ++i) {
    Touched& t = *touched_[i];
    switch (t.mode) {
      case Mode::created:
        t.aside.normalize();
        // New positions are appended in creation order, so the slot is t.slot.
        base.appendPosition(std::move(t.aside));
        if (slotTable_ && t.assetIndex >= 0 && static_cast<std::size_t>(t.assetIndex) < slotTable_->size()) {
          (*slotTable_)[static_cast<std::size_t>(t.assetIndex)] = static_cast<std::int32_t>(t.slot);
        }
        break;
      case Mode::append: {
        // Only the appended lots and the totals can have changed.
        std::vector<Lot>& lots = t.live->lots;
        const auto first = lots.begin() + static_cast<std::ptrdiff_t>(t.lotCount);
        // Normalising comes before the test for closed lots, which judges the normalised values.
        // Lots before lotCount are left alone, since append mode promises they did not change.
        for (auto it = first; it != lots.end(); ++it) it->normalize();
        lots.erase(std::remove_if(first, lots.end(), [](const Lot& l) { return l.isClosed(); }), lots.end());
        t.live->normalizeTotals();
        break;
      }
      case Mode::change:
      case Mode::final:
        t.live->normalize();
        break;
    }
    // Runs after the switch, so the summary is built from normalised lots.
    if (summaries_) summarizeCommitted(t);
    if (changedSlots) changedSlots->push_back(t.slot);
    if (firstNewLots) firstNewLots->push_back(t.mode == Mode::append ? t.lotCount : SnapshotBuilder::kAnyLot);
  }
  if (totalsTouched_) {
    totals_.normalize();
    base.totals_ = totals_;
  }
  const std::size_t added = disposals_.size();
  for (LotDisposal& d : disposals_) base.disposals_.push_back(std::move(d));
  // A state that was not normalised yet (a seed) is normalised whole once.
  if (!base.normalized_) {
    base.normalize();
    // Normalising the whole base can change positions the event did not touch, so no summary may
    // be kept. For the same reason every slot is reported, and a touched one can appear twice in
    // changedSlots.
    if (summaries_) summaries_->clear();
    if (changedSlots) {
      for (std::size_t slot = 0; slot < base.positionCount(); ++slot) {
        changedSlots->push_back(slot);
        if (firstNewLots) firstNewLots->push_back(SnapshotBuilder::kAnyLot);
      }
    }
  }
  clear();
  return added;
}

// Checks all positions for a final change before undoing the first, so a throw leaves everything
// as it was. New positions, cash, totals and disposals need no undoing because they never reached
// the base, and the summaries still describe the state restored here.
void WorkingState::rollback() {
  // A final change keeps no undo data: the handlers take it only once
  // nothing can refuse the event any more. Rolling one back would leave a
  // refused event's changes in place, so it stops the run instead.
  for (std::size_t i = 0; i < touchedCount_; ++i) {
    if (touched_[i]->mode == Mode::final) {
      throw std::logic_error("an event was refused after a change without undo (position " +
                             touched_[i]->live->assetId + " of account " + base_->accountId() + ")");
    }
  }
  for (std::size_t i = 0; i < touchedCount_; ++i) {
    Touched& t = *touched_[i];
    if (t.mode == Mode::append) {
      std::vector<Lot>& lots = t.live->lots;
      if (lots.size() > t.lotCount) lots.erase(lots.begin() + static_cast<std::ptrdiff_t>(t.lotCount), lots.end());
      keepTotals(t.aside, *t.live);
    } else if (t.mode == Mode::change) {
      // Swapping avoids a copy and leaves the discarded lots' buffer in aside for a later event.
      std::swap(*t.live, t.aside);
    }
  }
  for (auto it = pendingJournal_.rbegin(); it != pendingJournal_.rend(); ++it) {
    // A pair that existed gets its old lots back, even if the event took it out; one that did not
    // exist is erased, which does nothing if it is already gone.
    if (it->second) {
      pending_[it->first] = std::move(*it->second);
    } else {
      pending_.erase(it->first);
    }
  }
  clear();
}

}  // namespace cindral::kernel
