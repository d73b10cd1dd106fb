/*
 * Holds an account's cash, positions and totals while they change, and derives the reduced stored
 * form and the daily snapshots from them. Positions sit behind shared pointers, so copying a state
 * is cheap and a write first gives the writer its own copy where the position is shared. A hash
 * index leads from asset id to slot, and appending leaves existing slots in place, which lets both
 * builders keep results per slot. Between builds the caller must report changed slots through
 * markChanged; the builders find appended positions themselves and reuse what they made for the
 * rest.
 */
#include "features/portfolio/domain/kernel/account_state.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

namespace cindral::kernel {
namespace {

// normalizeKernelDecimal in place; values already at the kernel scale (the
// common case after the first normalisation) are only checked for dust.
void normalizeInPlace(Decimal& value) {
  // A scale below kStoredScale ends the work here, so such values do not even get the dust check.
  if (value.isZero() || value.scale() < kStoredScale) return;
  if (value.scale() > kKernelScale) {
    value = normalizeKernelDecimal(value);
    return;
  }
  if (isWithinDust(value)) value = Decimal();
}

std::size_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Word-sized terms added up as one 128-bit coefficient at the largest scale
// met (at least 0): what adding them one by one to Decimal() gives. add is
// false, leaving the sum unusable, on a term or a step that does not fit.
class WordSum {
 public:
  // Aligns the term and the sum to the larger scale before adding. With 1.5 (15 at scale 1) in the
  // sum, adding 0.25 (25 at scale 2) turns 15 into 150 and gives 175 at scale 2, which is 1.75.
  bool add(const Decimal& d) {
    const std::optional<std::int64_t> c = d.coefficient64();
    if (!c) return false;
    __int128 term = *c;
    const int s = d.scale();
    if (s > scale_) {
      if (!rescale(sum_, s - scale_)) return false;
      scale_ = s;
    } else if (!rescale(term, scale_ - s)) {
      return false;
    }
    // The lowest 128-bit value counts as a misfit because its negation cannot be represented.
    return !__builtin_add_overflow(sum_, term, &sum_) && sum_ != kMin;
  }
  Decimal value() const { return Decimal::fromScaled(sum_, scale_); }

 private:
  static constexpr __int128 kMin = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
  static constexpr std::array<std::int64_t, 19> kPow10 = [] {
    std::array<std::int64_t, 19> p{};
    std::int64_t v = 1;
    // Fills in 10^0 to 10^18. The guard on v skips the multiplication after the last entry, which
    // would overflow 64 bits.
    for (auto& x : p) {
      x = v;
      v = v <= INT64_MAX / 10 ? v * 10 : v;
    }
    return p;
  }();
  static bool rescale(__int128& x, int n) {
    // Zero fits at every scale, so it passes even when n is beyond the table; other values with n
    // of 19 or more are refused.
    if (x == 0 || n == 0) return true;
    if (n >= static_cast<int>(kPow10.size())) return false;
    return !__builtin_mul_overflow(x, static_cast<__int128>(kPow10[static_cast<std::size_t>(n)]), &x) && x != kMin;
  }
  __int128 sum_ = 0;
  int scale_ = 0;
};

// term(lot) summed over the lots, equal to repeated Decimal addition.
template <class Term>
Decimal sumOverLots(const std::vector<Lot>& lots, Term term) {
  // The fast sum is tried first. When a term does not fit, the partial sum is dropped and the lots
  // are added again from the start, so term may run twice for a lot and must have no side effects.
  WordSum sum;
  for (const Lot& lot : lots) {
    if (!sum.add(term(lot))) {
      Decimal exact;
      for (const Lot& l : lots) exact += term(l);
      return exact;
    }
  }
  return sum.value();
}

}  // namespace

// -------------------------------------------------------------------- Lot

Decimal Lot::costPerEffectiveUnit() const {
  const Decimal e = effectiveQuantity();
  // A lot with nothing left, or with a negative quantity, has a unit cost of zero; this also keeps
  // the division below from a zero divisor.
  if (!e.isPositive()) return Decimal();
  return divideDecimal(costBasis, e);
}

void Lot::normalize() {
  normalizeInPlace(splitRatio);
  normalizeInPlace(quantity);
  normalizeInPlace(costBasis);
  normalizeInPlace(bookCostAccount);
  normalizeInPlace(bookCostBase);
  // normalizeInPlace passes over values of small scale, so the quantity gets its own dust check
  // whatever its scale.
  if (isWithinDust(quantity)) quantity = Decimal();
}

// ---------------------------------------------------------- PositionState

Decimal PositionState::quantity() const {
  return sumOverLots(lots, [](const Lot& l) { return l.effectiveQuantity(); });
}

Decimal PositionState::costBasis() const {
  return sumOverLots(lots, [](const Lot& l) -> const Decimal& { return l.costBasis; });
}

Decimal PositionState::bookCostBase() const {
  return sumOverLots(lots, [](const Lot& l) -> const Decimal& { return l.bookCostBase; });
}

PositionAggregate PositionState::aggregate() const {
  PositionAggregate a;
  // Four sums in one pass over the lots, instead of one pass for each.
  WordSum quantity, cost, account, base;
  bool fits = true;
  for (const Lot& lot : lots) {
    // A unit ratio lets the quantity be used as it is, without computing the effective one. The
    // chain stops at the first misfit, which leaves the four sums at different lots; they are then
    // unusable together and the exact loop below starts over on the still untouched result.
    fits = (isUnitRatio(lot.splitRatio) ? quantity.add(lot.quantity) : quantity.add(lot.effectiveQuantity())) &&
           cost.add(lot.costBasis) && account.add(lot.bookCostAccount) && base.add(lot.bookCostBase);
    if (!fits) break;
  }
  if (fits) {
    a.quantity = quantity.value();
    a.costBasis = cost.value();
    a.bookCostAccount = account.value();
    a.bookCostBase = base.value();
    return a;
  }
  for (const Lot& lot : lots) {
    a.quantity += lot.effectiveQuantity();
    a.costBasis += lot.costBasis;
    a.bookCostAccount += lot.bookCostAccount;
    a.bookCostBase += lot.bookCostBase;
  }
  return a;
}

bool PositionState::bookCostKnown() const {
  // True for a position without lots; one lot with an unknown base cost makes the whole position
  // unknown.
  return std::all_of(lots.begin(), lots.end(), [](const Lot& l) { return l.bookCostBaseKnown; });
}

void PositionState::normalize() {
  // Lots are normalised before the closed ones are removed, so that isClosed sees quantities whose
  // dust has already become zero.
  for (Lot& lot : lots) lot.normalize();
  removeClosedLots();
  normalizeTotals();
}

void PositionState::normalizeTotals() {
  normalizeInPlace(realized);
  normalizeInPlace(realizedBase);
  normalizeInPlace(income);
  normalizeInPlace(incomeBase);
  normalizeInPlace(fees);
  normalizeInPlace(taxes);
}

void PositionState::removeClosedLots() {
  // The remaining lots keep their relative order.
  lots.erase(std::remove_if(lots.begin(), lots.end(), [](const Lot& l) { return l.isClosed(); }), lots.end());
}

// ---------------------------------------------------------- AccountTotals

void AccountTotals::normalize() {
  normalizeInPlace(netContribution);
  normalizeInPlace(netContributionBase);
  normalizeInPlace(realized);
  normalizeInPlace(realizedBase);
  normalizeInPlace(income);
  normalizeInPlace(incomeBase);
  normalizeInPlace(fees);
  normalizeInPlace(taxes);
}

// ----------------------------------------------------------- AccountState

AccountState::AccountState(std::string accountId, std::string currency)
    : accountId_(std::move(accountId)), currency_(std::move(currency)) {}

const CashBucket* AccountState::findCash(std::string_view currency) const {
  for (const CashBucket& b : cash_) {
    if (b.currency == currency) return &b;
  }
  return nullptr;
}

// Probes linearly from the hashed place. Entries hold slot + 1 so that 0 can mean empty, and
// meeting an empty entry proves the asset is absent. The loop ends because the table is never more
// than half full, and the mask needs a power of two as the table size.
std::optional<std::size_t> AccountState::slotOf(std::string_view assetId) const {
  if (index_.empty()) return std::nullopt;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t h = hashText(assetId) & mask;; h = (h + 1) & mask) {
    const std::uint32_t v = index_[h];
    if (v == 0) return std::nullopt;
    if (positions_[v - 1]->assetId == assetId) return v - 1;
  }
}

const PositionState* AccountState::findPosition(std::string_view assetId) const {
  auto slot = slotOf(assetId);
  return slot ? positions_[*slot].get() : nullptr;
}

// Capacity must be a power of two larger than the number of positions; otherwise the mask misses
// places or the probe for an empty entry never ends.
void AccountState::rebuildIndex(std::size_t capacity) {
  index_.assign(capacity, 0);
  for (std::size_t slot = 0; slot < positions_.size(); ++slot) {
    const std::size_t mask = capacity - 1;
    std::size_t h = hashText(positions_[slot]->assetId) & mask;
    while (index_[h] != 0) h = (h + 1) & mask;
    index_[h] = static_cast<std::uint32_t>(slot + 1);
  }
}

void AccountState::indexSlot(std::size_t slot) {
  // Load at most one half keeps probe runs short.
  if (positions_.size() * 2 > index_.size()) {
    // The position must already be in positions_, because the rebuild indexes it along with the
    // others. The first position makes a table of 16; the ninth (18 > 16) doubles it to 32.
    rebuildIndex(std::max<std::size_t>(16, index_.size() * 2));
    return;
  }
  const std::size_t mask = index_.size() - 1;
  std::size_t h = hashText(positions_[slot]->assetId) & mask;
  while (index_[h] != 0) h = (h + 1) & mask;
  index_[h] = static_cast<std::uint32_t>(slot + 1);
}

// Copy on write: a position held by another state or a builder is copied first, so the other
// holders keep their value. The reference must not be used for writing after the state has been
// copied, since the write would then reach both.
PositionState& AccountState::mutableAt(std::size_t slot) {
  std::shared_ptr<PositionState>& p = positions_[slot];
  if (p.use_count() > 1) p = std::make_shared<PositionState>(*p);
  return *p;
}

// Works like mutableAt, but the writer keeps the original lot buffer along with its spare
// capacity, so lots appended next may need no new allocation. References into the sharers' lots
// follow that buffer to the writer's object.
PositionState& AccountState::mutableAtLendingBuffers(std::size_t slot) {
  std::shared_ptr<PositionState>& p = positions_[slot];
  if (p.use_count() > 1) {
    auto mine = std::make_shared<PositionState>(*p);
    // Same lots either way: the sharers take the exact-size copy.
    std::swap(mine->lots, p->lots);
    p = std::move(mine);
  }
  return *p;
}

// The index is not touched, so the new position must have the asset id that the slot already has.
void AccountState::storePosition(std::size_t slot, PositionState&& position) {
  std::shared_ptr<PositionState>& p = positions_[slot];
  if (p.use_count() > 1) {
    p = std::make_shared<PositionState>(std::move(position));
  } else {
    // The caller's object takes the old buffers, ready to be reused.
    std::swap(*p, position);
  }
}

// Does not look for an existing position of the asset; callers check slotOf first, as a duplicate
// would get a second slot that lookups do not reach.
std::size_t AccountState::appendPosition(PositionState&& position) {
  positions_.push_back(std::make_shared<PositionState>(std::move(position)));
  indexSlot(positions_.size() - 1);
  return positions_.size() - 1;
}

// Buckets keep first appearance order, and an unknown currency gets a bucket even when the amount
// is zero.
void AccountState::addCash(std::string_view currency, const Decimal& amount) {
  normalized_ = false;
  for (CashBucket& b : cash_) {
    if (b.currency == currency) {
      b.amount += amount;
      return;
    }
  }
  cash_.push_back(CashBucket{std::string(currency), amount});
}

// Creates the position when the asset has none. The currency is used only then; an existing
// position keeps its own.
PositionState& AccountState::position(std::string_view assetId, std::string_view currency) {
  normalized_ = false;
  if (auto slot = slotOf(assetId)) return mutableAt(*slot);
  return *positions_[appendPosition(PositionState(SharedString(assetId), SharedString(currency)))];
}

PositionState* AccountState::mutablePosition(std::string_view assetId) {
  auto slot = slotOf(assetId);
  if (!slot) return nullptr;
  // Cleared only when a position is handed out, since a failed lookup changes nothing.
  normalized_ = false;
  return &mutableAt(*slot);
}

AccountTotals& AccountState::mutableTotals() {
  // Handing out a writable reference counts as a change, because later writes through it cannot be
  // seen here.
  normalized_ = false;
  return totals_;
}

void AccountState::addDisposal(LotDisposal disposal) { disposals_.push_back(std::move(disposal)); }

void AccountState::addIssue(ActivityIssue issue) { issues_.push_back(std::move(issue)); }

// Takes the other state as the newer one: its cash amounts, positions and totals replace those
// here and are not added to them, while disposals and issues are appended. Cash and positions the
// other state lacks stay as they are.
void AccountState::absorb(const AccountState& other) {
  if (&other == this) {
    // Absorbing itself would append to the disposal and issue lists while iterating over them, so
    // a copy is read instead.
    const AccountState copied = other;
    absorb(copied);
    return;
  }
  // The result mixes parts of both states, so it is normalised only if both were.
  normalized_ = normalized_ && other.normalized_;
  for (const CashBucket& b : other.cash_) {
    bool replaced = false;
    for (CashBucket& mine : cash_) {
      if (mine.currency == b.currency) {
        mine.amount = b.amount;
        replaced = true;
        break;
      }
    }
    if (!replaced) cash_.push_back(b);
  }
  // Positions are shared until either side changes them.
  for (const auto& p : other.positions_) {
    if (auto slot = slotOf(p->assetId)) {
      positions_[*slot] = p;
    } else {
      positions_.push_back(p);
      indexSlot(positions_.size() - 1);
    }
  }
  for (const LotDisposal& d : other.disposals_) disposals_.push_back(d);
  for (const ActivityIssue& i : other.issues_) issues_.push_back(i);
  totals_ = other.totals_;
}

AccountState AccountState::deepCopy() const {
  AccountState out = *this;
  // The copied index stays valid because every position keeps its slot.
  for (auto& p : out.positions_) p = std::make_shared<PositionState>(*p);
  return out;
}

void AccountState::replaceWith(const AccountState& other) {
  // The account id and currency are not taken over, only the contents.
  if (&other == this) return;
  cash_ = other.cash_;
  positions_ = other.positions_;
  index_ = other.index_;
  disposals_ = other.disposals_;
  issues_ = other.issues_;
  totals_ = other.totals_;
  normalized_ = other.normalized_;
}

void AccountState::normalize() {
  for (CashBucket& b : cash_) normalizeInPlace(b.amount);
  for (std::size_t slot = 0; slot < positions_.size(); ++slot) {
    // A position with a single holder can be changed in place without anyone else noticing.
    if (positions_[slot].use_count() == 1) {
      positions_[slot]->normalize();
      continue;
    }
    // Shared positions that are already normalised stay shared.
    PositionState probe = *positions_[slot];
    // Works on a copy and stores it only if something changed, so the other holders keep the
    // unnormalised value and no needless separate object is made.
    probe.normalize();
    if (!(probe == *positions_[slot])) storePosition(slot, std::move(probe));
  }
  totals_.normalize();
  normalized_ = true;
}

bool operator==(const AccountState& a, const AccountState& b) {
  // Cash and positions are compared in order, so equal holdings reached in a different order count
  // as different. The index and the normalised flag are left out, as they are not part of the
  // account's value.
  if (a.accountId_ != b.accountId_ || a.currency_ != b.currency_ || a.cash_ != b.cash_ ||
      a.positions_.size() != b.positions_.size() || !(a.totals_ == b.totals_) || !(a.disposals_ == b.disposals_) ||
      !(a.issues_ == b.issues_)) {
    return false;
  }
  for (std::size_t i = 0; i < a.positions_.size(); ++i) {
    // States that share a position skip the deep comparison through the pointer check.
    if (a.positions_[i] != b.positions_[i] && !(*a.positions_[i] == *b.positions_[i])) return false;
  }
  return true;
}

// ------------------------------------------------------------ stored form

namespace {

// One lot holding the position's aggregate, as the stored form restores it.
// `standInId` is the slot's lot id, made here the first time.
std::shared_ptr<PositionState> storedPosition(const PositionState& p, const PositionAggregate* known,
                                              bool knownBookCost, SharedText& standInId, SharedString& standInAsset) {
  const PositionAggregate a = known ? *known : p.aggregate();
  if (a.quantity.isZero()) return nullptr;
  auto stored = std::make_shared<PositionState>(p.assetId, p.currency);
  stored->realized = p.realized;
  stored->realizedBase = p.realizedBase;
  stored->income = p.income;
  stored->incomeBase = p.incomeBase;
  stored->fees = p.fees;
  stored->taxes = p.taxes;
  Lot lot;
  // The id is checked against the asset it was made for by sharing first:
  // its text lies apart.
  if (!standInId ||
      (!standInAsset.sharesWith(p.assetId) && standInId.view().substr(kStandInLotPrefix.size()) != p.assetId.view())) {
    // The id depends only on the prefix and the asset id, so it is the same in every build, and
    // keeping it per slot saves making the text again.
    standInId = SharedText::concat(kStandInLotPrefix, p.assetId);
  }
  // Remembered on every call, so that the next check can succeed on the shared text alone.
  standInAsset = p.assetId;
  lot.id = standInId;
  lot.originalQuantity = a.quantity;
  lot.quantity = a.quantity;
  lot.costBasis = a.costBasis;
  lot.bookCostAccount = a.bookCostAccount;
  lot.bookCostBase = a.bookCostBase;
  lot.currency = p.currency;
  // The flag must come from the same source as the aggregate: the caller's when it supplied one,
  // otherwise the lots themselves.
  lot.bookCostBaseKnown = known ? knownBookCost : p.bookCostKnown();
  lot.normalize();
  stored->lots.push_back(std::move(lot));
  stored->normalizeTotals();
  return stored;
}

}  // namespace

// A fresh builder has nothing to reuse, so every position is laid out; a kept StoredFormBuilder
// avoids that across repeated builds.
AccountState AccountState::storedForm() const {
  StoredFormBuilder builder;
  return builder.build(*this);
}

void StoredFormBuilder::markChanged(std::size_t slot) { changed_.push_back(slot); }

AccountState StoredFormBuilder::build(const AccountState& state, const SnapshotBuilder* aggregates) {
  const std::size_t n = state.positionCount();
  // Fewer positions than last time means the slots no longer match the kept results, so everything
  // is dropped. storedIndexOf_ can stay, because the forced new layout below assigns it afresh.
  if (!started_ || n < stored_.size()) {
    stored_.clear();
    hashes_.clear();
    standInIds_.clear();
    standInAssets_.clear();
    changed_.clear();
    openSetChanged_ = true;
    started_ = true;
  }
  for (std::size_t i = stored_.size(); i < n; ++i) {
    changed_.push_back(i);
    // The hash is kept per slot, so a new layout of the index need not hash the asset ids again.
    hashes_.push_back(hashText(state.positionAt(i).assetId));
  }
  // A position changed on several days of the month is marked each time:
  // its stand-in is made once.
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  stored_.resize(n);
  standInIds_.resize(n);
  standInAssets_.resize(n);
  storedIndexOf_.resize(n, -1);  // positions added since are not laid out yet
  for (std::size_t slot : changed_) {
    if (slot >= n) continue;
    const PositionState& position = state.positionAt(slot);
    bool known = true;
    // A snapshot builder that has just processed this state already has the sums. It returns null
    // for a slot with pending changes or another lot count, and the sums are then taken from the
    // lots.
    const PositionAggregate* aggregate =
        aggregates ? aggregates->builtAggregate(slot, position.lots.size(), known) : nullptr;
    std::shared_ptr<PositionState> next =
        storedPosition(position, aggregate, known, standInIds_[slot], standInAssets_[slot]);
    // Only opening or closing a position changes the layout; a new value for one that stays open
    // does not. A new slot starts as null, so an open one sets the flag here.
    if ((next == nullptr) != (stored_[slot] == nullptr)) openSetChanged_ = true;
    stored_[slot] = std::move(next);
  }
  AccountState out(state.accountId_, state.currency_);
  for (const CashBucket& b : state.cash_) {
    // Empty buckets are dropped, so the stored cash can have fewer buckets than the state.
    if (!b.amount.isZero()) out.cash_.push_back(CashBucket{b.currency, normalizeKernelDecimal(b.amount)});
  }
  if (openSetChanged_) {
    // Which positions are open changed: lay out positions and index anew.
    lastPositions_.clear();
    lastSlots_.clear();
    storedIndexOf_.assign(n, -1);
    for (std::size_t slot = 0; slot < n; ++slot) {
      if (!stored_[slot]) continue;
      // Closed slots are left out, so the stored order is denser than the state's: with slots 0
      // and 2 open and 1 closed, slot 2 lands at index 1 and slot 1 keeps -1.
      storedIndexOf_[slot] = static_cast<std::int32_t>(lastPositions_.size());
      lastPositions_.push_back(stored_[slot]);
      lastSlots_.push_back(slot);
    }
    // The result gets this table as its own index, so it must follow the rules of slotOf: a power
    // of two, at most half full, entries shifted by one. Nine open positions need 32 places.
    std::size_t capacity = 16;
    while (lastPositions_.size() * 2 > capacity) capacity *= 2;
    lastIndex_.assign(capacity, 0);
    for (std::size_t i = 0; i < lastSlots_.size(); ++i) {
      std::size_t h = hashes_[lastSlots_[i]] & (capacity - 1);
      while (lastIndex_[h] != 0) h = (h + 1) & (capacity - 1);
      lastIndex_[h] = static_cast<std::uint32_t>(i + 1);
    }
    openSetChanged_ = false;
  } else {
    // The same positions are open as before, so their places and the index still hold and only the
    // changed pointers are replaced.
    for (std::size_t slot : changed_) {
      if (slot < n && storedIndexOf_[slot] >= 0) lastPositions_[static_cast<std::size_t>(storedIndexOf_[slot])] = stored_[slot];
    }
  }
  changed_.clear();
  // The result shares its positions with this builder, and the copy on write in AccountState keeps
  // later changes to the result from reaching the next build. Disposals and issues are not carried
  // over.
  out.positions_ = lastPositions_;
  out.index_ = lastIndex_;
  out.totals_ = state.totals_;
  out.totals_.normalize();
  out.normalized_ = true;
  return out;
}

// -------------------------------------------------------------- snapshots

const Decimal* findAmount(const CurrencyAmounts& amounts, std::string_view key) {
  for (const auto& [k, v] : amounts) {
    if (k == key) return &v;
  }
  return nullptr;
}

SnapshotPositions::SnapshotPositions(std::vector<PositionSnapshot> positions) {
  // Cuts the list into chunks of kChunk entries in the given order; only the last one may be
  // shorter. The rounding up in the reserve below accounts for that last chunk.
  size_ = positions.size();
  ChunkList chunks;
  chunks.reserve((positions.size() + SnapshotBuilder::kChunk - 1) / SnapshotBuilder::kChunk);
  for (std::size_t i = 0; i < positions.size(); i += SnapshotBuilder::kChunk) {
    Chunk chunk;
    chunk.reserve(std::min(positions.size(), i + SnapshotBuilder::kChunk) - i);
    for (std::size_t j = i; j < std::min(positions.size(), i + SnapshotBuilder::kChunk); ++j) {
      chunk.push_back(SharedPositionSnapshot::make(std::move(positions[j])));
    }
    chunks.push_back(SharedChunk::make(std::move(chunk)));
  }
  chunks_ = std::make_shared<const ChunkList>(std::move(chunks));
}

const PositionSnapshot* SnapshotPositions::find(std::string_view assetId) const {
  // Searches linearly across the chunks, so the cost grows with the number of open positions.
  for (const PositionSnapshot& p : *this) {
    if (p.assetId == assetId) return &p;
  }
  return nullptr;
}

SnapshotPositions::const_iterator::const_iterator(const SnapshotPositions* p, std::size_t chunk, std::size_t item)
    : p_(p), chunk_(chunk), item_(item) {
  skipEmpty();
}

void SnapshotPositions::const_iterator::skipEmpty() {
  const ChunkList& chunks = p_->chunks();
  // SnapshotBuilder leaves an empty chunk where all positions of a slot range are closed, so
  // several chunks may have to be passed. Doing this after construction and after each step means
  // the iterator rests on an entry or past the last chunk.
  while (chunk_ < chunks.size() && item_ >= chunks[chunk_]->size()) {
    ++chunk_;
    item_ = 0;
  }
}

SnapshotPositions::const_iterator& SnapshotPositions::const_iterator::operator++() {
  ++item_;
  skipEmpty();
  return *this;
}

bool operator==(const SnapshotPositions& a, const SnapshotPositions& b) {
  // Entries are compared in order and chunk borders are ignored, so a list cut from a vector can
  // equal one from the builder even though its chunks are filled differently.
  if (a.size_ != b.size_) return false;
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j) {
    if (!(*i == *j)) return false;
  }
  return i == a.end() && j == b.end();
}

// A default snapshot has an empty body instead of a null one, so readers need no check.
DailyAccountSnapshot::DailyAccountSnapshot() : body_(std::make_shared<const SnapshotBody>()) {}

DailyAccountSnapshot DailyAccountSnapshot::make(KernelDate date, CurrencyAmounts cash, CurrencyAmounts liabilities,
                                                std::vector<PositionSnapshot> positions, AccountTotals totals) {
  auto body = std::make_shared<SnapshotBody>();
  body->cash = std::move(cash);
  body->liabilities = std::move(liabilities);
  body->positions = SnapshotPositions(std::move(positions));
  body->totals = std::move(totals);
  return DailyAccountSnapshot(date, std::move(body));
}

namespace {

// `texts` keeps one shared text per bucket between the builds of an account
// (buckets keep their order), so the snapshots of a run share them.
CurrencyAmounts snapshotCash(const AccountState& state, std::vector<SharedString>& texts) {
  const std::vector<CashBucket>& buckets = state.cash();
  // Texts are matched to buckets by index, including the zero buckets skipped below, so a bucket
  // that empties and refills finds its text again.
  if (texts.size() < buckets.size()) texts.resize(buckets.size());
  CurrencyAmounts cash;
  cash.reserve(buckets.size());
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const CashBucket& b = buckets[i];
    if (b.amount.isZero()) continue;
    // Made anew only when the currency at this index differs from the remembered one.
    if (texts[i].str() != b.currency) texts[i] = SharedString(b.currency);
    cash.emplace_back(texts[i], normalizeKernelDecimal(b.amount));
  }
  return cash;
}

AccountTotals snapshotTotals(const AccountState& state) {
  AccountTotals t = state.totals();
  t.normalize();
  return t;
}

SharedPositionSnapshot positionSnapshot(const PositionState& p, const PositionAggregate& a, bool bookCostKnown) {
  // A closed position is represented by null, which the chunk layout leaves out.
  if (a.quantity.isZero()) return nullptr;
  PositionSnapshot s;
  s.assetId = p.assetId;
  s.currency = p.currency;
  s.quantity = a.quantity;
  s.costBasis = a.costBasis;
  s.bookCostAccount = a.bookCostAccount;
  s.bookCostBase = a.bookCostBase;
  s.bookCostKnown = bookCostKnown;
  return SharedPositionSnapshot::make(std::move(s));
}

// Whether positionSnapshot(p, a, bookCostKnown) would equal `prev` (null
// for a closed position).
bool sameSnapshot(const PositionSnapshot* prev, const PositionState& p, const PositionAggregate& a,
                  bool bookCostKnown) {
  // Two closed states count as the same, so a position that stays closed causes no new snapshot.
  if (a.quantity.isZero()) return prev == nullptr;
  return prev && prev->quantity == a.quantity && prev->costBasis == a.costBasis &&
         prev->bookCostAccount == a.bookCostAccount && prev->bookCostBase == a.bookCostBase &&
         prev->bookCostKnown == bookCostKnown && prev->assetId == p.assetId && prev->currency == p.currency;
}

}  // namespace

DailyAccountSnapshot snapshotOf(const AccountState& state, KernelDate day) {
  SnapshotBuilder builder;
  return builder.build(state, day);
}

// firstNewLot says that lots before it are unchanged since the last build; kAnyLot says that
// nothing may be assumed.
void SnapshotBuilder::markChanged(std::size_t slot, std::size_t firstNewLot) {
  if (slot >= pendingFrom_.size()) pendingFrom_.resize(slot + 1, kUnmarked);
  std::size_t& from = pendingFrom_[slot];
  if (from == kUnmarked) {
    changed_.push_back(slot);
    from = firstNewLot;
  } else {
    // Repeated marks keep the weakest promise: 5 after 3 stays 3, and kAnyLot once given stays
    // until the build.
    from = from == kAnyLot || firstNewLot == kAnyLot ? kAnyLot : std::min(from, firstNewLot);
  }
}

const PositionAggregate* SnapshotBuilder::builtAggregate(std::size_t slot, std::size_t lotCount,
                                                         bool& bookCostKnown) const {
  // The kept sums are usable only if the slot was built with the same number of lots and has no
  // pending mark. The returned pointer leads into this builder and should not outlive its next
  // build.
  if (slot >= built_.size() || !built_[slot].valid || built_[slot].lots != lotCount) return nullptr;
  if (slot < pendingFrom_.size() && pendingFrom_[slot] != kUnmarked) return nullptr;
  bookCostKnown = built_[slot].bookCostKnown;
  return &built_[slot].aggregate;
}

DailyAccountSnapshot SnapshotBuilder::build(const AccountState& state, KernelDate day) {
  const std::size_t n = state.positionCount();
  if (!started_ || n < current_.size()) {
    // First build (or a state that lost positions): every position counts.
    current_.clear();
    chunks_.clear();
    // Old marks must be cleared first: markChanged queues only unmarked slots, so a slot still
    // marked would be missing from the emptied list.
    for (std::size_t slot : changed_) {
      if (slot < pendingFrom_.size()) pendingFrom_[slot] = kUnmarked;
    }
    changed_.clear();
    built_.clear();
    for (std::size_t i = 0; i < n; ++i) markChanged(i);
    started_ = true;
  }
  // Slots added since the last build are queued here, so callers need not report them.
  for (std::size_t i = current_.size(); i < n; ++i) markChanged(i);
  current_.resize(n);
  built_.resize(n);
  const std::size_t chunkCount = (n + kChunk - 1) / kChunk;
  chunks_.resize(chunkCount);
  chunkDirty_.assign(chunkCount, 0);
  for (std::size_t slot : changed_) {
    const std::size_t from = pendingFrom_[slot];
    // Unmarked before the range check, so that a skipped slot can be queued again later.
    pendingFrom_[slot] = kUnmarked;
    if (slot >= n) continue;
    const PositionState& position = state.positionAt(slot);
    Built& b = built_[slot];
    // The kept sums may be extended only if they cover exactly the lots before the mark. With 3
    // lots built, a mark of 3 and 5 lots now, only lots 3 and 4 are added; a mark below 3 fails
    // the test and all lots are summed again.
    if (from != kAnyLot && b.valid && b.lots == from && from <= position.lots.size()) {
      // Only lots were appended: their sums carry the aggregate forward
      // (exact sums, so the result equals summing every lot again).
      for (std::size_t i = from; i < position.lots.size(); ++i) {
        const Lot& lot = position.lots[i];
        b.aggregate.quantity += lot.effectiveQuantity();
        b.aggregate.costBasis += lot.costBasis;
        b.aggregate.bookCostAccount += lot.bookCostAccount;
        b.aggregate.bookCostBase += lot.bookCostBase;
        b.bookCostKnown = b.bookCostKnown && lot.bookCostBaseKnown;
      }
    } else {
      b.aggregate = position.aggregate();
      b.bookCostKnown = position.bookCostKnown();
    }
    b.lots = position.lots.size();
    b.valid = true;
    // Compared before building: most changes of a day leave a position's
    // snapshot as it was, and the old one is kept without an allocation.
    SharedPositionSnapshot& prev = current_[slot];
    const bool same = sameSnapshot(prev.get(), position, b.aggregate, b.bookCostKnown);
    if (!same) prev = positionSnapshot(position, b.aggregate, b.bookCostKnown);
    // A chunk that does not exist yet must be made even if its positions are closed and nothing
    // differs, because the list needs an entry for every slot range.
    if (!same || !chunks_[slot / kChunk]) chunkDirty_[slot / kChunk] = 1;
  }
  changed_.clear();
  chunkSizes_.resize(chunkCount);
  bool rebuilt = false;
  std::size_t size = 0;
  for (std::size_t c = 0; c < chunkCount; ++c) {
    // An affected chunk is replaced by a new one and not edited, so snapshots of earlier days keep
    // the chunk they hold.
    if (chunkDirty_[c] || !chunks_[c]) {
      rebuilt = true;
      const std::size_t end = std::min(n, (c + 1) * kChunk);
      std::size_t open = 0;
      // Counted first so that the chunk is allocated once at its exact size.
      for (std::size_t slot = c * kChunk; slot < end; ++slot) open += current_[slot] ? 1 : 0;
      SnapshotPositions::Chunk chunk;
      chunk.reserve(open);
      for (std::size_t slot = c * kChunk; slot < end; ++slot) {
        if (current_[slot]) chunk.push_back(current_[slot]);
      }
      chunkSizes_[c] = chunk.size();
      chunks_[c] = SnapshotPositions::SharedChunk::make(std::move(chunk));
    }
    // Unchanged chunks add their remembered size, so the total needs no pass over their entries.
    size += chunkSizes_[c];
  }
  // Days on which no position's snapshot changed share the list of chunks.
  if (rebuilt || !list_ || list_->size() != chunkCount) {
    // Copies only the handles of the chunks, so successive snapshots share the unchanged ones. The
    // chunk count is checked too, as dropping the last chunk rebuilds none of the others.
    list_ = std::make_shared<const SnapshotPositions::ChunkList>(chunks_);
  }
  auto body = std::make_shared<SnapshotBody>();
  body->cash = snapshotCash(state, cashTexts_);
  body->positions = SnapshotPositions::sharing(list_, size);
  body->totals = snapshotTotals(state);
  return DailyAccountSnapshot(day, std::move(body));
}

}  // namespace cindral::kernel
