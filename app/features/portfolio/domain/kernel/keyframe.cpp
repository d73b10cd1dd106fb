/*
 * Packs account states into compact bytes and rebuilds them on demand. A keyframe made by
 * keepingLots owns the stored form of one state plus the details that form loses. Those made by
 * StandInKeyframes share one pool of records per account and refer to it by offset, so a position
 * unchanged since the previous keyframe is written once. Keyframe::state() reads whichever form is
 * there and throws when the bytes do not read back. Calls to make() run in sequence, each compared
 * with the one before, and finish() then trims the pool and drops what was kept for comparing.
 */
#include "features/portfolio/domain/kernel/keyframe.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "features/portfolio/domain/kernel/binary_codec.h"
#include "features/portfolio/domain/kernel/keyframe_bytes.h"

namespace cindral::kernel {

// What the stored bytes leave out: every cash bucket (zero ones too), the
// slots (the bytes hold open positions first), disposals and issues (their
// chunks shared with the live state).
struct Keyframe::WithLots {
  std::string accountId;
  std::string bytes;
  std::vector<CashBucket> cash;
  std::vector<std::uint32_t> order;  // the read-back slot of each slot; empty when they are the same
  std::vector<std::pair<std::uint32_t, Decimal>> originals;  // StateBytesNotes::originals
  AccountState::InFlightLots inFlight;  // parts' figures are not normalised
  ChunkedList<LotDisposal> disposals;
  ChunkedList<ActivityIssue> issues;
  // A state the bytes would not read back exactly (figures not normalised).
  std::optional<AccountState> whole;
};

// Records of an account's keyframes of aggregates, one after another.
struct Keyframe::Pool {
  std::string accountId;
  std::string currency;
  // Records are only appended, so the offsets held by earlier keyframes stay valid when the string
  // moves to a larger buffer.
  std::string bytes;
};

namespace {

// Flags of a lot record.
constexpr std::uint8_t kTransferred = 0x01;
constexpr std::uint8_t kBaseKnown = 0x02;
constexpr std::uint8_t kHasOpening = 0x04;
constexpr std::uint8_t kStandInId = 0x08;  // the stand-in prefix and the asset id
// When clear, the lot has its position's currency, which is then not repeated in the record.
constexpr std::uint8_t kOtherCurrency = 0x10;

// The figure as it is, scale and all (the stored form drops trailing zeros).
void exact(binary::ByteWriter& w, const Decimal& d) {
  const std::optional<std::int64_t> c = d.coefficient64();
  // The compact form takes a figure whose coefficient fits 64 bits and whose scale is at most
  // kMaxWideScale; the rest go through the general form. Readers need not know which was used, as
  // ByteReader::decimal reads both.
  if (c && d.scale() <= binary::kMaxWideScale) {
    w.scaled(*c, d.scale());
  } else {
    w.decimal(d);
  }
}

bool isStandInId(const Lot& lot, std::string_view assetId) {
  // Comparing the total length first means the id is exactly the prefix followed by the asset id,
  // with nothing after it. Only such an id can be left out and rebuilt on reading.
  const std::string_view id = lot.id.view();
  return id.size() == kStandInLotPrefix.size() + assetId.size() && id.starts_with(kStandInLotPrefix) &&
         id.substr(kStandInLotPrefix.size()) == assetId;
}

// The order of fields here is the format: readPosition must take them in the same order. A record
// carries no length of its own; its end follows from the lot count and each lot's flags.
void writePosition(binary::ByteWriter& w, const PositionState& p) {
  w.id(p.assetId);
  w.sized(p.currency);
  for (const Decimal* d : {&p.realized, &p.realizedBase, &p.income, &p.incomeBase, &p.fees, &p.taxes}) exact(w, *d);
  w.varint(p.lots.size());
  for (const Lot& lot : p.lots) {
    std::uint8_t flags = 0;
    if (lot.transferred) flags |= kTransferred;
    if (lot.bookCostBaseKnown) flags |= kBaseKnown;
    if (lot.openActivityId) flags |= kHasOpening;
    if (isStandInId(lot, p.assetId.view())) flags |= kStandInId;
    if (lot.currency != p.currency) flags |= kOtherCurrency;
    // The flags precede the lot's fields because the reader needs them to know which of the
    // optional texts follow.
    w.byte(flags);
    if (!(flags & kStandInId)) w.id(lot.id.view());
    if (flags & kHasOpening) w.id(lot.openActivityId.view());
    if (flags & kOtherCurrency) w.sized(lot.currency);
    for (const Decimal* d : {&lot.originalQuantity, &lot.splitRatio, &lot.quantity, &lot.costBasis,
                             &lot.bookCostAccount, &lot.bookCostBase}) {
      exact(w, *d);
    }
    // Zigzag keeps small negative numbers short as varints, so a day just before 1970 costs as
    // little as one just after: -1 is written as 1.
    w.varint(binary::zigzag(lot.acquiredAt.epochDay()));
    w.varint(binary::zigzag(lot.sequence));
  }
}

// A logic error, since the records are written by this same code: a failure means that writer and
// reader disagree, not that the input was bad.
[[noreturn]] void unreadable() { throw std::logic_error("a keyframe's record does not read back"); }

void check(bool ok) {
  if (!ok) unreadable();
}

std::int64_t readSigned(binary::ByteReader& r) {
  std::uint64_t v = 0;
  check(r.varint(v));
  return binary::unzigzag(v);
}

PositionState readPosition(binary::ByteReader& r, SharedStringPool& texts) {
  // An id may be unpacked into this buffer, so each one is taken over before the next is read.
  char buffer[binary::kUuidLength];
  std::string_view text;
  check(r.id(text, buffer));
  PositionState p;
  // Texts go through the caller's pool, so positions of one state with the same currency can share
  // it.
  p.assetId = texts.get(text);
  check(r.sized(text));
  p.currency = texts.get(text);
  for (Decimal* d : {&p.realized, &p.realizedBase, &p.income, &p.incomeBase, &p.fees, &p.taxes}) check(r.decimal(*d));
  std::uint64_t lots = 0;
  check(r.varint(lots));
  p.lots.resize(static_cast<std::size_t>(lots));
  for (Lot& lot : p.lots) {
    std::uint8_t flags = 0;
    check(r.byte(flags));
    if (flags & kStandInId) {
      // Needs p.assetId, which is why the asset id is read before any lot.
      lot.id = SharedText::concat(kStandInLotPrefix, p.assetId.view());
    } else {
      check(r.id(text, buffer));
      lot.id = SharedText(text);
    }
    if (flags & kHasOpening) {
      check(r.id(text, buffer));
      lot.openActivityId = SharedText(text);
    }
    if (flags & kOtherCurrency) {
      check(r.sized(text));
      lot.currency = texts.get(text);
    } else {
      lot.currency = p.currency;
    }
    for (Decimal* d : {&lot.originalQuantity, &lot.splitRatio, &lot.quantity, &lot.costBasis, &lot.bookCostAccount,
                       &lot.bookCostBase}) {
      check(r.decimal(*d));
    }
    lot.acquiredAt = KernelDate::fromEpochDay(static_cast<std::int32_t>(readSigned(r)));
    lot.sequence = readSigned(r);
    lot.transferred = flags & kTransferred;
    lot.bookCostBaseKnown = flags & kBaseKnown;
  }
  return p;
}

std::uint32_t append(std::string& pool, const binary::ByteWriter& w) {
  // Compares by subtraction, so the check itself cannot overflow. It runs before anything is
  // appended, and a failed call leaves the pool as it was.
  if (pool.size() > std::numeric_limits<std::uint32_t>::max() - w.view().size()) {
    throw std::length_error("an account's keyframes outgrow their pool");
  }
  const auto at = static_cast<std::uint32_t>(pool.size());
  pool.append(w.view());
  return at;
}

}  // namespace

// The state is serialised once, and whatever the bytes would not return is kept beside them. The
// notes filled during writing tell which original quantities and which slot order need restoring.
Keyframe Keyframe::keepingLots(const AccountState& state, const AccountState::InFlightLots& inFlight) {
  auto lots = std::make_shared<WithLots>();
  lots->accountId = state.accountId_;
  StateBytesNotes notes;
  lots->bytes = binaryAccountState(state, inFlight, &notes);
  // The bytes were made in room for an estimate of their size.
  lots->bytes.shrink_to_fit();
  Keyframe k;
  k.standInLots_ = notes.standInLots;
  // The bytes are kept in this case too, for storedBytes(), but state() then returns the whole
  // copy and does not decode them.
  if (!state.normalized_) {
    // The bytes hold figures at the kernel scale: such a state is kept whole.
    lots->whole = state.copy();
    lots->whole->setInFlight(inFlight);
  } else {
    lots->originals = std::move(notes.originals);
    lots->order = std::move(notes.order);
    lots->inFlight = inFlight;
    lots->cash = state.cash_;
    lots->disposals = state.disposals_;
    lots->issues = state.issues_;
  }
  k.lots_ = std::move(lots);
  return k;
}

// Null for a keyframe held in a pool, whose records are not in the stored form.
const std::string* Keyframe::storedBytes() const noexcept { return lots_ ? &lots_->bytes : nullptr; }

AccountState Keyframe::state() const {
  if (lots_) {
    if (lots_->whole) return *lots_->whole;
    std::optional<AccountState> read = decodeBinaryAccountState(lots_->accountId, lots_->bytes);
    if (!read) unreadable();
    AccountState out = std::move(*read);
    if (!lots_->originals.empty()) {
      // Lots numbered as the bytes hold them, before the slots are restored.
      auto next = lots_->originals.begin();
      std::uint32_t number = 0;
      for (std::size_t i = 0; i < out.positions_.size() && next != lots_->originals.end(); ++i) {
        for (Lot& lot : out.positions_[i]->lots) {
          // One walk hands out the entries, so they must ascend by lot number. With entries 0 and
          // 3 and two positions of two lots each, the first position's first lot and the second's
          // last lot get their original quantity back.
          if (next != lots_->originals.end() && next->first == number) lot.originalQuantity = (next++)->second;
          ++number;
        }
      }
    }
    if (!lots_->order.empty()) {
      std::vector<std::shared_ptr<PositionState>> bySlot(out.positions_.size());
      // An order of 2, 0, 1 puts the third position read into slot 0, the first into slot 1 and
      // the second into slot 2. Positions are moved out, so each number may occur only once.
      for (std::size_t i = 0; i < bySlot.size(); ++i) bySlot[i] = std::move(out.positions_[lots_->order[i]]);
      out.positions_ = std::move(bySlot);
      // The positions have changed slots, so the index has to be built anew, at the size it
      // already has.
      out.rebuildIndex(out.index_.size());
    }
    // From here on the kept parts replace what was decoded, which brings back zero cash buckets
    // and in-flight figures as they were.
    out.setInFlight(lots_->inFlight);
    out.cash_ = lots_->cash;
    out.disposals_ = lots_->disposals;
    out.issues_ = lots_->issues;
    out.normalized_ = true;  // (a state that is not is kept whole)
    return out;
  }
  // A default-made keyframe has neither form and gives an empty state.
  if (!pool_) return AccountState();
  const std::string_view bytes = pool_->bytes;
  AccountState out(pool_->accountId, pool_->currency);
  // The reader sees the pool from the header to its end; the counts in the record decide where
  // reading stops.
  binary::ByteReader r(bytes.substr(header_));
  std::uint64_t n = 0;
  check(r.varint(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string_view currency;
    Decimal amount;
    check(r.sized(currency) && r.decimal(amount));
    out.cash_.push_back(CashBucket{std::string(currency), std::move(amount)});
  }
  AccountTotals& t = out.totals_;
  for (Decimal* d : {&t.netContribution, &t.netContributionBase, &t.realized, &t.realizedBase, &t.income,
                     &t.incomeBase, &t.fees, &t.taxes}) {
    check(r.decimal(*d));
  }
  SharedStringPool texts;
  out.positions_.reserve(positions_.size());
  for (const std::uint32_t at : positions_) {
    binary::ByteReader record(bytes.substr(at));
    // Every call builds new positions, so a change to the returned state does not reach the
    // keyframe or another state read from it.
    out.positions_.push_back(std::make_shared<PositionState>(readPosition(record, texts)));
  }
  // The capacity is a power of two of at least 16 and at least twice the number of positions: 8
  // positions stay at 16, 9 need 32.
  std::size_t capacity = 16;
  while (out.positions_.size() * 2 > capacity) capacity *= 2;
  out.rebuildIndex(capacity);
  out.normalized_ = true;
  return out;
}

// The account id and currency come from the first state given, so one maker serves one account
// only. Cash and totals are written for each keyframe; position records are reused where possible.
Keyframe StandInKeyframes::make(const AccountState& stored) {
  if (!pool_) {
    pool_ = std::make_shared<Keyframe::Pool>();
    pool_->accountId = stored.accountId_;
    pool_->currency = stored.currency_;
  }
  Keyframe k;
  k.pool_ = pool_;
  {
    binary::ByteWriter w(32 + stored.cash_.size() * 16);
    w.varint(stored.cash_.size());
    for (const CashBucket& b : stored.cash_) {
      w.sized(b.currency);
      exact(w, b.amount);
    }
    const AccountTotals& t = stored.totals_;
    for (const Decimal* d : {&t.netContribution, &t.netContributionBase, &t.realized, &t.realizedBase, &t.income,
                             &t.incomeBase, &t.fees, &t.taxes}) {
      exact(w, *d);
    }
    k.header_ = append(pool_->bytes, w);
  }
  const std::vector<std::shared_ptr<PositionState>>& positions = stored.positions_;
  k.positions_.reserve(positions.size());
  std::vector<char> standIns;
  standIns.reserve(positions.size());
  // Built when the open positions moved between slots: previous index by
  // position.
  std::unordered_map<const PositionState*, std::size_t> previousOf;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const PositionState* p = positions[i].get();
    // An index past the end means that no earlier record fits.
    std::size_t previous = previous_.size();
    // The same object stands for the same content, which holds as long as a position is replaced
    // and not altered in place. previous_ keeps the old objects alive, so a new position cannot
    // turn up at an old address.
    if (i < previous_.size() && previous_[i].get() == p) {
      previous = i;
    } else if (i >= previous_.size() || !previous_[i]->assetId.sharesWith(p->assetId)) {
      // (The same asset in the same place has changed since.)
      if (previousOf.empty()) {
        // Filled at most once per call, and only when a position is not where it was; a keyframe
        // with every position in place does without the map.
        for (std::size_t j = 0; j < previous_.size(); ++j) previousOf.emplace(previous_[j].get(), j);
      }
      if (auto it = previousOf.find(p); it != previousOf.end()) previous = it->second;
    }
    if (previous < previous_.size()) {
      // If only the second of three positions changed, the first and third take their old offsets
      // and one new record is appended.
      k.positions_.push_back(previousRecords_[previous]);
      standIns.push_back(previousStandIns_[previous]);
    } else {
      // Remembered per position, so that reusing a record also gives its answer without going
      // through the lots again.
      const bool standIn = std::any_of(p->lots.begin(), p->lots.end(), isStandInLot);
      binary::ByteWriter w(64 + p->lots.size() * 64);
      writePosition(w, *p);
      k.positions_.push_back(append(pool_->bytes, w));
      standIns.push_back(standIn);
    }
    k.standInLots_ = k.standInLots_ || standIns.back();
  }
  // The three lists run in step by slot and must be replaced together, as the next call uses one
  // index for all of them.
  previous_ = positions;
  previousRecords_ = k.positions_;
  previousStandIns_ = std::move(standIns);
  return k;
}

// Meant for after the last keyframe. The keyframes share ownership of the pool and stay readable;
// a later make() would still append to it, but would write every position afresh.
void StandInKeyframes::finish() {
  if (pool_) pool_->bytes.shrink_to_fit();
  previous_.clear();
  // Clearing alone keeps the capacity, so the memory is given up separately.
  previous_.shrink_to_fit();
  previousRecords_.clear();
  previousRecords_.shrink_to_fit();
  previousStandIns_.clear();
  previousStandIns_.shrink_to_fit();
}

}  // namespace cindral::kernel
