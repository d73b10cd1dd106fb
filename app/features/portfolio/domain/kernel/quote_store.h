#pragma once
// The canonical quotes as columns. Each asset's quotes form one immutable
// block: days as epoch days, closes as 64-bit coefficients with their own
// scales (the rare close that does not fit kept aside as an exact Decimal),
// currency, source and priority interned in a small table of the block,
// creation times as instants with an interned zone. A block is shared by
// every holder (the facts, the facts patched from them, the quote surface),
// so a patch replaces the changed assets' blocks and copies no other. The
// reader of a whole ledger hands the kernel its stored quotes in the same
// form, and normalization keeps those blocks (changed in place while no
// one else holds them) wherever they already are one asset's quotes.
//
// A quote list of 2.5 million rows took 88 bytes a row as observations; the
// columns take 14 (23 with creation times).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/kernel_enums.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/domain/kernel/shared_string.h"

namespace cindral::kernel {

// One quote as a plain value: what builders take and tests write.
struct QuoteObservation {
  SharedString assetId;
  KernelDate day;
  Decimal close;
  SharedString currency;
  SharedString source;
  QuoteSourcePriority priority = QuoteSourcePriority::provider;
  std::optional<KernelTime> createdAt;

  friend bool operator==(const QuoteObservation&, const QuoteObservation&) = default;
};

class AssetQuotes;

// One quote of a block, read by value; null where a lookup finds none. It
// stays valid while its block lives (the facts or the surface that handed
// it out).
class QuoteRef {
 public:
  constexpr QuoteRef() noexcept = default;
  QuoteRef(const AssetQuotes* block, std::size_t index) noexcept
      : block_(block), index_(static_cast<std::uint32_t>(index)) {}

  explicit operator bool() const noexcept { return block_ != nullptr; }
  const AssetQuotes* block() const noexcept { return block_; }
  std::size_t index() const noexcept { return index_; }

  const SharedString& assetId() const noexcept;
  KernelDate day() const noexcept;
  Decimal close() const;
  bool closeIsPositive() const noexcept;
  const SharedString& currency() const noexcept;
  const SharedString& source() const noexcept;
  QuoteSourcePriority priority() const noexcept;
  std::optional<KernelTime> createdAt() const noexcept;
  QuoteObservation observation() const;

  // Whether both name the same row of the same block.
  bool sameRowAs(const QuoteRef& o) const noexcept { return block_ == o.block_ && index_ == o.index_; }

  // By value, as observations compare (closes by numeric value); two nulls
  // are equal.
  friend bool operator==(const QuoteRef& a, const QuoteRef& b);
  friend bool operator==(const QuoteRef& a, std::nullptr_t) noexcept { return a.block_ == nullptr; }

 private:
  const AssetQuotes* block_ = nullptr;
  std::uint32_t index_ = 0;
};

// The quotes of one asset in list order, as columns. Built once by its
// Builder, never changed after.
class AssetQuotes {
 public:
  class Builder;
  // A currency, source and priority that rows share.
  struct Tag {
    SharedString currency;
    SharedString source;
    QuoteSourcePriority priority = QuoteSourcePriority::provider;
  };

  const SharedString& assetId() const noexcept { return assetId_; }
  std::size_t size() const noexcept { return days_.size(); }
  bool empty() const noexcept { return days_.empty(); }
  const std::vector<std::int32_t>& days() const noexcept { return days_; }
  KernelDate day(std::size_t i) const noexcept { return KernelDate::fromEpochDay(days_[i]); }
  Decimal close(std::size_t i) const {
    const std::uint8_t scale = scales_[i];
    if (scale != kExactClose) [[likely]] return Decimal::fromScaled64(coefficients_[i], scale);
    return exactClose(i);
  }
  bool closeIsPositive(std::size_t i) const noexcept {
    return scales_[i] != kExactClose ? coefficients_[i] > 0 : exactClose(i).isPositive();
  }
  // The close as a 64-bit coefficient and its scale, when it has that form.
  bool compactClose(std::size_t i, std::int64_t& coefficient, int& scale) const noexcept {
    if (scales_[i] == kExactClose) return false;
    coefficient = coefficients_[i];
    scale = scales_[i];
    return true;
  }
  const SharedString& currency(std::size_t i) const noexcept { return tags_[tagOf_[i]].currency; }
  const SharedString& source(std::size_t i) const noexcept { return tags_[tagOf_[i]].source; }
  QuoteSourcePriority priority(std::size_t i) const noexcept { return tags_[tagOf_[i]].priority; }
  std::optional<KernelTime> createdAt(std::size_t i) const noexcept {
    if (createdMicros_.empty()) return std::nullopt;
    const std::uint32_t zone = createdZone_[i];
    if (zone == 0) return std::nullopt;
    const Zone& z = zones_[zone - 1];
    return z.utc ? KernelTime::utc(createdMicros_[i]) : KernelTime::local(createdMicros_[i], z.offsetSeconds);
  }
  QuoteRef at(std::size_t i) const noexcept { return QuoteRef(this, i); }
  // The block's table of tags and the row's place in it.
  std::size_t tagCount() const noexcept { return tags_.size(); }
  const Tag& tag(std::size_t k) const noexcept { return tags_[k]; }
  std::uint32_t tagIndexOf(std::size_t i) const noexcept { return tagOf_[i]; }

  // The rows in reverse order: the block itself turned around when the
  // pointer given is its only holder, else a copy.
  static std::shared_ptr<const AssetQuotes> reversed(std::shared_ptr<const AssetQuotes> block);
  // Only the given rows (strictly ascending), in place or copied as above.
  static std::shared_ptr<const AssetQuotes> keepingRows(std::shared_ptr<const AssetQuotes> block,
                                                        const std::vector<std::uint32_t>& rows);

  // Whether the days strictly ascend: one quote a day, in day order.
  bool oneQuoteADay() const noexcept { return ascending_; }
  // Asks for the memory of row i's day, close and tag: for readers that walk
  // the rows of many blocks side by side, too many streams for the hardware
  // to follow. Shown by bench_valuation BM_ValuePortfolio.
  void prefetchRow(std::size_t i) const noexcept {
    if (i >= days_.size()) return;
    __builtin_prefetch(&days_[i]);
    __builtin_prefetch(&coefficients_[i]);
    __builtin_prefetch(&scales_[i]);
    tagOf_.prefetch(i);
  }
  // Whether two rows share currency, source, priority and creation time.
  bool sameTagsAt(std::size_t i, std::size_t j) const noexcept;

  // By value, row by row, as observations compare.
  friend bool operator==(const AssetQuotes& a, const AssetQuotes& b);
  // Equal and each close written alike (10.5 is not 10.50): what is made
  // of either block is the same, texts included.
  static bool sameRows(const AssetQuotes& a, const AssetQuotes& b);

 private:
  struct Zone {
    bool utc = true;
    std::int32_t offsetSeconds = 0;
    friend bool operator==(const Zone&, const Zone&) = default;
  };
  // Indices into a table of the block: a byte each while the table is
  // small, four once it outgrows that.
  class IndexColumn {
   public:
    std::uint32_t operator[](std::size_t i) const noexcept { return wide_ ? wideValues_[i] : narrow_[i]; }
    std::size_t size() const noexcept { return wide_ ? wideValues_.size() : narrow_.size(); }
    void push(std::uint32_t v);
    void resize(std::size_t n);
    void reserve(std::size_t n);
    void shrink();
    void reverse();
    // Moves row rows[k] to k for each k (rows strictly ascending) and drops the rest.
    void keep(const std::vector<std::uint32_t>& rows);
    // The row's tag for prefetchRow: bench_valuation BM_ValuePortfolio.
    void prefetch(std::size_t i) const noexcept {
      if (wide_) {
        __builtin_prefetch(&wideValues_[i]);
      } else {
        __builtin_prefetch(&narrow_[i]);
      }
    }

   private:
    bool wide_ = false;
    std::vector<std::uint8_t> narrow_;
    std::vector<std::uint32_t> wideValues_;
  };
  static constexpr std::uint8_t kExactClose = 0xFF;  // the close is among exact_

  Decimal exactClose(std::size_t i) const noexcept;
  // The block itself when `block` is its only holder, else a copy to change.
  static std::shared_ptr<AssetQuotes> ownOrCopy(std::shared_ptr<const AssetQuotes> block);

  SharedString assetId_;
  std::vector<std::int32_t> days_;
  std::vector<std::int64_t> coefficients_;
  std::vector<std::uint8_t> scales_;
  std::vector<std::pair<std::uint32_t, Decimal>> exact_;  // by row
  std::vector<Tag> tags_;
  IndexColumn tagOf_;
  // Empty while no row has a creation time.
  std::vector<std::int64_t> createdMicros_;
  IndexColumn createdZone_;  // 0 for none, else 1 + the index in zones_
  std::vector<Zone> zones_;
  bool ascending_ = true;
};

// Fills one block row by row. Rows may be read in two passes (days first,
// then closes), as the stored runs list them.
class AssetQuotes::Builder {
 public:
  explicit Builder(SharedString assetId);

  const SharedString& assetId() const noexcept { return block_->assetId_; }
  std::size_t size() const noexcept { return block_->days_.size(); }
  void reserve(std::size_t rows);

  // The index of a currency, source and priority in the block's table
  // (added when new; the texts are shared, not copied).
  std::uint32_t tag(const SharedString& currency, const SharedString& source, QuoteSourcePriority priority);
  std::uint32_t tag(std::string_view currency, std::string_view source, QuoteSourcePriority priority);

  void add(KernelDate day, const Decimal& close, std::uint32_t tag, const std::optional<KernelTime>& createdAt);
  void add(const QuoteObservation& q) { add(q.day, q.close, tag(q.currency, q.source, q.priority), q.createdAt); }
  void add(const QuoteRef& q);
  // A close in its compact form: the coefficient and a scale in [0, 127].
  void addCompact(KernelDate day, std::int64_t coefficient, int scale, std::uint32_t tag, const KernelTime& createdAt);
  // Replaces the close of a row added before.
  void setClose(std::size_t row, const Decimal& close);
  // Drops the rows from `rows` on.
  void truncate(std::size_t rows);

  std::shared_ptr<const AssetQuotes> finish();

 private:
  std::uint32_t zoneOf(const KernelTime& t);
  std::uint32_t findTag(std::string_view currency, std::string_view source, QuoteSourcePriority priority);

  std::shared_ptr<AssetQuotes> block_;
  std::uint32_t lastTag_ = 0;
  std::uint32_t lastZone_ = 0;
  // Tags by their texts, once the table outgrows a scan.
  std::unordered_map<std::string, std::uint32_t> tagIndex_;
};

// The quotes of the canonical facts: blocks in list order, no two
// neighbours of one asset. Copies share the block list; equal lists compare
// equal however they were built.
class QuoteStore {
 public:
  using Block = std::shared_ptr<const AssetQuotes>;
  class Builder;
  class const_iterator;

  QuoteStore() noexcept;
  // Each run of one asset becomes a block.
  QuoteStore(const std::vector<QuoteObservation>& quotes);  // NOLINT(google-explicit-constructor)
  QuoteStore(std::initializer_list<QuoteObservation> quotes);
  // The blocks in this order (empty ones dropped, neighbours of one asset
  // joined).
  explicit QuoteStore(std::vector<Block> blocks);
  // The blocks ordered by asset id, those of one asset joined in their
  // order: the list a stable sort of all their quotes by asset id gives.
  static QuoteStore byAssetId(std::vector<Block> blocks);

  const std::vector<Block>& blocks() const noexcept { return list_->blocks; }
  // The blocks, the store left empty. They are moved out when no copy of
  // the store shares them, else copied (and so held twice).
  std::vector<Block> takeBlocks();
  std::size_t size() const noexcept { return list_->ends.empty() ? 0 : list_->ends.back(); }
  bool empty() const noexcept { return list_->blocks.empty(); }
  QuoteRef operator[](std::size_t i) const;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

  // The first block of the asset, or null.
  const AssetQuotes* find(std::string_view assetId) const;
  // Stands for this list of blocks: copies share it, another list has
  // another (for caches that watch the list they were made from).
  std::shared_ptr<const void> identity() const noexcept { return list_; }

  friend bool operator==(const QuoteStore& a, const QuoteStore& b);

 private:
  struct List {
    std::vector<Block> blocks;
    std::vector<std::size_t> ends;  // rows up to the end of each block
    bool byId = true;               // strictly ascending asset ids
  };
  static std::shared_ptr<const List> listOf(std::vector<Block> blocks);
  std::shared_ptr<const List> list_;
};

class QuoteStore::const_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = QuoteRef;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = QuoteRef;

  const_iterator() noexcept = default;
  QuoteRef operator*() const noexcept { return (*blocks_)[block_]->at(row_); }
  const_iterator& operator++() noexcept {
    if (++row_ == (*blocks_)[block_]->size()) {
      ++block_;
      row_ = 0;
    }
    return *this;
  }
  const_iterator operator++(int) noexcept {
    const_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
    return a.block_ == b.block_ && a.row_ == b.row_;
  }

 private:
  friend class QuoteStore;
  const_iterator(const std::vector<Block>* blocks, std::size_t block) noexcept : blocks_(blocks), block_(block) {}
  const std::vector<Block>* blocks_ = nullptr;
  std::size_t block_ = 0;
  std::size_t row_ = 0;
};

inline QuoteStore::const_iterator QuoteStore::begin() const noexcept { return const_iterator(&list_->blocks, 0); }
inline QuoteStore::const_iterator QuoteStore::end() const noexcept {
  return const_iterator(&list_->blocks, list_->blocks.size());
}

// Builds a store row by row or block by block, in list order.
class QuoteStore::Builder {
 public:
  // The block being filled for the asset: the open one when it is this
  // asset's, else a new one after the others.
  AssetQuotes::Builder& blockOf(const SharedString& assetId);
  AssetQuotes::Builder& blockOf(std::string_view assetId);
  void add(const QuoteObservation& q) { blockOf(q.assetId).add(q); }
  // The next block opened reserves this many rows.
  void expectRows(std::size_t rows) noexcept { expectedRows_ = rows; }
  // Finished blocks after those before.
  void append(Block block);
  void append(const QuoteStore& store);
  std::size_t rows() const noexcept;
  QuoteStore finish();

 private:
  void closeOpen();
  std::vector<Block> blocks_;
  std::size_t closedRows_ = 0;
  std::size_t expectedRows_ = 0;
  std::optional<AssetQuotes::Builder> open_;
};

// ------------------------------------------------------------ inline reads

inline const SharedString& QuoteRef::assetId() const noexcept { return block_->assetId(); }
inline KernelDate QuoteRef::day() const noexcept { return block_->day(index_); }
inline Decimal QuoteRef::close() const { return block_->close(index_); }
inline bool QuoteRef::closeIsPositive() const noexcept { return block_->closeIsPositive(index_); }
inline const SharedString& QuoteRef::currency() const noexcept { return block_->currency(index_); }
inline const SharedString& QuoteRef::source() const noexcept { return block_->source(index_); }
inline QuoteSourcePriority QuoteRef::priority() const noexcept { return block_->priority(index_); }
inline std::optional<KernelTime> QuoteRef::createdAt() const noexcept { return block_->createdAt(index_); }

}  // namespace cindral::kernel
