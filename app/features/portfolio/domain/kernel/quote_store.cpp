/*
 * Fills, reshapes, compares and looks up quotes held as parallel columns, one block per asset and
 * one list of blocks per store. A quote enters through a builder that interns its tag and zone and
 * splits its close into a compact form or a side table; finish() then hands the block out as
 * const. The store's list drops empty blocks, joins neighbours of one asset and records cumulative
 * row ends, which indexing and lookup rely on. Blocks and lists are shared between holders, so a
 * change in place first checks that the pointer given is the sole holder.
 */
#include "features/portfolio/domain/kernel/quote_store.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace cindral::kernel {

// ------------------------------------------------------------------ QuoteRef

QuoteObservation QuoteRef::observation() const {
  return QuoteObservation{assetId(), day(), close(), currency(), source(), priority(), createdAt()};
}

// A null ref equals only another null ref. The same row of one block is equal without reading it;
// otherwise the fields are compared, so rows of different blocks can be equal.
bool operator==(const QuoteRef& a, const QuoteRef& b) {
  if (!a.block_ || !b.block_) return a.block_ == b.block_;
  if (a.sameRowAs(b)) return true;
  return a.assetId() == b.assetId() && a.day() == b.day() && a.close() == b.close() && a.currency() == b.currency() &&
         a.source() == b.source() && a.priority() == b.priority() && a.createdAt() == b.createdAt();
}

// --------------------------------------------------------------- AssetQuotes

void AssetQuotes::IndexColumn::push(std::uint32_t v) {
  // A byte holds indices up to 255, so the first push of 256 or more moves the whole column to
  // four-byte values. The column stays wide from then on, even if later rows are dropped.
  if (!wide_ && v > 0xFF) {
    wideValues_.assign(narrow_.begin(), narrow_.end());
    wideValues_.reserve(narrow_.capacity());
    // Swapping with a temporary frees the byte storage, which clear() would keep. It also leaves
    // narrow_ empty, as the methods that work on both vectors expect.
    std::vector<std::uint8_t>().swap(narrow_);
    wide_ = true;
  }
  if (wide_) {
    wideValues_.push_back(v);
  } else {
    narrow_.push_back(static_cast<std::uint8_t>(v));
  }
}

// Added entries are 0, which in the zone column means no creation time.
void AssetQuotes::IndexColumn::resize(std::size_t n) {
  if (wide_) {
    wideValues_.resize(n, 0);
  } else {
    narrow_.resize(n, 0);
  }
}

void AssetQuotes::IndexColumn::reserve(std::size_t n) {
  if (wide_) {
    wideValues_.reserve(n);
  } else {
    narrow_.reserve(n);
  }
}

void AssetQuotes::IndexColumn::shrink() {
  narrow_.shrink_to_fit();
  wideValues_.shrink_to_fit();
}

// One of the two vectors is empty, so both are reversed without asking which is in use.
void AssetQuotes::IndexColumn::reverse() {
  std::reverse(narrow_.begin(), narrow_.end());
  std::reverse(wideValues_.begin(), wideValues_.end());
}

namespace {

// Compacts a column in place. Because the rows strictly ascend, rows[k] is at least k, so no value
// is overwritten before it is read: rows 0, 2, 5 copy 2 to 1, then 5 to 2, and cut the length to
// 3. An empty column is one not in use and stays empty.
template <class T>
void keepRowsOf(std::vector<T>& column, const std::vector<std::uint32_t>& rows) {
  if (column.empty()) return;
  for (std::size_t k = 0; k < rows.size(); ++k) column[k] = column[rows[k]];
  column.resize(rows.size());
}

}  // namespace

void AssetQuotes::IndexColumn::keep(const std::vector<std::uint32_t>& rows) {
  keepRowsOf(narrow_, rows);
  keepRowsOf(wideValues_, rows);
}

// Binary search, which needs exact_ sorted by row; each method that moves or adds rows keeps that
// order. A row without an entry yields a default Decimal.
Decimal AssetQuotes::exactClose(std::size_t i) const noexcept {
  auto it = std::lower_bound(exact_.begin(), exact_.end(), static_cast<std::uint32_t>(i),
                             [](const auto& e, std::uint32_t row) { return e.first < row; });
  return it != exact_.end() && it->first == i ? it->second : Decimal();
}

std::shared_ptr<AssetQuotes> AssetQuotes::ownOrCopy(std::shared_ptr<const AssetQuotes> block) {
  // Every block is made by its builder as a mutable object: its only
  // holder may change it.
  if (block.use_count() == 1) return std::const_pointer_cast<AssetQuotes>(std::move(block));
  // The copy takes every column and table, so tag and zone indices stay valid in it.
  return std::make_shared<AssetQuotes>(*block);
}

// Keeps the columns in step by applying the same rows to each. Tags and zones that no row uses any
// more stay in their tables, so the stored indices need no renumbering.
std::shared_ptr<const AssetQuotes> AssetQuotes::keepingRows(std::shared_ptr<const AssetQuotes> block,
                                                            const std::vector<std::uint32_t>& rows) {
  // Strictly ascending rows as many as the block has are all of its rows, so the block is returned
  // unchanged and still shared.
  if (!block || rows.size() == block->size()) return block;
  std::shared_ptr<AssetQuotes> out = ownOrCopy(std::move(block));
  AssetQuotes& b = *out;
  keepRowsOf(b.days_, rows);
  keepRowsOf(b.coefficients_, rows);
  keepRowsOf(b.scales_, rows);
  b.tagOf_.keep(rows);
  if (!b.exact_.empty()) {
    // Renumbered to the rows' new places.
    std::vector<std::pair<std::uint32_t, Decimal>> exact;
    std::size_t e = 0;
    // Both lists ascend by row, so one forward walk pairs them. With exact closes at rows 2 and 7
    // and rows 0, 2, 5 kept, the entry for 2 becomes row 1 and the one for 7 is dropped.
    for (std::uint32_t k = 0; k < rows.size(); ++k) {
      while (e < b.exact_.size() && b.exact_[e].first < rows[k]) ++e;
      if (e < b.exact_.size() && b.exact_[e].first == rows[k]) exact.emplace_back(k, b.exact_[e].second);
    }
    b.exact_ = std::move(exact);
  }
  keepRowsOf(b.createdMicros_, rows);
  b.createdZone_.keep(rows);
  // Looks for a neighbouring pair where the earlier day is not smaller. It has to be computed anew
  // because dropping rows can make a block ascending: days 5, 5, 6 without the second row are 5,
  // 6.
  b.ascending_ = std::adjacent_find(b.days_.begin(), b.days_.end(), std::greater_equal<>()) == b.days_.end();
  return out;
}

std::shared_ptr<const AssetQuotes> AssetQuotes::reversed(std::shared_ptr<const AssetQuotes> block) {
  if (!block) return block;
  std::shared_ptr<AssetQuotes> out = ownOrCopy(std::move(block));
  AssetQuotes& b = *out;
  const std::size_t n = b.days_.size();
  std::reverse(b.days_.begin(), b.days_.end());
  std::reverse(b.coefficients_.begin(), b.coefficients_.end());
  std::reverse(b.scales_.begin(), b.scales_.end());
  b.tagOf_.reverse();
  // Row r moves to n - 1 - r. In a block of 5, exact rows 1 and 3 become 3 and 1, so the entries
  // are then reversed as well to restore the order exactClose searches by.
  for (auto& e : b.exact_) e.first = static_cast<std::uint32_t>(n - 1 - e.first);
  std::reverse(b.exact_.begin(), b.exact_.end());
  std::reverse(b.createdMicros_.begin(), b.createdMicros_.end());
  b.createdZone_.reverse();
  b.ascending_ = std::adjacent_find(b.days_.begin(), b.days_.end(), std::greater_equal<>()) == b.days_.end();
  return out;
}

bool AssetQuotes::sameTagsAt(std::size_t i, std::size_t j) const noexcept {
  if (tagOf_[i] != tagOf_[j]) {
    const Tag& a = tags_[tagOf_[i]];
    const Tag& b = tags_[tagOf_[j]];
    if (!(a.currency == b.currency && a.source == b.source && a.priority == b.priority)) return false;
  }
  // Without creation columns no row has a creation time, so the two rows agree on it.
  if (createdMicros_.empty()) return true;
  return createdAt(i) == createdAt(j);
}

bool operator==(const AssetQuotes& a, const AssetQuotes& b) {
  if (&a == &b) return true;
  if (a.assetId_ != b.assetId_ || a.days_ != b.days_) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Equal coefficient and scale settle the close without building a Decimal. Exact rows are
    // excluded since they all store coefficient 0 with the marker scale, whatever their value.
    // 10.5 and 10.50 differ in form and go on to the numeric comparison, where they are equal.
    const bool sameForm = a.scales_[i] == b.scales_[i] && a.coefficients_[i] == b.coefficients_[i] &&
                          a.scales_[i] != AssetQuotes::kExactClose;
    if (!sameForm && a.close(i) != b.close(i)) return false;
    if (!(a.currency(i) == b.currency(i) && a.source(i) == b.source(i) && a.priority(i) == b.priority(i))) {
      return false;
    }
    if (a.createdAt(i) != b.createdAt(i)) return false;
  }
  return true;
}

// Starts from equality by value and adds equality of scale; equal values at one scale have the
// same digits.
bool AssetQuotes::sameRows(const AssetQuotes& a, const AssetQuotes& b) {
  if (&a == &b) return true;
  if (!(a == b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.scales_[i] != b.scales_[i]) return false;
    // Two exact rows carry the same marker in scales_, so the scale has to come from the Decimals
    // themselves.
    if (a.scales_[i] == kExactClose && a.close(i).scale() != b.close(i).scale()) return false;
  }
  return true;
}

AssetQuotes::Builder::Builder(SharedString assetId) : block_(std::make_shared<AssetQuotes>()) {
  block_->assetId_ = std::move(assetId);
}

// The creation columns are left out, as a block may have no creation times; they take their
// capacity from days_ when the first one arrives.
void AssetQuotes::Builder::reserve(std::size_t rows) {
  AssetQuotes& b = *block_;
  b.days_.reserve(rows);
  b.coefficients_.reserve(rows);
  b.scales_.reserve(rows);
  b.tagOf_.reserve(rows);
}

// Returns the table's size when the tag is absent, which is also the index it will get when added.
// Tries the last tag used first, then scans a table of up to 16 tags, and beyond that looks in a
// hash index.
std::uint32_t AssetQuotes::Builder::findTag(std::string_view currency, std::string_view source,
                                            QuoteSourcePriority priority) {
  constexpr std::size_t kScanned = 16;
  std::vector<Tag>& tags = block_->tags_;
  auto matches = [&](const Tag& t) {
    return t.priority == priority && t.currency.view() == currency && t.source.view() == source;
  };
  if (lastTag_ < tags.size() && matches(tags[lastTag_])) return lastTag_;
  if (tags.size() <= kScanned) {
    for (std::uint32_t i = 0; i < tags.size(); ++i) {
      if (matches(tags[i])) return lastTag_ = i;
    }
    return static_cast<std::uint32_t>(tags.size());
  }
  if (tagIndex_.empty()) {
    // The table outgrew a scan: index what it holds.
    std::string key;
    for (std::uint32_t i = 0; i < tags.size(); ++i) {
      // The zero character between the texts keeps pairs apart that would otherwise run together,
      // such as "AB" with "C" and "A" with "BC". The lookup key below must be built the same way.
      key.assign(tags[i].currency.view()).push_back('\0');
      key.append(tags[i].source.view()).push_back(static_cast<char>(tags[i].priority));
      tagIndex_.emplace(key, i);
    }
  }
  std::string key(currency);
  key.push_back('\0');
  key.append(source).push_back(static_cast<char>(priority));
  auto it = tagIndex_.find(key);
  if (it == tagIndex_.end()) return static_cast<std::uint32_t>(tags.size());
  return lastTag_ = it->second;
}

std::uint32_t AssetQuotes::Builder::tag(const SharedString& currency, const SharedString& source,
                                        QuoteSourcePriority priority) {
  std::vector<Tag>& tags = block_->tags_;
  // Rows in a run tend to repeat their tag, so shared texts are tried before findTag compares
  // characters.
  if (lastTag_ < tags.size()) {
    const Tag& t = tags[lastTag_];
    if (t.priority == priority && t.currency.sharesWith(currency) && t.source.sharesWith(source)) return lastTag_;
  }
  const std::uint32_t found = findTag(currency.view(), source.view(), priority);
  if (found < tags.size()) return found;
  tags.push_back(Tag{currency, source, priority});
  // Once the index exists it must learn each new tag, or a later lookup would miss it and add a
  // duplicate. While it is still empty, findTag builds it from the whole table when needed.
  if (!tagIndex_.empty()) {
    std::string key(currency.view());
    key.push_back('\0');
    key.append(source.view()).push_back(static_cast<char>(priority));
    tagIndex_.emplace(std::move(key), found);
  }
  return lastTag_ = found;
}

// Makes shared strings only for a tag that is new to the table; a known one is answered from the
// views.
std::uint32_t AssetQuotes::Builder::tag(std::string_view currency, std::string_view source,
                                        QuoteSourcePriority priority) {
  const std::uint32_t found = findTag(currency, source, priority);
  if (found < block_->tags_.size()) return found;
  return tag(SharedString(currency), SharedString(source), priority);
}

// Returns 1 + the index in zones_, keeping 0 for rows without a creation time; lastZone_ uses the
// same numbering. UTC times get offset 0 so that they all share one zone.
std::uint32_t AssetQuotes::Builder::zoneOf(const KernelTime& t) {
  const Zone z{t.isUtc(), t.isUtc() ? 0 : t.offsetSeconds()};
  std::vector<Zone>& zones = block_->zones_;
  if (lastZone_ > 0 && zones[lastZone_ - 1] == z) return lastZone_;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (zones[i] == z) return lastZone_ = static_cast<std::uint32_t>(i + 1);
  }
  zones.push_back(z);
  return lastZone_ = static_cast<std::uint32_t>(zones.size());
}

void AssetQuotes::Builder::add(KernelDate day, const Decimal& close, std::uint32_t tag,
                               const std::optional<KernelTime>& createdAt) {
  AssetQuotes& b = *block_;
  const std::size_t row = b.days_.size();
  // Must run before the push, while back() is still the previous row's day. An equal day also
  // clears the flag, since it promises one quote a day.
  if (b.ascending_ && row > 0 && b.days_.back() >= day.epochDay()) b.ascending_ = false;
  b.days_.push_back(day.epochDay());
  // Placeholders give the row a place in both columns before setClose writes to it. Scale 0 also
  // tells setClose that the row has no exact entry yet.
  b.coefficients_.push_back(0);
  b.scales_.push_back(0);
  setClose(row, close);
  b.tagOf_.push(tag);
  // At the first creation time the earlier rows are filled in with zone 0, which reads back as
  // none. If that time comes in row 3, rows 0 to 2 get such entries.
  if (createdAt && b.createdMicros_.empty()) {
    b.createdMicros_.assign(row, 0);
    b.createdMicros_.reserve(b.days_.capacity());
    b.createdZone_.resize(row);
    b.createdZone_.reserve(b.days_.capacity());
  }
  // The test of createdAt is needed for row 0: filling in zero earlier rows leaves the column
  // empty, so its emptiness alone would skip the first time.
  if (!b.createdMicros_.empty() || createdAt) {
    b.createdMicros_.push_back(createdAt ? createdAt->instantMicros() : 0);
    b.createdZone_.push(createdAt ? zoneOf(*createdAt) : 0);
  }
}

// Stores the scale as given, without a range check. It must stay within the stated range, because
// 255 would mark the row as exact and send reads to exact_.
void AssetQuotes::Builder::addCompact(KernelDate day, std::int64_t coefficient, int scale, std::uint32_t tag,
                                      const KernelTime& createdAt) {
  AssetQuotes& b = *block_;
  const std::size_t row = b.days_.size();
  if (b.ascending_ && row > 0 && b.days_.back() >= day.epochDay()) b.ascending_ = false;
  b.days_.push_back(day.epochDay());
  b.coefficients_.push_back(coefficient);
  b.scales_.push_back(static_cast<std::uint8_t>(scale));
  b.tagOf_.push(tag);
  if (b.createdMicros_.empty()) {
    b.createdMicros_.reserve(b.days_.capacity());
    b.createdMicros_.resize(row, 0);
    b.createdZone_.reserve(b.days_.capacity());
    b.createdZone_.resize(row);
  }
  b.createdMicros_.push_back(createdAt.instantMicros());
  b.createdZone_.push(zoneOf(createdAt));
}

// The ref must not be null. Its tag is interned again because tag indices hold only within their
// own block.
void AssetQuotes::Builder::add(const QuoteRef& q) {
  const AssetQuotes& from = *q.block();
  const std::size_t i = q.index();
  add(from.day(i), from.close(i), tag(from.currency(i), from.source(i), from.priority(i)), from.createdAt(i));
}

// Moves a row between the two forms as its close requires, keeping one entry in exact_ for each
// row with the marker scale and none for the others. The search gives the row's entry or the place
// to insert it, so exact_ stays sorted. The row must already exist.
void AssetQuotes::Builder::setClose(std::size_t row, const Decimal& close) {
  AssetQuotes& b = *block_;
  auto exact = std::lower_bound(b.exact_.begin(), b.exact_.end(), static_cast<std::uint32_t>(row),
                                [](const auto& e, std::uint32_t r) { return e.first < r; });
  const bool wasExact = b.scales_[row] == kExactClose;
  const std::optional<std::int64_t> coefficient = close.coefficient64();
  if (coefficient && close.scale() >= 0 && close.scale() < 0x80) {
    b.coefficients_[row] = *coefficient;
    b.scales_[row] = static_cast<std::uint8_t>(close.scale());
    if (wasExact) b.exact_.erase(exact);
    return;
  }
  // Too large for the compact form: the exact value, apart.
  b.coefficients_[row] = 0;
  b.scales_[row] = kExactClose;
  if (wasExact) {
    exact->second = close;
  } else {
    b.exact_.insert(exact, {static_cast<std::uint32_t>(row), close});
  }
}

// The tag and zone tables are kept, so indices already handed out by tag() remain usable for later
// rows.
void AssetQuotes::Builder::truncate(std::size_t rows) {
  AssetQuotes& b = *block_;
  if (rows >= b.days_.size()) return;
  b.days_.resize(rows);
  b.coefficients_.resize(rows);
  b.scales_.resize(rows);
  b.tagOf_.resize(rows);
  std::erase_if(b.exact_, [rows](const auto& e) { return e.first >= rows; });
  if (!b.createdMicros_.empty()) {
    b.createdMicros_.resize(rows);
    b.createdZone_.resize(rows);
  }
  // Cutting rows can restore the order: days 3, 5, 4 cut to two rows ascend again.
  b.ascending_ = std::adjacent_find(b.days_.begin(), b.days_.end(), std::greater_equal<>()) == b.days_.end();
}

// Gives the block away and leaves block_ null, so the builder must not be used afterwards.
std::shared_ptr<const AssetQuotes> AssetQuotes::Builder::finish() {
  AssetQuotes& b = *block_;
  // Reservations are estimates: a block far below its reservation gives
  // the rest back.
  if (b.days_.capacity() > b.days_.size() + b.days_.size() / 8 + 16) {
    // For 80 rows this happens above a capacity of 106 (80 + 10 + 16). The capacity of days_
    // decides for all the columns; the fixed 16 spares small blocks a reallocation.
    b.days_.shrink_to_fit();
    b.coefficients_.shrink_to_fit();
    b.scales_.shrink_to_fit();
    b.tagOf_.shrink();
    b.createdMicros_.shrink_to_fit();
    b.createdZone_.shrink();
  }
  tagIndex_.clear();
  std::shared_ptr<const AssetQuotes> out = std::move(block_);
  return out;
}

// ---------------------------------------------------------------- QuoteStore

std::shared_ptr<const QuoteStore::List> QuoteStore::listOf(std::vector<Block> blocks) {
  auto list = std::make_shared<List>();
  list->blocks.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size();) {
    if (!blocks[i] || blocks[i]->empty()) {
      ++i;
      continue;
    }
    // Neighbours of one asset (empty ones between them aside) become one block.
    std::size_t j = i + 1;
    std::size_t rows = blocks[i]->size();
    std::size_t parts = 1;
    // Stops at the first non-empty block of another asset. For A, empty, A, B starting at 0, j
    // ends at 3 with two parts, and the next round begins at B.
    for (; j < blocks.size(); ++j) {
      if (!blocks[j] || blocks[j]->empty()) continue;
      if (blocks[j]->assetId() != blocks[i]->assetId()) break;
      rows += blocks[j]->size();
      ++parts;
    }
    // A block on its own is moved in as it is and stays shared with its other holders; only a real
    // join copies rows.
    if (parts == 1) {
      list->blocks.push_back(std::move(blocks[i]));
    } else {
      AssetQuotes::Builder joined(blocks[i]->assetId());
      joined.reserve(rows);
      for (std::size_t k = i; k < j; ++k) {
        if (!blocks[k]) continue;
        for (std::size_t r = 0; r < blocks[k]->size(); ++r) joined.add(blocks[k]->at(r));
      }
      list->blocks.push_back(joined.finish());
    }
    i = j;
  }
  list->ends.reserve(list->blocks.size());
  std::size_t rows = 0;
  // Blocks of 3 and 2 rows give the ends 3 and 5. Any asset id not greater than the one before
  // clears byId; an asset that returns after another one does so too, which sends find to its
  // linear search.
  for (std::size_t i = 0; i < list->blocks.size(); ++i) {
    rows += list->blocks[i]->size();
    list->ends.push_back(rows);
    if (i > 0 && !(list->blocks[i - 1]->assetId() < list->blocks[i]->assetId())) list->byId = false;
  }
  return list;
}

QuoteStore::QuoteStore() noexcept {
  // Default stores share one empty list, so list_ can be dereferenced without a null test.
  static const std::shared_ptr<const List> empty = std::make_shared<List>();
  list_ = empty;
}

QuoteStore::QuoteStore(const std::vector<QuoteObservation>& quotes) {
  Builder b;
  for (const QuoteObservation& q : quotes) b.add(q);
  *this = b.finish();
}

QuoteStore::QuoteStore(std::initializer_list<QuoteObservation> quotes) : QuoteStore(std::vector<QuoteObservation>(quotes)) {}

QuoteStore::QuoteStore(std::vector<Block> blocks) : list_(listOf(std::move(blocks))) {}

QuoteStore QuoteStore::byAssetId(std::vector<Block> blocks) {
  // Null blocks sort first, which gives the comparison a consistent order without dereferencing
  // them; listOf then drops them. Stability keeps one asset's blocks in their given order for the
  // join.
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
    if (!a || !b) return !a && b;
    return a->assetId() < b->assetId();
  });
  return QuoteStore(std::move(blocks));
}

std::vector<QuoteStore::Block> QuoteStore::takeBlocks() {
  // The store gets the empty list first, so the local pointer is the sole holder unless a copy or
  // an identity() pointer also holds the list.
  std::shared_ptr<const List> list = std::exchange(list_, QuoteStore().list_);
  // Lists are made by listOf as mutable objects: their only holder may
  // take the blocks.
  if (list.use_count() == 1) {
    return std::move(std::const_pointer_cast<List>(list)->blocks);
  }
  return list->blocks;
}

// The block is the first whose end is greater than i, and its start is the previous end. With ends
// 3 and 5, i = 3 gives block 1, row 0. i must be less than size().
QuoteRef QuoteStore::operator[](std::size_t i) const {
  const std::vector<std::size_t>& ends = list_->ends;
  const auto b = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), i) - ends.begin());
  return list_->blocks[b]->at(i - (b == 0 ? 0 : ends[b - 1]));
}

const AssetQuotes* QuoteStore::find(std::string_view assetId) const {
  const std::vector<Block>& blocks = list_->blocks;
  // Binary search is valid only for strictly ascending ids. Otherwise the blocks are walked in
  // list order, which returns the first of several blocks of one asset.
  if (list_->byId) {
    auto it = std::lower_bound(blocks.begin(), blocks.end(), assetId,
                               [](const Block& b, std::string_view id) { return b->assetId().view() < id; });
    return it != blocks.end() && (*it)->assetId() == assetId ? it->get() : nullptr;
  }
  for (const Block& b : blocks) {
    if (b->assetId() == assetId) return b.get();
  }
  return nullptr;
}

bool operator==(const QuoteStore& a, const QuoteStore& b) {
  if (a.list_ == b.list_) return true;
  const auto& x = a.list_->blocks;
  const auto& y = b.list_->blocks;
  // Blocks are the maximal runs of one asset, so equal lists have equal blocks.
  if (x.size() != y.size() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Blocks shared by both stores are equal by pointer, so after a patch mostly the replaced
    // blocks are compared row by row.
    if (x[i] != y[i] && !(*x[i] == *y[i])) return false;
  }
  return true;
}

// The reference is valid until the open block is closed by another asset, append() or finish(). An
// asset that comes back after another one gets a second block.
AssetQuotes::Builder& QuoteStore::Builder::blockOf(const SharedString& assetId) {
  if (open_ && open_->assetId() == assetId) return *open_;
  closeOpen();
  open_.emplace(assetId);
  // The expected count serves one block and is then reset, so later blocks do not reserve it
  // again.
  if (expectedRows_ > 0) open_->reserve(std::exchange(expectedRows_, 0));
  return *open_;
}

AssetQuotes::Builder& QuoteStore::Builder::blockOf(std::string_view assetId) {
  if (open_ && open_->assetId() == assetId) return *open_;
  return blockOf(SharedString(assetId));
}

// An open block without rows is discarded. The reset is needed because a finished block builder
// cannot be filled further.
void QuoteStore::Builder::closeOpen() {
  if (!open_) return;
  if (open_->size() > 0) {
    closedRows_ += open_->size();
    blocks_.push_back(open_->finish());
  }
  open_.reset();
}

void QuoteStore::Builder::append(Block block) {
  // The open block goes first so that its rows stay ahead of the appended ones. If both are of one
  // asset, they are joined when the store is made.
  closeOpen();
  if (!block || block->empty()) return;
  closedRows_ += block->size();
  blocks_.push_back(std::move(block));
}

void QuoteStore::Builder::append(const QuoteStore& store) {
  for (const Block& b : store.blocks()) append(b);
}

std::size_t QuoteStore::Builder::rows() const noexcept { return closedRows_ + (open_ ? open_->size() : 0); }

QuoteStore QuoteStore::Builder::finish() {
  closeOpen();
  closedRows_ = 0;
  return QuoteStore(std::move(blocks_));
}

}  // namespace cindral::kernel
