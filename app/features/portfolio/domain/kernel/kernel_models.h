#pragma once
// The portfolio kernel: plain input records in, canonical facts, a compiled
// ledger and lookup surfaces out. Pure code on value types; no database, no
// GUI. This header holds the shared model types; each stage has its own
// header (normalize.h, compile.h, surfaces.h).
//
// Decisions every kernel stage follows:
// - Days are KernelDate: an int32 epoch day with civil conversion. "Whole
//   days between" is a difference of epoch days and "the next day" is the
//   calendar successor, never elapsed seconds (those break across daylight
//   saving changes).
// - Instants are KernelTime: microseconds since the epoch plus whether the
//   time is held in UTC or as local wall time (the database hands the kernel
//   local times). A local time also carries its offset at that instant, so
//   its own calendar fields need no zone lookup. Instants order by the moment
//   they name (compareInstants).
// - Time zones come from QTimeZone (the system's IANA data, never a
//   download): locationFor() for names, ZoneClock for fast repeated offsets.
// - Each stage is one KernelStep (progress.h) that stops at the checkpoints
//   the stage names; the synchronous form runs it to the end, the
//   cooperative form (QCoro::Task) awaits a zero-delay timer between steps.
//   Both therefore give the same result; progress is reported only where a
//   callback is given.
// - Texts are UTF-8 std::string. Stored activity type keys are read in any
//   case ("buy" and "BUY"); diagnostics that print a type upper-cased keep
//   that form. Maps that keep insertion order are OrderedIdMap.
// - Hot paths: the surfaces intern currency and asset ids into small
//   integers, keep per-asset day-sorted flat vectors (with cursors for
//   monotone day walks), cache FX paths by (from id, to id, day), and answer
//   lookups without allocating. The quotes are per-asset column blocks
//   (quote_store.h) shared, not copied, between the facts, their patches
//   and the quote surface.
// - Lazily filled memo tables (FX paths and codes, split factors) make the
//   surfaces safe for one thread at a time only; share a result across
//   threads only behind a lock or after filling nothing more.
// - Event order: comparisons that put one leg of a pair before the other
//   and otherwise fall back to the sequence are not strict weak orders (an
//   unpaired leg, an unpaired event and a paired event at one instant form a
//   cycle). Such orders are never handed to std::sort; sortIntoEventOrder
//   (compile.h) shows the pattern: a strict order first, then the pair rule
//   applied inside each run of equal instants.
// - No stage throws for bad data: problems become KernelDiagnostic entries
//   (kernel_diagnostics.h holds every message template).

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/kernel_diagnostics.h"
#include "features/portfolio/domain/kernel/kernel_enums.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/kernel/optional_decimal.h"
#include "features/portfolio/domain/kernel/quote_store.h"
#include "features/portfolio/domain/kernel/shared_string.h"

namespace cindral::kernel {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Values by id in first-insertion order; a later value with the same id
// replaces the earlier one and keeps its position.
template <class T>
class OrderedIdMap {
 public:
  using Entry = std::pair<std::string, T>;

  void put(std::string id, T value) {
    auto it = index_.find(id);
    if (it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(id, entries_.size());
    entries_.emplace_back(std::move(id), std::move(value));
  }
  const T* find(std::string_view id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  T* find(std::string_view id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::string_view id) const { return index_.find(id) != index_.end(); }
  // The position of the id in insertion order.
  std::optional<std::size_t> indexOf(std::string_view id) const {
    auto it = index_.find(id);
    return it == index_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  }
  const Entry& at(std::size_t i) const { return entries_[i]; }
  Entry& at(std::size_t i) { return entries_[i]; }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }

  friend bool operator==(const OrderedIdMap& a, const OrderedIdMap& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
};

// An immutable text shared by every copy: one allocation holds the count
// and the characters, and copying costs a reference count. Null stands for
// "no text". Shown by bench_kernel BM_ProjectLedgerWithSnapshots (peakRssMB).
class SharedText {
 public:
  SharedText() noexcept = default;
  explicit SharedText(std::string_view text) : rep_(make(text, {})) {}
  // The two texts joined, in one allocation.
  static SharedText concat(std::string_view a, std::string_view b) {
    SharedText t;
    t.rep_ = make(a, b);
    return t;
  }
  SharedText(const SharedText& o) noexcept : rep_(o.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  SharedText& operator=(const SharedText& o) noexcept {
    if (o.rep_) o.rep_->refs.fetch_add(1, std::memory_order_relaxed);
    release(rep_);
    rep_ = o.rep_;
    return *this;
  }
  SharedText& operator=(SharedText&& o) noexcept {
    if (this != &o) {
      release(rep_);
      rep_ = o.rep_;
      o.rep_ = nullptr;
    }
    return *this;
  }
  ~SharedText() { release(rep_); }

  bool hasValue() const noexcept { return rep_ != nullptr; }
  // Asks for the text ahead of a read (a pass over many lots' ids).
  // Shown by bench_projection BM_FullRunAndPersist (keyframe bytes).
  void prefetch() const noexcept { __builtin_prefetch(rep_); }
  explicit operator bool() const noexcept { return hasValue(); }
  // The text, "" when there is none.
  std::string_view view() const noexcept { return rep_ ? std::string_view(rep_->data, rep_->size) : std::string_view(); }
  std::string str() const { return std::string(view()); }
  std::optional<std::string> toOptional() const { return rep_ ? std::optional<std::string>(str()) : std::nullopt; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.rep_ == b.rep_ || (a.rep_ && b.rep_ && a.view() == b.view());
  }

 private:
  struct Rep {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    char data[1];
  };
  static Rep* make(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() + b.size();
    void* raw = ::operator new(offsetof(Rep, data) + n + 1);
    Rep* r = static_cast<Rep*>(raw);
    new (&r->refs) std::atomic<std::uint32_t>(1);
    r->size = static_cast<std::uint32_t>(n);
    if (!a.empty()) std::memcpy(r->data, a.data(), a.size());
    if (!b.empty()) std::memcpy(r->data + a.size(), b.data(), b.size());
    r->data[n] = '\0';
    return r;
  }
  static void release(Rep* r) noexcept {
    if (r && r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      r->refs.~atomic();
      ::operator delete(r);
    }
  }
  Rep* rep_ = nullptr;
};

// ------------------------------------------------------------------- inputs

struct KernelPolicy {
  std::string baseCurrency;  // trimmed and upper-cased by the mapper
  KernelDate asOf;           // the day up to which the run projects
  std::string timezone = "UTC";

  // The calendar date of the time's own fields.
  static KernelDate businessDate(const KernelTime& time) noexcept { return time.date(); }
  static KernelDate businessDate(KernelDate date) noexcept { return date; }
  // The calendar date of the instant in the policy's zone (blank or unknown
  // names give UTC).
  KernelDate businessDateFromInstant(const KernelTime& time) const;

  friend bool operator==(const KernelPolicy&, const KernelPolicy&) = default;
};

struct KernelAccount {
  std::string id;
  std::string name;
  std::string currency;  // trimmed and upper-cased
  KernelAccountKind kind = KernelAccountKind::securities;
  CostBasisMethod costBasisMethod = CostBasisMethod::fifo;
  std::optional<std::string> groupName;
  bool isArchived = false;
  KernelTrackingMode trackingMode = KernelTrackingMode::transactions;
  std::optional<std::string> accountingIssue;  // why the accounting settings cannot be honoured

  friend bool operator==(const KernelAccount&, const KernelAccount&) = default;
};

struct KernelAsset {
  std::string id;
  std::string symbol;
  std::string name;
  std::string quoteCurrency;  // trimmed and upper-cased
  std::string kind;           // instrument type ("fx", "option", ...)
  std::string assetKind = "investment";
  std::optional<Decimal> contractMultiplier;
  std::optional<std::string> optionType;
  std::optional<Decimal> strike;
  std::optional<KernelTime> expiry;
  std::optional<std::string> underlyingAssetId;
  std::optional<std::string> assetClass;
  std::optional<std::string> sector;
  std::optional<std::string> country;
  bool isAlternative = false;
  std::optional<Decimal> purchasePrice;
  std::optional<KernelTime> purchaseDate;
  std::optional<std::string> subType;
  std::optional<std::string> linkedLiabilityId;
  std::optional<std::string> riskCategory;
  std::optional<std::string> customGroup;

  // The stored multiplier, or 1.
  Decimal contractMultiplierOrOne() const { return contractMultiplier ? *contractMultiplier : Decimal(1); }

  friend bool operator==(const KernelAsset&, const KernelAsset&) = default;
};

// An activity as stored.
struct KernelActivity {
  std::string id;
  std::string accountId;
  std::optional<std::string> assetId;
  std::string type;                                // stored type key, any case
  std::optional<std::string> activityTypeOverride;  // replaces type when not blank
  std::optional<std::string> subtype;
  std::string status = "POSTED";  // only posted activities take part
  KernelTime activityDate;
  KernelTime timestamp;  // the same instant as activityDate
  KernelTime createdAt;
  std::optional<KernelTime> updatedAt;
  std::optional<Decimal> quantity;
  std::optional<Decimal> unitPrice;
  std::optional<Decimal> amount;
  std::optional<Decimal> fee;
  std::optional<Decimal> tax;
  std::optional<Decimal> splitRatio;
  std::string currency;
  std::optional<Decimal> fxRate;
  std::optional<std::string> sourceGroupId;
  std::optional<bool> isExternal;
  std::optional<std::string> sourceSystem;
  bool isUserModified = false;

  friend bool operator==(const KernelActivity&, const KernelActivity&) = default;
};

// The texts are shared: a run of one asset's quotes holds its id, currency
// and source once.
struct KernelQuote {
  SharedString assetId;
  KernelTime day;
  Decimal close;
  SharedString currency;
  SharedString source;
  std::optional<KernelTime> createdAt;

  friend bool operator==(const KernelQuote&, const KernelQuote&) = default;
};

struct KernelFxRate {
  std::string from;
  std::string to;
  KernelTime day;
  Decimal rate;  // units of `to` per unit of `from`
  std::string source;

  friend bool operator==(const KernelFxRate&, const KernelFxRate&) = default;
};

// ----------------------------------------------------------- canonical facts

// The texts are shared (normalization holds one per distinct account, asset,
// currency, group and source text), and the small members sit beside the
// byte-aligned optional figures, so a large ledger's facts take less room.
struct CanonicalActivity {
  SharedString id;  // shared with the events compiled from it
  SharedString accountId;  // one text per distinct id of the facts
  OptionalSharedString assetId;  // trimmed; blank becomes none
  ActivityType type = ActivityType::unknown;
  std::optional<ActivitySubtype> subtype;
  std::optional<bool> externalTransfer;
  bool isSecurityTransfer = false;
  bool isUserModified = false;
  OptionalDecimal amount;  // absolute, as are the split ratio, quantity, unit price, fee and tax
  OptionalDecimal splitRatio;
  OptionalDecimal fxRate;  // only above zero
  KernelDate date;  // business date
  KernelTime timestamp;
  KernelTime createdAt;
  KernelTime updatedAt;
  std::int64_t sequence = 0;
  Decimal quantity;
  Decimal unitPrice;
  Decimal fee;
  Decimal tax;
  SharedString currency;
  OptionalSharedString sourceGroupId;  // trimmed; blank becomes none
  OptionalSharedString sourceSystem;

  friend bool operator==(const CanonicalActivity&, const CanonicalActivity&) = default;
};

struct FxObservation {
  std::string from;
  std::string to;
  KernelDate day;
  Decimal rate;
  std::string source;

  friend bool operator==(const FxObservation&, const FxObservation&) = default;
};

struct CanonicalFacts {
  KernelPolicy policy;
  OrderedIdMap<KernelAccount> accounts;
  OrderedIdMap<KernelAsset> assets;
  std::vector<CanonicalActivity> activities;  // canonical order, sequence 0, 1, 2 ...
  QuoteStore quotes;                          // by asset id, then day
  std::vector<FxObservation> fxRates;         // by "from/to", then day
  Diagnostics diagnostics;

  friend bool operator==(const CanonicalFacts&, const CanonicalFacts&) = default;
};

}  // namespace cindral::kernel
