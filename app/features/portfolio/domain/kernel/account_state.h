#pragma once
// The projected state of one account: cash per currency, positions with
// their lots, disposals, issues and running totals; and the immutable daily
// snapshots the projection emits from it.
//
// Sharing, so that keyframes (a copy of every account on the first of each
// month) and daily snapshots stay cheap:
// - AccountState is a value: copying it is a logically deep copy, but its
//   positions, sealed disposal and issue chunks are shared between copies
//   and cloned on the first change (copy-on-write; a node is changed in
//   place only while one state holds it). Every change goes through the
//   methods below, so no copy can observe another's changes.
// - A DailyAccountSnapshot is a date and a shared immutable body; days
//   without events share the body of the day before, and the position
//   snapshots inside a body are shared in chunks between days, so a day
//   rebuilds only the chunks of positions that changed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "features/portfolio/domain/kernel/kernel_models.h"

namespace cindral::kernel {

// A list of immutable records whose full chunks are shared by every copy;
// only the unsealed tail (fewer than N records) is copied with the list.
template <class T, std::size_t N = 16>
class ChunkedList {
 public:
  std::size_t size() const noexcept { return sealed_.size() * N + tail_.size(); }
  bool empty() const noexcept { return sealed_.empty() && tail_.empty(); }
  const T& operator[](std::size_t i) const {
    const std::size_t c = i / N;
    return c < sealed_.size() ? (*sealed_[c])[i % N] : tail_[i - sealed_.size() * N];
  }
  const T& back() const { return (*this)[size() - 1]; }
  void push_back(T value) {
    tail_.push_back(std::move(value));
    if (tail_.size() == N) {
      sealed_.push_back(std::make_shared<const std::vector<T>>(std::move(tail_)));
      tail_ = {};
      tail_.reserve(N);
    }
  }
  void clear() noexcept {
    sealed_.clear();
    tail_.clear();
  }
  void appendTo(std::vector<T>& out) const {
    for (const auto& c : sealed_) out.insert(out.end(), c->begin(), c->end());
    out.insert(out.end(), tail_.begin(), tail_.end());
  }
  std::vector<T> toVector() const {
    std::vector<T> out;
    out.reserve(size());
    appendTo(out);
    return out;
  }

  class const_iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const ChunkedList* list, std::size_t i) : list_(list), i_(i) {}
    const T& operator*() const { return (*list_)[i_]; }
    const T* operator->() const { return &(*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator r = *this;
      ++i_;
      return r;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    const ChunkedList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  friend bool operator==(const ChunkedList& a, const ChunkedList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  std::vector<std::shared_ptr<const std::vector<T>>> sealed_;
  std::vector<T> tail_;
};

// ------------------------------------------------------------------- lots

// A split ratio of exactly 1 written without fractional digits (the usual
// one): multiplying by it changes nothing, not even the scale.
inline bool isUnitRatio(const Decimal& ratio) { return ratio.scale() == 0 && ratio == Decimal(1); }

// The id prefix of a lot standing in for a position held only in aggregate
// (a lot without an opening activity).
inline constexpr std::string_view kStandInLotPrefix = "snapshot:";

// One tax lot. Quantities are raw units; the effective quantity (what
// positions, releases and snapshots count) is quantity × splitRatio. Short
// lots carry a negative quantity and a negative cost (the proceeds).
struct Lot {
  SharedText id;  // opening event id + ":0", ":short" or ":<n>"; "snapshot:<asset>" when decoded
  Decimal originalQuantity;
  Decimal splitRatio{1};
  Decimal quantity;
  Decimal costBasis;        // lot currency
  Decimal bookCostAccount;  // account currency
  Decimal bookCostBase;     // base currency; 0 when no rate was known
  KernelDate acquiredAt;    // a transfer keeps the source lot's date
  SharedString currency;    // the asset's quote currency (the position's, shared with it)
  std::int64_t sequence = 0;
  SharedText openActivityId;  // none for pools and decoded lots
  bool transferred = false;
  bool bookCostBaseKnown = true;

  Decimal effectiveQuantity() const { return isUnitRatio(splitRatio) ? quantity : quantity * splitRatio; }
  // 0 when the effective quantity is not positive.
  Decimal costPerEffectiveUnit() const;
  // Figures normalised; a quantity within dust becomes 0.
  void normalize();
  bool isClosed() const { return isWithinDust(quantity); }

  nlohmann::ordered_json toJson() const;
  friend bool operator==(const Lot&, const Lot&) = default;
};

// Whether the lot stands in for a position stored without its lots.
inline bool isStandInLot(const Lot& lot) {
  return !lot.openActivityId && lot.id.view().starts_with(kStandInLotPrefix);
}

// The part of one lot (or of several merged lots) a release took out.
struct RemovedLot {
  Decimal quantity;  // raw units of the source lot; negative from a short lot
  Decimal splitRatio{1};
  Decimal costBasis;
  Decimal bookCostAccount;
  Decimal bookCostBase;
  KernelDate acquiredAt;
  bool bookCostBaseKnown = true;

  Decimal effectiveQuantity() const { return quantity * splitRatio; }
  nlohmann::ordered_json toJson() const;
  friend bool operator==(const RemovedLot&, const RemovedLot&) = default;
};

struct ReleaseResult {
  std::vector<RemovedLot> lots;
  Decimal quantity;  // effective units, positive
  Decimal costBasis;  // positive also for a short cover (negated sums)
  Decimal bookCostAccount;
  Decimal bookCostBase;
  bool bookCostBaseKnown = true;

  friend bool operator==(const ReleaseResult&, const ReleaseResult&) = default;
};

// One realised disposal. Field names are the JSON keys of the stored form.
// The texts are shared: the ids with the run's events and positions, the
// currencies with the position and the run.
struct LotDisposal {
  SharedString id;  // closing event id + ":disposal" or ":cover"
  SharedString accountId;
  SharedString assetId;
  SharedString disposalActivityId;
  KernelDate date;
  Decimal quantity;  // effective units, positive
  Decimal costBasis;  // lot currency (for a cover: the short's proceeds)
  Decimal costBasisBase;
  Decimal proceeds;  // lot currency (for a cover: what the cover cost)
  Decimal proceedsBase;
  Decimal realized;
  Decimal realizedBase;
  Decimal realizedAccount;
  SharedString currency;
  SharedString baseCurrency;
  bool costBasisBaseKnown = true;
  bool proceedsBaseKnown = true;

  nlohmann::ordered_json toJson() const;
  friend bool operator==(const LotDisposal&, const LotDisposal&) = default;
};

struct ActivityIssue {
  ActivityIssueKind kind = ActivityIssueKind::rejected;
  std::string activityId;
  std::string accountId;
  std::string message;

  // {"kind": "OVERSOLD" | "MISSING_AMOUNT" | "REJECTED", "activityId", "accountId", "message"}
  nlohmann::ordered_json toJson() const;
  // The kind is compared upper-cased; other kinds read as rejected, other
  // values as empty texts.
  static ActivityIssue fromJson(const nlohmann::ordered_json& json);
  friend bool operator==(const ActivityIssue&, const ActivityIssue&) = default;
};

// -------------------------------------------------------------- positions

struct PositionAggregate {
  Decimal quantity;  // effective units; negative for a short position
  Decimal costBasis;
  Decimal bookCostAccount;
  Decimal bookCostBase;

  friend bool operator==(const PositionAggregate&, const PositionAggregate&) = default;
};

struct PositionState {
  PositionState() = default;
  PositionState(SharedString assetId, SharedString currency)
      : assetId(std::move(assetId)), currency(std::move(currency)) {}

  // Shared with the snapshots and lots made from the position.
  SharedString assetId;
  SharedString currency;  // currency of the lots' costs
  std::vector<Lot> lots;  // open lots in the order they were added
  Decimal realized;       // position currency
  Decimal realizedBase;
  Decimal income;  // account currency
  Decimal incomeBase;
  Decimal fees;
  Decimal taxes;

  Decimal quantity() const;
  Decimal costBasis() const;
  Decimal bookCostBase() const;
  PositionAggregate aggregate() const;
  // Every lot's base book cost rests on a known rate.
  bool bookCostKnown() const;

  void normalize();
  // Only the six totals.
  void normalizeTotals();
  void removeClosedLots();

  // The stored aggregate form; with `withLots` also every lot.
  nlohmann::ordered_json toJson(bool withLots = false) const;
  friend bool operator==(const PositionState&, const PositionState&) = default;
};

struct CashBucket {
  std::string currency;
  Decimal amount;  // negative: overdraft

  friend bool operator==(const CashBucket&, const CashBucket&) = default;
};

struct AccountTotals {
  Decimal netContribution;      // account currency
  Decimal netContributionBase;  // base currency
  Decimal realized;
  Decimal realizedBase;
  Decimal income;
  Decimal incomeBase;
  Decimal fees;
  Decimal taxes;

  void normalize();
  friend bool operator==(const AccountTotals&, const AccountTotals&) = default;
};

// JSON forms of an account state: `codec` is the stored form (non-zero
// cash, open positions in aggregate, totals); `full` holds everything
// (every bucket, every position with its lots, disposals and issues) and
// serves to compare states exactly.
enum class StateJsonForm : std::uint8_t { codec, full };

class WorkingState;
class StoredFormBuilder;
class Keyframe;
class StandInKeyframes;

class AccountState {
 public:
  AccountState() = default;
  AccountState(std::string accountId, std::string currency);

  const std::string& accountId() const noexcept { return accountId_; }
  const std::string& currency() const noexcept { return currency_; }

  // Buckets in the order their currencies were first booked.
  const std::vector<CashBucket>& cash() const noexcept { return cash_; }
  const CashBucket* findCash(std::string_view currency) const;

  // Positions in the order they were created, also when closed.
  std::size_t positionCount() const noexcept { return positions_.size(); }
  const PositionState& positionAt(std::size_t slot) const { return *positions_[slot]; }
  const PositionState* findPosition(std::string_view assetId) const;
  std::optional<std::size_t> slotOf(std::string_view assetId) const;

  const ChunkedList<LotDisposal>& disposals() const noexcept { return disposals_; }
  const ChunkedList<ActivityIssue>& issues() const noexcept { return issues_; }
  const AccountTotals& totals() const noexcept { return totals_; }
  const Decimal& netContribution() const noexcept { return totals_.netContribution; }
  const Decimal& netContributionBase() const noexcept { return totals_.netContributionBase; }
  const Decimal& realized() const noexcept { return totals_.realized; }
  const Decimal& realizedBase() const noexcept { return totals_.realizedBase; }
  const Decimal& income() const noexcept { return totals_.income; }
  const Decimal& incomeBase() const noexcept { return totals_.incomeBase; }
  const Decimal& fees() const noexcept { return totals_.fees; }
  const Decimal& taxes() const noexcept { return totals_.taxes; }

  // Adds to the bucket of the currency, creating it at 0 (not normalised).
  void addCash(std::string_view currency, const Decimal& amount);
  // The position of the asset, created empty in `currency` when missing; an
  // existing position keeps its own currency.
  PositionState& position(std::string_view assetId, std::string_view currency);
  // The position to change, or null.
  PositionState* mutablePosition(std::string_view assetId);
  AccountTotals& mutableTotals();
  void addDisposal(LotDisposal disposal);
  void addIssue(ActivityIssue issue);

  // Merges the other state in: its buckets and positions (copied) replace
  // those of the same currency or asset, its disposals and issues are
  // appended, its totals overwrite these.
  void absorb(const AccountState& other);
  // Lots this account sent by a transfer whose in leg lies after the day of
  // the keyframe holding this state (pair id → released lots; keyframes
  // only): a run seeded from the keyframe hands them to that in leg.
  using InFlightLots = std::vector<std::pair<std::string, std::vector<RemovedLot>>>;
  const InFlightLots& inFlight() const noexcept { return inFlight_; }
  void setInFlight(InFlightLots lots) { inFlight_ = std::move(lots); }
  InFlightLots takeInFlight() { return std::exchange(inFlight_, {}); }

  // A state with the same id and currency holding a copy of everything.
  AccountState copy() const { return *this; }
  // The same with every position copied now rather than on first change.
  AccountState deepCopy() const;
  // Everything replaced by a copy of the other state (id and currency kept).
  void replaceWith(const AccountState& other);
  void normalize();

  nlohmann::ordered_json toJson(StateJsonForm form = StateJsonForm::codec) const;

  // The state as its stored form restores it: the buckets that are not 0,
  // each open position as one lot ("snapshot:" + asset id, dated
  // 1970-01-01, splitRatio 1, sequence 0) holding its aggregate, with the
  // position's totals, and the account totals; no disposals or issues.
  AccountState storedForm() const;

  // By content.
  friend bool operator==(const AccountState& a, const AccountState& b);

 private:
  friend class WorkingState;
  friend class StoredFormBuilder;
  friend class Keyframe;
  friend class StandInKeyframes;

  PositionState& mutableAt(std::size_t slot);
  // The same for a state whose positions are shared only with read-only
  // copies of the same thread (a run's keyframes): those keep an exact-size
  // copy of a shared position's lots and this state the grown buffer, so
  // appending goes on without reallocating and copies hold no spare room.
  PositionState& mutableAtLendingBuffers(std::size_t slot);
  void storePosition(std::size_t slot, PositionState&& position);
  std::size_t appendPosition(PositionState&& position);
  void indexSlot(std::size_t slot);
  void rebuildIndex(std::size_t capacity);

  std::string accountId_;
  std::string currency_;
  std::vector<CashBucket> cash_;
  std::vector<std::shared_ptr<PositionState>> positions_;
  std::vector<std::uint32_t> index_;  // open addressing: slot + 1, 0 = empty
  ChunkedList<LotDisposal> disposals_;
  ChunkedList<ActivityIssue> issues_;
  AccountTotals totals_;
  InFlightLots inFlight_;
  bool normalized_ = true;  // every figure is normalised
};

// -------------------------------------------------------------- snapshots

struct PositionSnapshot {
  SharedString assetId;
  SharedString currency;
  Decimal quantity;  // the position aggregate
  Decimal costBasis;
  Decimal bookCostAccount;
  Decimal bookCostBase;
  bool bookCostKnown = true;  // every lot's base book cost rests on a known rate

  nlohmann::ordered_json toJson() const;
  friend bool operator==(const PositionSnapshot&, const PositionSnapshot&) = default;
};

// An immutable value shared by its holders: one allocation holds the value
// and its count, and a holder takes one pointer (a run's daily snapshots
// hold millions of position snapshots and chunks in this form).
template <class T>
class SharedConst {
 public:
  SharedConst() noexcept = default;
  SharedConst(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  static SharedConst make(T value) {
    SharedConst s;
    s.node_ = new Node{std::move(value), {1}};
    return s;
  }
  SharedConst(const SharedConst& o) noexcept : node_(o.node_) {
    if (node_) node_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedConst(SharedConst&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
  SharedConst& operator=(const SharedConst& o) noexcept {
    if (o.node_) o.node_->refs.fetch_add(1, std::memory_order_relaxed);
    release(node_);
    node_ = o.node_;
    return *this;
  }
  SharedConst& operator=(SharedConst&& o) noexcept {
    if (this != &o) {
      release(node_);
      node_ = o.node_;
      o.node_ = nullptr;
    }
    return *this;
  }
  ~SharedConst() { release(node_); }
  void reset() noexcept {
    release(node_);
    node_ = nullptr;
  }

  const T* get() const noexcept { return node_ ? &node_->value : nullptr; }
  const T& operator*() const noexcept { return node_->value; }
  const T* operator->() const noexcept { return &node_->value; }
  explicit operator bool() const noexcept { return node_ != nullptr; }
  // By identity, as pointers compare.
  friend bool operator==(const SharedConst& a, const SharedConst& b) noexcept { return a.node_ == b.node_; }

 private:
  struct Node {
    T value;
    std::atomic<std::uint32_t> refs;
  };
  static void release(Node* n) noexcept {
    if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
  }
  Node* node_ = nullptr;
};

using SharedPositionSnapshot = SharedConst<PositionSnapshot>;

// Amounts by currency (or key) in insertion order; the keys are shared
// texts, one per currency for the snapshots of a run.
using CurrencyAmounts = std::vector<std::pair<SharedString, Decimal>>;
const Decimal* findAmount(const CurrencyAmounts& amounts, std::string_view key);

// The positions of a snapshot in their order, stored in shared chunks; the
// list of chunks is shared too, by the days whose positions are the same.
class SnapshotPositions {
 public:
  using Chunk = std::vector<SharedPositionSnapshot>;
  using SharedChunk = SharedConst<Chunk>;
  using ChunkList = std::vector<SharedChunk>;

  SnapshotPositions() = default;
  explicit SnapshotPositions(std::vector<PositionSnapshot> positions);
  SnapshotPositions(ChunkList chunks, std::size_t size)
      : chunks_(std::make_shared<const ChunkList>(std::move(chunks))), size_(size) {}
  // Positions holding `size` snapshots in the given list, shared as it is.
  static SnapshotPositions sharing(std::shared_ptr<const ChunkList> chunks, std::size_t size) {
    SnapshotPositions p;
    p.chunks_ = std::move(chunks);
    p.size_ = size;
    return p;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const PositionSnapshot* find(std::string_view assetId) const;
  const ChunkList& chunks() const noexcept { return chunks_ ? *chunks_ : noChunks(); }

  class const_iterator {
   public:
    using value_type = PositionSnapshot;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const SnapshotPositions* p, std::size_t chunk, std::size_t item);
    const PositionSnapshot& operator*() const { return *(*p_->chunks()[chunk_])[item_]; }
    const PositionSnapshot* operator->() const { return &**this; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator r = *this;
      ++*this;
      return r;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.chunk_ == b.chunk_ && a.item_ == b.item_;
    }

   private:
    void skipEmpty();
    const SnapshotPositions* p_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t item_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, chunks().size(), 0); }

  friend bool operator==(const SnapshotPositions& a, const SnapshotPositions& b);

 private:
  static const ChunkList& noChunks() noexcept {
    static const ChunkList none;
    return none;
  }
  std::shared_ptr<const ChunkList> chunks_;  // null: none
  std::size_t size_ = 0;
};

struct SnapshotBody {
  CurrencyAmounts cash;
  CurrencyAmounts liabilities;  // empty in projected snapshots
  SnapshotPositions positions;
  AccountTotals totals;

  friend bool operator==(const SnapshotBody&, const SnapshotBody&) = default;
};

class DailyAccountSnapshot {
 public:
  DailyAccountSnapshot();
  DailyAccountSnapshot(KernelDate date, std::shared_ptr<const SnapshotBody> body)
      : date_(date), body_(std::move(body)) {}
  // A snapshot of the given figures (snapshots made outside the projection).
  static DailyAccountSnapshot make(KernelDate date, CurrencyAmounts cash, CurrencyAmounts liabilities,
                                   std::vector<PositionSnapshot> positions, AccountTotals totals);

  KernelDate date() const noexcept { return date_; }
  const CurrencyAmounts& cash() const noexcept { return body_->cash; }
  const CurrencyAmounts& liabilities() const noexcept { return body_->liabilities; }
  const SnapshotPositions& positions() const noexcept { return body_->positions; }
  const AccountTotals& totals() const noexcept { return body_->totals; }
  const Decimal& netContribution() const noexcept { return body_->totals.netContribution; }
  const Decimal& netContributionBase() const noexcept { return body_->totals.netContributionBase; }
  const Decimal& realized() const noexcept { return body_->totals.realized; }
  const Decimal& realizedBase() const noexcept { return body_->totals.realizedBase; }
  const Decimal& income() const noexcept { return body_->totals.income; }
  const Decimal& incomeBase() const noexcept { return body_->totals.incomeBase; }
  const Decimal& fees() const noexcept { return body_->totals.fees; }
  const Decimal& taxes() const noexcept { return body_->totals.taxes; }

  // The same figures on another day (the body is shared).
  DailyAccountSnapshot withDate(KernelDate date) const { return DailyAccountSnapshot(date, body_); }
  bool sharesBodyWith(const DailyAccountSnapshot& other) const noexcept { return body_ == other.body_; }
  const std::shared_ptr<const SnapshotBody>& body() const noexcept { return body_; }

  // The stored form: "date", "cash", "liabilities", "positions" (asset id
  // to position), then the eight totals.
  nlohmann::ordered_json toJson() const;

  friend bool operator==(const DailyAccountSnapshot& a, const DailyAccountSnapshot& b) {
    return a.date_ == b.date_ && (a.body_ == b.body_ || *a.body_ == *b.body_);
  }

 private:
  KernelDate date_;
  std::shared_ptr<const SnapshotBody> body_;
};

// The snapshot of a state on a day, built from scratch.
DailyAccountSnapshot snapshotOf(const AccountState& state, KernelDate day);

// Builds the daily snapshots of one account, recomputing only positions
// marked changed since the previous build and sharing unchanged chunks.
class SnapshotBuilder {
 public:
  static constexpr std::size_t kChunk = 16;
  // A change that may have touched any lot of the position.
  static constexpr std::size_t kAnyLot = static_cast<std::size_t>(-1);

  // `firstNewLot`: the change only appended lots from that index on (and
  // changed the totals), or kAnyLot; the aggregate is then carried forward.
  void markChanged(std::size_t slot, std::size_t firstNewLot = kAnyLot);
  DailyAccountSnapshot build(const AccountState& state, KernelDate day);
  // The aggregate of the slot's position as last built when nothing has
  // changed it since and it still holds `lotCount` lots; null otherwise.
  const PositionAggregate* builtAggregate(std::size_t slot, std::size_t lotCount, bool& bookCostKnown) const;

 private:
  struct Built {
    bool valid = false;
    std::size_t lots = 0;
    PositionAggregate aggregate;
    bool bookCostKnown = true;
  };
  static constexpr std::size_t kUnmarked = static_cast<std::size_t>(-2);
  std::vector<Built> built_;                 // by slot
  std::vector<std::size_t> pendingFrom_;     // by slot: kUnmarked, a lot index or kAnyLot
  std::vector<SharedPositionSnapshot> current_;  // by slot; null when quantity is 0
  std::vector<SharedString> cashTexts_;          // by cash bucket: its currency
  SnapshotPositions::ChunkList chunks_;
  std::vector<std::size_t> chunkSizes_;                       // of chunks_
  std::shared_ptr<const SnapshotPositions::ChunkList> list_;  // chunks_ as the last build shared it
  std::vector<std::size_t> changed_;
  std::vector<char> chunkDirty_;
  std::size_t size_ = 0;
  bool started_ = false;
};

// Builds the stored form of one account's state again and again (the
// projection's keyframes), rebuilding only positions marked changed since
// the previous build; unchanged positions are shared between the results.
class StoredFormBuilder {
 public:
  void markChanged(std::size_t slot);
  // `aggregates`, when given, supplies the aggregates of positions it built
  // from the same state.
  AccountState build(const AccountState& state, const SnapshotBuilder* aggregates = nullptr);

 private:
  std::vector<std::shared_ptr<PositionState>> stored_;  // by slot; null when the position is closed
  std::vector<std::size_t> hashes_;                     // of each slot's asset id
  std::vector<SharedText> standInIds_;                  // by slot: its stand-in lot's id, made once
  std::vector<SharedString> standInAssets_;             // by slot: the asset id its stand-in was made for
  std::vector<std::size_t> changed_;
  // The previous result's positions and index, reused while the set of open
  // positions stays the same.
  std::vector<std::shared_ptr<PositionState>> lastPositions_;
  std::vector<std::uint32_t> lastIndex_;
  std::vector<std::size_t> lastSlots_;       // live slot of each stored position
  std::vector<std::int32_t> storedIndexOf_;  // by live slot; -1 when closed
  bool openSetChanged_ = true;
  bool started_ = false;
};

// --------------------------------------------------------------- JSON text

// The stored decimal: normalised to the kernel scale, plain text.
std::string kernelDecimalText(const Decimal& value);
// The stored date-time of a kernel day: local midnight, ISO 8601 with
// milliseconds ("2024-03-01T00:00:00.000").
std::string kernelDateTimeText(KernelDate day);

}  // namespace cindral::kernel
