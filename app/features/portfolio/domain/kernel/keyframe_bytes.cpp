/*
 * Turns an account state into one compact byte string and back. The writer puts down a layout
 * byte, the currency, non-zero cash, open then closed positions with their lots, the totals and
 * the lots in flight; the reader takes the same fields in the same order. Both sides carry running
 * values from one field to the next: a table of texts met so far, and the last lot's opening id,
 * date and sequence. No field is labelled in the bytes, so a change to one side needs the same
 * change at the same place on the other.
 */
#include "features/portfolio/domain/kernel/keyframe_bytes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "features/portfolio/domain/kernel/binary_codec.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

namespace {

// The first byte of a payload, so that another layout can be told apart.
constexpr std::uint8_t kLayout = 1;

using binary::kUuidLength;
using binary::unzigzag;
using binary::zigzag;

// The flags byte of a lot.
constexpr std::uint8_t kTransferred = 0x01;
constexpr std::uint8_t kBaseKnown = 0x02;
constexpr std::uint8_t kHasOpening = 0x04;
// Set only together with kHasOpening; the reader refuses it alone.
constexpr std::uint8_t kSameOpening = 0x08;    // the previous lot's opening activity id
constexpr std::uint8_t kOtherCurrency = 0x10;  // not the position's: a text follows
// Two bits for the form of the id: neither set means the whole id is written, and both set is no
// form, which the reader refuses.
constexpr std::uint8_t kIdMask = 0x60;
constexpr std::uint8_t kIdNumbered = 0x20;   // opening id + ":event:" + a number
constexpr std::uint8_t kIdSuffixed = 0x40;   // opening id + ":event:" + a text
// With this one all eight bits are taken, so a further flag needs more than this byte and so
// another kLayout.
constexpr std::uint8_t kSameQuantity = 0x80;  // the original quantity is the quantity

// The part of a lot id between its opening activity id and its suffix (the
// kernel's event ids are the activity id and ":event").
constexpr std::string_view kEventInfix = ":event:";

// The fewest bytes a lot, a position and a lot in flight take.
constexpr std::size_t kLeastLotBytes = 9;
// An id, a currency, six figures and the lot count, each at least one byte.
constexpr std::size_t kLeastPositionBytes = 9;
// A flags byte, five figures and a date.
constexpr std::size_t kLeastPartBytes = 7;

// Whether the bytes hold the figure's value (trailing zeros aside): those
// past the kernel scale or within dust are rounded.
bool keepsValue(const Decimal& value) {
  // The two cheap tests spare most figures the normalising; what they leave is normalised and
  // compared with itself.
  if (value.scale() < kStoredScale) return true;
  if (value.scale() <= kKernelScale && !isWithinDust(value)) return true;
  return normalizeKernelDecimal(value) == value;
}

// Whether the lots' quantities add up to more or less than 0; without the
// sum while every lot counts the same way.
bool isOpen(const PositionState& p) {
  // `sign` is that of the first lot that counts. Lots of 5 and 3 agree, so the position is open
  // without a sum; lots of 5 and -5 disagree, and only then is quantity() asked. No lots, or lots
  // of zero alone, leave it 0: closed.
  int sign = 0;
  for (const Lot& lot : p.lots) {
    const int s = lot.quantity.signum() * lot.splitRatio.signum();
    if (s == 0) continue;
    if (sign != 0 && s != sign) return !p.quantity().isZero();
    sign = s;
  }
  return sign != 0;
}

// A lot id's number suffix when it reads back as the same text.
std::optional<std::uint32_t> canonicalNumber(std::string_view text) {
  // Nine digits at most always fit 32 bits. A leading zero is refused because "07" would read back
  // as "7"; "0" by itself is kept.
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint32_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that is no digit, so "12a" gives 12 without an error;
  // the end pointer tells that text was left over.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

// ------------------------------------------------------------------ writing

class Writer : public binary::ByteWriter {
 public:
  using ByteWriter::ByteWriter;

  // Texts that repeat (currencies): the first time 0 and the text, later
  // the entry's number plus one.
  void text(std::string_view t) {
    // With EUR, USD, EUR the writes are 0 and "EUR", 0 and "USD", then 1. The reader numbers its
    // entries in the order it meets them, so every text() call here needs its counterpart there,
    // even where the text is already known.
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == t) {
        varint(i + 1);
        return;
      }
    }
    texts_.push_back(t);
    byte(0);
    sized(t);
  }
  void decimal(const Decimal& value) {
    SmallFigure f;
    if (smallNormalized(value, kKernelScale, f)) {
      figure(f);
      return;
    }
    normalized(normalizeKernelDecimal(value));
  }
  // A value at the kernel scale already.
  void normalized(const Decimal& n) { ByteWriter::decimal(n); }
  void date(KernelDate d, KernelDate& previous) {
    // Zigzag folds the sign into the lowest bit so that short steps either way stay short: 3 days
    // later is written as 6, 1 day earlier as 1. The subtraction is done in 64 bits, where two
    // 32-bit days cannot overflow.
    varint(zigzag(static_cast<std::int64_t>(d.epochDay()) - previous.epochDay()));
    previous = d;
  }

  std::string finish() { return take(); }

 private:
  // Views, not copies: the state's strings have to outlive the writer.
  std::vector<std::string_view> texts_;
};

// The running values go on from one position's lots to the next position's; they are not reset in
// between. One writer serves one payload, and StateReader has to update its own at the same
// points.
struct StateWriter {
  Writer w;
  std::string_view previousOpening;
  bool hasPreviousOpening = false;
  KernelDate previousDate;
  std::int64_t previousSequence = 0;
  StateBytesNotes* notes = nullptr;
  std::uint32_t lotNumber = 0;

  void lot(const Lot& lot, const std::string& positionCurrency) {
    std::uint8_t flags = 0;
    if (lot.transferred) flags |= kTransferred;
    if (lot.bookCostBaseKnown) flags |= kBaseKnown;
    const std::string_view opening = lot.openActivityId.view();
    const std::string_view id = lot.id.view();
    std::string_view suffix;
    std::optional<std::uint32_t> number;
    if (lot.openActivityId) {
      flags |= kHasOpening;
      if (hasPreviousOpening && previousOpening == opening) flags |= kSameOpening;
      // With opening id "A", the id "A:event:12" is stored as the number 12 and "A:event:007" as
      // the text "007", since its zeros would be lost as a number. An id with nothing after the
      // infix, or of any other shape, is written whole.
      if (id.size() > opening.size() + kEventInfix.size() && id.starts_with(opening) &&
          id.substr(opening.size(), kEventInfix.size()) == kEventInfix) {
        suffix = id.substr(opening.size() + kEventInfix.size());
        number = canonicalNumber(suffix);
        flags |= number ? kIdNumbered : kIdSuffixed;
      }
    }
    if (lot.currency != positionCurrency) flags |= kOtherCurrency;
    if (notes) {
      if (isStandInLot(lot)) notes->standInLots = true;
      // Lots are numbered through the whole payload, not per position, and only while notes are
      // taken.
      if (!keepsValue(lot.originalQuantity)) notes->originals.emplace_back(lotNumber, lot.originalQuantity);
      ++lotNumber;
    }
    // Compared as written: figures that differ only past the kernel scale
    // give the bytes that the state read back gives.
    SmallFigure smallOriginal;
    SmallFigure smallQuantity;
    // Both figures must fit the small form, or both take the general path: after a failed first
    // call the second is not even made, and its fields mean nothing.
    const bool small = smallNormalized(lot.originalQuantity, kKernelScale, smallOriginal) &&
                       smallNormalized(lot.quantity, kKernelScale, smallQuantity);
    Decimal original;
    Decimal quantity;
    bool sameQuantity = false;
    if (small) {
      // Both without trailing zeros: equal values are equal fields.
      sameQuantity = smallOriginal.magnitude == smallQuantity.magnitude &&
                     smallOriginal.scale == smallQuantity.scale && smallOriginal.negative == smallQuantity.negative;
    } else {
      original = normalizeKernelDecimal(lot.originalQuantity);
      quantity = normalizeKernelDecimal(lot.quantity);
      sameQuantity = original == quantity;
    }
    if (sameQuantity) flags |= kSameQuantity;
    // The flags come first in the bytes, so everything they tell, the comparison of the quantities
    // included, has to be settled before this point.
    w.byte(flags);
    if ((flags & kHasOpening) && !(flags & kSameOpening)) w.id(opening);
    switch (flags & kIdMask) {
      case kIdNumbered: w.varint(*number); break;
      case kIdSuffixed: w.sized(suffix); break;
      default: w.id(id); break;
    }
    if (flags & kOtherCurrency) w.text(lot.currency);
    if (small) {
      // Left out when equal to the quantity; the reader then copies the quantity once it has it.
      if (!sameQuantity) w.figure(smallOriginal);
      w.decimal(lot.splitRatio);
      w.figure(smallQuantity);
    } else {
      if (!sameQuantity) w.normalized(original);
      w.decimal(lot.splitRatio);
      w.normalized(quantity);
    }
    w.decimal(lot.costBasis);
    w.decimal(lot.bookCostAccount);
    w.decimal(lot.bookCostBase);
    w.date(lot.acquiredAt, previousDate);
    // Subtracted as unsigned, where a difference too large wraps around instead of overflowing;
    // the reader's unsigned addition wraps it back. Sequences 1040 and 1043 give a step of 3,
    // written as 6.
    w.varint(zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(lot.sequence) -
                                              static_cast<std::uint64_t>(previousSequence))));
    previousSequence = lot.sequence;
    // Taken from this lot even when it has no opening id, so that the lot after it writes its own
    // in full rather than pointing past this one.
    hasPreviousOpening = static_cast<bool>(lot.openActivityId);
    previousOpening = opening;
  }

  void position(const PositionState& p) {
    w.id(p.assetId);
    w.text(p.currency);
    for (const Decimal* d : {&p.realized, &p.realizedBase, &p.income, &p.incomeBase, &p.fees, &p.taxes}) w.decimal(*d);
    w.varint(p.lots.size());
    // The lots' texts lie apart from them: asked for a few lots ahead.
    constexpr std::size_t kAhead = 4;
    for (std::size_t i = 0; i < std::min(kAhead, p.lots.size()); ++i) {
      p.lots[i].id.prefetch();
      p.lots[i].openActivityId.prefetch();
    }
    for (std::size_t i = 0; i < p.lots.size(); ++i) {
      if (i + kAhead < p.lots.size()) {
        p.lots[i + kAhead].id.prefetch();
        p.lots[i + kAhead].openActivityId.prefetch();
      }
      lot(p.lots[i], p.currency);
    }
  }
};

// ------------------------------------------------------------------ reading

// Every read checks the bytes left; the first failure sticks.
class Reader : public binary::ByteReader {
 public:
  using ByteReader::ByteReader;

  bool text(std::string_view& out) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    if (v == 0) {
      if (!sized(out)) return false;
      texts_.push_back(out);
      return true;
    }
    // Numbers start at 1 here, so with two texts known 1 and 2 are good and 3 refers to nothing.
    if (v > texts_.size()) return false;
    out = texts_[static_cast<std::size_t>(v - 1)];
    return true;
  }
  bool date(KernelDate& out, KernelDate& previous) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    const std::int64_t day = static_cast<std::int64_t>(previous.epochDay()) + unzigzag(v);
    // Years 0 to 9999, as the dates' text holds them.
    if (day < -719528 || day > 2932896) return false;
    out = previous = KernelDate::fromEpochDay(static_cast<std::int32_t>(day));
    return true;
  }

 private:
  std::vector<std::string_view> texts_;
};

struct StateReader {
  Reader r;
  SharedStringPool texts;  // asset ids and currencies
  SharedText previousOpening;
  KernelDate previousDate;
  std::int64_t previousSequence = 0;

  // Expects a freshly made lot: when the flags tell of no opening id, openActivityId is left as it
  // came.
  bool lot(Lot& lot, const SharedString& positionCurrency) {
    std::uint8_t flags = 0;
    if (!r.byte(flags)) return false;
    const bool hasOpening = flags & kHasOpening;
    const std::uint8_t idForm = flags & kIdMask;
    if (idForm == kIdMask) return false;
    // The short id forms and the repeated opening id both build on an opening id, so without one
    // they are refused.
    if (!hasOpening && ((flags & kSameOpening) || idForm != 0)) return false;
    char buffer[kUuidLength];
    std::string_view text;
    if (flags & kSameOpening) {
      if (!previousOpening) return false;
      lot.openActivityId = previousOpening;
    } else if (hasOpening) {
      if (!r.id(text, buffer)) return false;
      lot.openActivityId = SharedText(text);
    }
    const std::string_view opening = lot.openActivityId.view();
    if (idForm == kIdNumbered) {
      std::uint64_t n = 0;
      // The same limit of nine digits as canonicalNumber sets. The infix and the digits take 16
      // characters at most, well within the buffer below.
      if (!r.varint(n) || n > 999'999'999) return false;
      char suffix[32];
      std::memcpy(suffix, kEventInfix.data(), kEventInfix.size());
      const auto end = std::to_chars(suffix + kEventInfix.size(), suffix + sizeof suffix, n).ptr;
      lot.id = SharedText::concat(opening, std::string_view(suffix, static_cast<std::size_t>(end - suffix)));
    } else if (idForm == kIdSuffixed) {
      if (!r.sized(text)) return false;
      std::string suffix;
      suffix.reserve(kEventInfix.size() + text.size());
      suffix.append(kEventInfix).append(text);
      lot.id = SharedText::concat(opening, suffix);
    } else {
      if (!r.id(text, buffer)) return false;
      lot.id = SharedText(text);
    }
    if (flags & kOtherCurrency) {
      if (!r.text(text)) return false;
      lot.currency = texts.get(text);
    } else {
      lot.currency = positionCurrency;
    }
    if (!(flags & kSameQuantity) && !r.decimal(lot.originalQuantity)) return false;
    if (!r.decimal(lot.splitRatio) || !r.decimal(lot.quantity) || !r.decimal(lot.costBasis) ||
        !r.decimal(lot.bookCostAccount) || !r.decimal(lot.bookCostBase)) {
      return false;
    }
    // Only now, as the quantity comes after the place where the original would have stood.
    if (flags & kSameQuantity) lot.originalQuantity = lot.quantity;
    if (!r.date(lot.acquiredAt, previousDate)) return false;
    std::uint64_t step = 0;
    if (!r.varint(step)) return false;
    lot.sequence = static_cast<std::int64_t>(static_cast<std::uint64_t>(previousSequence) +
                                             static_cast<std::uint64_t>(unzigzag(step)));
    previousSequence = lot.sequence;
    lot.transferred = flags & kTransferred;
    lot.bookCostBaseKnown = flags & kBaseKnown;
    // Set even to an empty id, in step with the writer; a following lot flagged as having the same
    // opening is then refused.
    previousOpening = lot.openActivityId;
    return true;
  }

  bool position(PositionState& p) {
    char buffer[kUuidLength];
    std::string_view text;
    if (!r.id(text, buffer)) return false;
    p.assetId = texts.get(text);
    if (!r.text(text)) return false;
    p.currency = texts.get(text);
    for (Decimal* d : {&p.realized, &p.realizedBase, &p.income, &p.incomeBase, &p.fees, &p.taxes}) {
      if (!r.decimal(*d)) return false;
    }
    std::size_t lots = 0;
    // A lot takes nine bytes at the least: flags, id, split ratio, quantity, three costs, date and
    // sequence. Keep the constant in step with the layout, or short valid lots may be turned down.
    if (!r.count(lots, kLeastLotBytes)) return false;
    p.lots.resize(lots);
    for (Lot& l : p.lots) {
      if (!lot(l, p.currency)) return false;
    }
    return true;
  }

  // Fills a local state and hands it over only at the end, so a failed read leaves `out` as it
  // was.
  bool state(const std::string& accountId, AccountState& out) {
    std::uint8_t layout = 0;
    std::string_view text;
    if (!r.byte(layout) || layout != kLayout || !r.text(text)) return false;
    AccountState s(accountId, std::string(text));
    std::size_t n = 0;
    if (!r.count(n, 2)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      Decimal amount;
      // A currency met twice is refused, as addCash is meant here to make a new bucket each time.
      if (!r.text(text) || !r.decimal(amount) || s.findCash(text)) return false;
      s.addCash(text, amount);
    }
    if (!r.count(n, kLeastPositionBytes)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      PositionState p;
      if (!position(p)) return false;
      PositionState& target = s.position(p.assetId, p.currency);
      target = std::move(p);
    }
    AccountTotals t;
    for (Decimal* d : {&t.netContribution, &t.netContributionBase, &t.realized, &t.realizedBase, &t.income,
                       &t.incomeBase, &t.fees, &t.taxes}) {
      if (!r.decimal(*d)) return false;
    }
    s.mutableTotals() = t;
    if (!r.count(n, 2)) return false;
    if (n > 0) {
      AccountState::InFlightLots inFlight(n);
      for (auto& [pairId, parts] : inFlight) {
        char buffer[kUuidLength];
        std::size_t lots = 0;
        if (!r.id(text, buffer) || !r.count(lots, kLeastPartBytes)) return false;
        pairId = std::string(text);
        parts.resize(lots);
        // Dates start over for each pair, as they do in the writer.
        KernelDate previous;
        for (RemovedLot& part : parts) {
          std::uint8_t flags = 0;
          if (!r.byte(flags) || flags > kBaseKnown) return false;
          part.bookCostBaseKnown = flags & kBaseKnown;
          if (!r.decimal(part.quantity) || !r.decimal(part.splitRatio) || !r.decimal(part.costBasis) ||
              !r.decimal(part.bookCostAccount) || !r.decimal(part.bookCostBase) ||
              !r.date(part.acquiredAt, previous)) {
            return false;
          }
        }
      }
      s.setInFlight(std::move(inFlight));
    }
    // Bytes left over mean another form or damage, even if all fields before them read well.
    if (!r.atEnd()) return false;
    out = std::move(s);
    return true;
  }
};

}  // namespace

std::string binaryAccountState(const AccountState& state) {
  return binaryAccountState(state, state.inFlight(), nullptr);
}

std::string binaryAccountState(const AccountState& state, const AccountState::InFlightLots& inFlight,
                               StateBytesNotes* notes) {
  std::size_t lots = 0;
  for (std::size_t i = 0; i < state.positionCount(); ++i) lots += state.positionAt(i).lots.size();
  StateWriter s{Writer(64 + state.positionCount() * 64 + lots * 48)};
  // Notes are added to, not cleared: standInLots is only ever set and originals only grows, so
  // pass a fresh object.
  s.notes = notes;
  Writer& w = s.w;
  w.byte(kLayout);
  w.text(state.currency());
  // The count stands before the entries, so this loop and the one that writes must skip the same
  // zero buckets.
  std::size_t cash = 0;
  for (const CashBucket& b : state.cash()) cash += b.amount.isZero() ? 0 : 1;
  w.varint(cash);
  for (const CashBucket& b : state.cash()) {
    if (b.amount.isZero()) continue;
    w.text(b.currency);
    w.decimal(b.amount);
  }
  // Open positions, then the closed ones, as the text holds them (and so
  // in the slots that reading the text gives).
  std::vector<bool> open(state.positionCount());
  for (std::size_t i = 0; i < state.positionCount(); ++i) open[i] = isOpen(state.positionAt(i));
  if (notes) {
    const auto opened = static_cast<std::uint32_t>(std::count(open.begin(), open.end(), true));
    std::uint32_t nextOpen = 0;
    // Closed positions are numbered after the open ones. For slots closed, open, open there are
    // two open, so the order becomes 2, 0, 1.
    std::uint32_t nextClosed = opened;
    bool same = true;
    notes->order.resize(open.size());
    for (std::size_t i = 0; i < open.size(); ++i) {
      notes->order[i] = open[i] ? nextOpen++ : nextClosed++;
      same = same && notes->order[i] == i;
    }
    if (same) notes->order.clear();
  }
  w.varint(state.positionCount());
  for (const bool pass : {true, false}) {
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      if (open[i] == pass) s.position(state.positionAt(i));
    }
  }
  const AccountTotals& t = state.totals();
  for (const Decimal* d : {&t.netContribution, &t.netContributionBase, &t.realized, &t.realizedBase, &t.income,
                           &t.incomeBase, &t.fees, &t.taxes}) {
    w.decimal(*d);
  }
  w.varint(inFlight.size());
  for (const auto& [pairId, parts] : inFlight) {
    w.id(pairId);
    w.varint(parts.size());
    KernelDate previous;
    for (const RemovedLot& part : parts) {
      w.byte(part.bookCostBaseKnown ? kBaseKnown : 0);
      w.decimal(part.quantity);
      w.decimal(part.splitRatio);
      w.decimal(part.costBasis);
      w.decimal(part.bookCostAccount);
      w.decimal(part.bookCostBase);
      w.date(part.acquiredAt, previous);
    }
  }
  return w.finish();
}

std::string accountStateDigestBytes(const AccountState& state) {
  std::string bytes = binaryAccountState(state);
  // In the order the bytes hold the positions: open ones first.
  Writer extras(16 + state.positionCount() * 24);
  for (const bool pass : {true, false}) {
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      const PositionState& p = state.positionAt(i);
      // The first pass skips positions whose quantity is zero, the second those whose quantity is
      // not.
      if (p.quantity().isZero() == pass) continue;
      const PositionAggregate a = p.aggregate();
      extras.byte(pass ? 1 : 0);
      extras.decimal(a.quantity);
      extras.decimal(a.costBasis);
      extras.decimal(a.bookCostAccount);
      extras.decimal(a.bookCostBase);
      extras.byte(p.bookCostKnown() ? 1 : 0);
    }
  }
  bytes.append(extras.finish());
  return bytes;
}

// The bytes do not hold the account id, so the caller supplies it. Each call starts a new reader,
// with an empty text table and no previous lot.
std::optional<AccountState> decodeBinaryAccountState(const std::string& accountId, std::string_view bytes) {
  StateReader reader{Reader(bytes)};
  AccountState state;
  if (!reader.state(accountId, state)) return std::nullopt;
  return state;
}

}  // namespace cindral::kernel
