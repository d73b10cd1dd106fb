#include "portfolio/domain/projection/keyframe_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::projection {

using namespace cindral::kernel;

namespace {

// The first byte of a payload, so that another layout can be told apart.
constexpr std::uint8_t kLayout = 1;

// A decimal is one varint: the scale in the low four bits (0 to 12) and the
// zigzagged coefficient above them. Two escapes in those bits, with nothing
// above: kWide, then the scale and the zigzagged 64-bit coefficient (one
// too large to share the varint); kPlain, then the length and the plain
// text (a coefficient past 64 bits).
constexpr unsigned kScaleBits = 4;
constexpr std::uint64_t kMaxPackedScale = 12;
constexpr std::uint64_t kWide = 13;
constexpr std::uint64_t kPlain = 14;

// The flags byte of a lot.
constexpr std::uint8_t kTransferred = 0x01;
constexpr std::uint8_t kBaseKnown = 0x02;
constexpr std::uint8_t kHasOpening = 0x04;
constexpr std::uint8_t kSameOpening = 0x08;    // the previous lot's opening activity id
constexpr std::uint8_t kOtherCurrency = 0x10;  // not the position's: a text follows
constexpr std::uint8_t kIdMask = 0x60;
constexpr std::uint8_t kIdNumbered = 0x20;   // opening id + ":event:" + a number
constexpr std::uint8_t kIdSuffixed = 0x40;   // opening id + ":event:" + a text
constexpr std::uint8_t kSameQuantity = 0x80;  // the original quantity is the quantity

// The part of a lot id between its opening activity id and its suffix (the
// kernel's event ids are the activity id and ":event").
constexpr std::string_view kEventInfix = ":event:";

// An id written as a UUID takes a 0 and 16 bytes; any other as its length
// plus one and its bytes.
constexpr std::size_t kUuidLength = 36;

// The fewest bytes a lot, a position and a lot in flight take.
constexpr std::size_t kLeastLotBytes = 9;
constexpr std::size_t kLeastPositionBytes = 9;
constexpr std::size_t kLeastPartBytes = 7;

std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isDash(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// The 16 bytes of a UUID in canonical lowercase form; false for any other
// text (which would not read back the same).
bool packUuid(std::string_view text, std::uint8_t out[16]) {
  if (text.size() != kUuidLength) return false;
  std::size_t n = 0;
  for (std::size_t i = 0; i < kUuidLength; ++i) {
    if (isDash(i)) {
      if (text[i] != '-') return false;
      continue;
    }
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    ++i;
  }
  return true;
}

void unpackUuid(const std::uint8_t* bytes, char out[kUuidLength]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t n = 0;
  for (std::size_t i = 0; i < kUuidLength; ++i) {
    if (isDash(i)) {
      out[i] = '-';
      continue;
    }
    out[i] = kDigits[bytes[n] >> 4];
    out[i + 1] = kDigits[bytes[n] & 15];
    ++n;
    ++i;
  }
}

// A lot id's number suffix when it reads back as the same text.
std::optional<std::uint32_t> canonicalNumber(std::string_view text) {
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint32_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

// ------------------------------------------------------------------ writing

class Writer {
 public:
  explicit Writer(std::size_t reserve) { out_.resize(std::max<std::size_t>(reserve, 64)); }

  void byte(std::uint8_t b) {
    ensure(1);
    out_[at_++] = static_cast<char>(b);
  }
  void varint(std::uint64_t v) {
    ensure(10);
    char* p = out_.data() + at_;
    char* const start = p;
    while (v >= 0x80) {
      *p++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<char>(v);
    at_ += static_cast<std::size_t>(p - start);
  }
  void bytes(const void* data, std::size_t n) {
    ensure(n);
    if (n) std::memcpy(out_.data() + at_, data, n);
    at_ += n;
  }
  void sized(std::string_view text) {
    varint(text.size());
    bytes(text.data(), text.size());
  }
  void id(std::string_view text) {
    std::uint8_t packed[16];
    if (packUuid(text, packed)) {
      byte(0);
      bytes(packed, sizeof packed);
      return;
    }
    varint(static_cast<std::uint64_t>(text.size()) + 1);
    bytes(text.data(), text.size());
  }
  // Texts that repeat (currencies): the first time 0 and the text, later
  // the entry's number plus one.
  void text(std::string_view t) {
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
  void decimal(const Decimal& value) { normalized(normalizeKernelDecimal(value)); }
  // A value at the kernel scale already.
  void normalized(const Decimal& n) {
    if (const std::optional<std::int64_t> c = n.coefficient64()) {
      std::int64_t coefficient = *c;
      std::uint64_t scale = static_cast<std::uint64_t>(n.scale());
      // As the text drops them (and reading it back gives that scale).
      while (scale > 0 && coefficient % 10 == 0) {
        coefficient /= 10;
        --scale;
      }
      const std::uint64_t z = zigzag(coefficient);
      if (scale <= kMaxPackedScale && z < (std::uint64_t{1} << (64 - kScaleBits))) {
        varint(z << kScaleBits | scale);
        return;
      }
      varint(kWide);
      varint(scale);
      varint(z);
      return;
    }
    varint(kPlain);
    sized(n.toString());
  }
  void date(KernelDate d, KernelDate& previous) {
    varint(zigzag(static_cast<std::int64_t>(d.epochDay()) - previous.epochDay()));
    previous = d;
  }

  std::string finish() {
    out_.resize(at_);
    return std::move(out_);
  }

 private:
  void ensure(std::size_t n) {
    if (out_.size() - at_ < n) out_.resize(std::max(out_.size() * 2, at_ + n));
  }

  std::string out_;
  std::size_t at_ = 0;
  std::vector<std::string_view> texts_;
};

struct StateWriter {
  Writer w;
  std::string_view previousOpening;
  bool hasPreviousOpening = false;
  KernelDate previousDate;
  std::int64_t previousSequence = 0;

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
      if (id.size() > opening.size() + kEventInfix.size() && id.starts_with(opening) &&
          id.substr(opening.size(), kEventInfix.size()) == kEventInfix) {
        suffix = id.substr(opening.size() + kEventInfix.size());
        number = canonicalNumber(suffix);
        flags |= number ? kIdNumbered : kIdSuffixed;
      }
    }
    if (lot.currency != positionCurrency) flags |= kOtherCurrency;
    // Compared as written: figures that differ only past the kernel scale
    // give the bytes that the state read back gives.
    const Decimal original = normalizeKernelDecimal(lot.originalQuantity);
    const Decimal quantity = normalizeKernelDecimal(lot.quantity);
    const bool sameQuantity = original == quantity;
    if (sameQuantity) flags |= kSameQuantity;
    w.byte(flags);
    if ((flags & kHasOpening) && !(flags & kSameOpening)) w.id(opening);
    switch (flags & kIdMask) {
      case kIdNumbered: w.varint(*number); break;
      case kIdSuffixed: w.sized(suffix); break;
      default: w.id(id); break;
    }
    if (flags & kOtherCurrency) w.text(lot.currency);
    if (!sameQuantity) w.normalized(original);
    w.decimal(lot.splitRatio);
    w.normalized(quantity);
    w.decimal(lot.costBasis);
    w.decimal(lot.bookCostAccount);
    w.decimal(lot.bookCostBase);
    w.date(lot.acquiredAt, previousDate);
    w.varint(zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(lot.sequence) -
                                              static_cast<std::uint64_t>(previousSequence))));
    previousSequence = lot.sequence;
    hasPreviousOpening = static_cast<bool>(lot.openActivityId);
    previousOpening = opening;
  }

  void position(const PositionState& p) {
    w.id(p.assetId);
    w.text(p.currency);
    for (const Decimal* d : {&p.realized, &p.realizedBase, &p.income, &p.incomeBase, &p.fees, &p.taxes}) w.decimal(*d);
    w.varint(p.lots.size());
    for (const Lot& l : p.lots) lot(l, p.currency);
  }
};

// ------------------------------------------------------------------ reading

// Every read checks the bytes left; the first failure sticks.
class Reader {
 public:
  explicit Reader(std::string_view bytes)
      : p_(reinterpret_cast<const std::uint8_t*>(bytes.data())), end_(p_ + bytes.size()) {}

  bool atEnd() const { return p_ == end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

  bool byte(std::uint8_t& out) {
    if (p_ == end_) return false;
    out = *p_++;
    return true;
  }
  bool varint(std::uint64_t& out) {
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      const std::uint8_t b = *p_++;
      // The tenth byte holds the top bit only.
      if (shift == 63 && b > 1) return false;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        out = v;
        return true;
      }
    }
    return false;
  }
  // A count of items of at least `least` bytes each (so that damaged bytes
  // cannot ask for more items than they could hold).
  bool count(std::size_t& out, std::size_t least) {
    std::uint64_t v = 0;
    if (!varint(v) || v > left() / least) return false;
    out = static_cast<std::size_t>(v);
    return true;
  }
  bool bytes(std::size_t n, std::string_view& out) {
    if (n > left()) return false;
    out = std::string_view(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }
  bool sized(std::string_view& out) {
    std::uint64_t n = 0;
    return varint(n) && n <= left() && bytes(static_cast<std::size_t>(n), out);
  }
  // `buffer` holds an unpacked UUID while the text is in use.
  bool id(std::string_view& out, char (&buffer)[kUuidLength]) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    if (v == 0) {
      if (left() < 16) return false;
      unpackUuid(p_, buffer);
      p_ += 16;
      out = std::string_view(buffer, kUuidLength);
      return true;
    }
    return v - 1 <= left() && bytes(static_cast<std::size_t>(v - 1), out);
  }
  bool text(std::string_view& out) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    if (v == 0) {
      if (!sized(out)) return false;
      texts_.push_back(out);
      return true;
    }
    if (v > texts_.size()) return false;
    out = texts_[static_cast<std::size_t>(v - 1)];
    return true;
  }
  bool decimal(Decimal& out) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    const std::uint64_t tag = v & ((std::uint64_t{1} << kScaleBits) - 1);
    if (tag <= kMaxPackedScale) {
      out = Decimal::fromScaled64(unzigzag(v >> kScaleBits), static_cast<int>(tag));
      return true;
    }
    if (v == kWide) {
      std::uint64_t scale = 0;
      std::uint64_t z = 0;
      if (!varint(scale) || scale > 127 || !varint(z)) return false;
      out = Decimal::fromScaled64(unzigzag(z), static_cast<int>(scale));
      return true;
    }
    if (v == kPlain) {
      std::string_view plain;
      if (!sized(plain) || !isPlainNumber(plain)) return false;
      std::optional<Decimal> d = Decimal::tryParse(plain);
      if (!d) return false;
      out = std::move(*d);
      return true;
    }
    return false;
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
  // Digits with an optional sign and fraction, no exponent: the text a
  // decimal writes (an exponent could ask for any number of digits).
  static bool isPlainNumber(std::string_view t) {
    std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    const std::size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == digits) return false;
    if (i == t.size()) return true;
    if (t[i] != '.') return false;
    const std::size_t fraction = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > fraction && i == t.size();
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::vector<std::string_view> texts_;
};

struct StateReader {
  Reader r;
  SharedText previousOpening;
  KernelDate previousDate;
  std::int64_t previousSequence = 0;

  bool lot(Lot& lot, const std::string& positionCurrency) {
    std::uint8_t flags = 0;
    if (!r.byte(flags)) return false;
    const bool hasOpening = flags & kHasOpening;
    const std::uint8_t idForm = flags & kIdMask;
    if (idForm == kIdMask) return false;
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
      lot.currency = std::string(text);
    } else {
      lot.currency = positionCurrency;
    }
    if (!(flags & kSameQuantity) && !r.decimal(lot.originalQuantity)) return false;
    if (!r.decimal(lot.splitRatio) || !r.decimal(lot.quantity) || !r.decimal(lot.costBasis) ||
        !r.decimal(lot.bookCostAccount) || !r.decimal(lot.bookCostBase)) {
      return false;
    }
    if (flags & kSameQuantity) lot.originalQuantity = lot.quantity;
    if (!r.date(lot.acquiredAt, previousDate)) return false;
    std::uint64_t step = 0;
    if (!r.varint(step)) return false;
    lot.sequence = static_cast<std::int64_t>(static_cast<std::uint64_t>(previousSequence) +
                                             static_cast<std::uint64_t>(unzigzag(step)));
    previousSequence = lot.sequence;
    lot.transferred = flags & kTransferred;
    lot.bookCostBaseKnown = flags & kBaseKnown;
    previousOpening = lot.openActivityId;
    return true;
  }

  bool position(PositionState& p) {
    char buffer[kUuidLength];
    std::string_view text;
    if (!r.id(text, buffer)) return false;
    p.assetId = std::string(text);
    if (!r.text(text)) return false;
    p.currency = std::string(text);
    for (Decimal* d : {&p.realized, &p.realizedBase, &p.income, &p.incomeBase, &p.fees, &p.taxes}) {
      if (!r.decimal(*d)) return false;
    }
    std::size_t lots = 0;
    if (!r.count(lots, kLeastLotBytes)) return false;
    p.lots.resize(lots);
    for (Lot& l : p.lots) {
      if (!lot(l, p.currency)) return false;
    }
    return true;
  }

  bool state(const std::string& accountId, AccountState& out) {
    std::uint8_t layout = 0;
    std::string_view text;
    if (!r.byte(layout) || layout != kLayout || !r.text(text)) return false;
    AccountState s(accountId, std::string(text));
    std::size_t n = 0;
    if (!r.count(n, 2)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      Decimal amount;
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
    if (!r.atEnd()) return false;
    out = std::move(s);
    return true;
  }
};

}  // namespace

std::string binaryAccountState(const AccountState& state) {
  std::size_t lots = 0;
  for (std::size_t i = 0; i < state.positionCount(); ++i) lots += state.positionAt(i).lots.size();
  StateWriter s{Writer(64 + state.positionCount() * 64 + lots * 48)};
  Writer& w = s.w;
  w.byte(kLayout);
  w.text(state.currency());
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
  for (std::size_t i = 0; i < state.positionCount(); ++i) open[i] = !state.positionAt(i).quantity().isZero();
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
  w.varint(state.inFlight().size());
  for (const auto& [pairId, parts] : state.inFlight()) {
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

std::optional<AccountState> decodeBinaryAccountState(const std::string& accountId, std::string_view bytes) {
  StateReader reader{Reader(bytes)};
  AccountState state;
  if (!reader.state(accountId, state)) return std::nullopt;
  return state;
}

}  // namespace cindral::projection
