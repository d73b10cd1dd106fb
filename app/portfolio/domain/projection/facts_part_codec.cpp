/*
 * Packs activities, one asset's quotes or FX rates into a compact binary part and reads such a
 * part back. A part is an eight-byte header (marker, kind, version, CRC) and a body, where
 * repeated texts, zones and quote tags stand once in tables ahead of the rows that refer to them
 * by index. Days, instants and sequences are stored as steps from an earlier value, so rows can
 * only be read from the first onwards. Fields carry no labels: writer and decoder must go through
 * them in the same order and start from the same zero values. Decoders check the header and CRC
 * first, then the tables, then the rows, and reject a body with bytes left over.
 */
#include "portfolio/domain/projection/facts_part_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/domain/domain_enums.h"
#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/binary_codec.h"
#include "features/portfolio/domain/kernel/kernel_enums.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::projection {

using namespace cindral::kernel;

namespace {

// ------------------------------------------------------------------ header

constexpr char kMagic0 = '\0';
// JSON text cannot begin with a zero byte, so these two bytes are enough to tell a binary part
// from a JSON one.
constexpr char kMagic1 = 'F';
constexpr char kActivityKind = 'a';
constexpr char kQuoteKind = 'q';
constexpr char kFxKind = 'x';
// The form version of both kinds; a part of another version reads as
// nothing (the store is then rebuilt, see kProjectionCodecVersion).
constexpr char kFormVersion = 1;
// Bytes 0 and 1 hold the marker, 2 the kind, 3 the form version, 4 to 7 the CRC with its lowest
// byte first; the body starts at 8.
constexpr std::size_t kHeaderBytes = 8;

// Covers the body alone. The other header bytes are compared one by one in bodyOf, so they need no
// checksum.
std::uint32_t crcOf(std::string_view body) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(body.data());
  std::size_t left = body.size();
  // (crc32 takes a 32-bit length.)
  constexpr std::size_t kChunk = std::size_t(1) << 30;
  // The running value goes back into crc32, so the result does not depend on how the body is cut.
  // An empty body skips the loop and keeps the start value.
  while (left > 0) {
    const std::size_t n = std::min(left, kChunk);
    crc = crc32(crc, p, static_cast<uInt>(n));
    p += n;
    left -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

// The body of a part of `kind` whose header and CRC hold; nothing else.
std::optional<std::string_view> bodyOf(std::string_view bytes, char kind) {
  // The size test has to come first: it guards the byte reads after it and the fixed-length cut
  // below.
  if (bytes.size() < kHeaderBytes || bytes[0] != kMagic0 || bytes[1] != kMagic1 || bytes[2] != kind ||
      bytes[3] != kFormVersion) {
    return std::nullopt;
  }
  std::uint32_t stored = 0;
  // Goes from byte 7 down to byte 4, so stored bytes 78 56 34 12 (hex) give 0x12345678. The cast
  // to an unsigned byte keeps a negative char from spreading its sign over the higher bits.
  for (int i = 3; i >= 0; --i) stored = stored << 8 | static_cast<std::uint8_t>(bytes[4 + static_cast<std::size_t>(i)]);
  const std::string_view body = bytes.substr(kHeaderBytes);
  if (crcOf(body) != stored) return std::nullopt;
  // A view into the caller's bytes, as are the texts later read from it; the part must outlive
  // them.
  return body;
}

// ------------------------------------------------------------------ values

using binary::unzigzag;
using binary::zigzag;

// Differences in wrapping arithmetic: any two 64-bit values have one.
std::uint64_t step(std::int64_t from, std::int64_t to) {
  // The subtraction is done unsigned because signed overflow would be undefined. Zigzag keeps
  // small steps small in either direction: from 100 to 97 is -3, stored as 5.
  return zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from)));
}
// Undoes step(): from 100, a stored 5 is -3 and gives 97.
std::int64_t applyStep(std::int64_t from, std::uint64_t z) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + static_cast<std::uint64_t>(unzigzag(z)));
}

// An instant's representation: UTC, or local at an offset.
struct Zone {
  bool utc = true;
  // Seconds. Stays 0 for UTC, so that all UTC times share one table entry and compare equal.
  std::int32_t offset = 0;
  friend bool operator==(const Zone&, const Zone&) = default;
};
Zone zoneOf(const KernelTime& t) { return Zone{t.isUtc(), t.isUtc() ? 0 : t.offsetSeconds()}; }
KernelTime timeIn(const Zone& z, std::int64_t micros) {
  return z.utc ? KernelTime::utc(micros) : KernelTime::local(micros, z.offset);
}

// ------------------------------------------------------------------ writing

class Writer : public binary::ByteWriter {
 public:
  // Leaves room for the header ahead of the body; finish() fills it in place, since the CRC is
  // known only once the body is complete.
  explicit Writer(std::size_t reserve) : ByteWriter(reserve, kHeaderBytes) {}

  // The part: the header of `kind` before the body.
  std::string finish(char kind) {
    std::string out = take();
    const std::uint32_t crc = crcOf(std::string_view(out).substr(kHeaderBytes));
    out[0] = kMagic0;
    out[1] = kMagic1;
    out[2] = kind;
    out[3] = kFormVersion;
    // Lowest byte first, the order in which bodyOf puts the value together again.
    for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(crc >> (8 * i) & 0xFF);
    return out;
  }
};

// Texts written once per part and then referred to by their index.
class TextTable {
 public:
  // Gives a text its index in order of first appearance: EUR, USD, EUR get 0, 1, 0. The table
  // keeps views, not copies, so the texts must stay alive and unmoved until write() is done.
  std::uint32_t add(std::string_view text) {
    auto [it, fresh] = index_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (fresh) texts_.push_back(text);
    return it->second;
  }
  // The same, for a column that mostly repeats its text from one row to
  // the next: `last` is the column's last text and its entry.
  struct Last {
    std::string_view text;
    std::uint32_t index = 0;
    // Tells "no text yet" from an empty text. Without it, an empty first value would match the
    // default view and get index 0 without ever entering the table.
    bool known = false;
  };
  std::uint32_t add(std::string_view text, Last& last) {
    // A repeated text is answered by one comparison, without hashing. Each column needs its own
    // Last, or columns would keep displacing each other's text.
    if (last.known && last.text == text) return last.index;
    last.text = text;
    last.index = add(text);
    last.known = true;
    return last.index;
  }
  // Throws when the text was never added, so a caller must have run all its texts through add()
  // first, as binaryFxPart does.
  std::uint32_t at(std::string_view text) const { return index_.at(text); }
  void write(Writer& w) const {
    w.varint(texts_.size());
    for (std::string_view t : texts_) w.sized(t);
  }
  // About the bytes write() takes.
  std::size_t bytes() const {
    // Only a hint for reserving: 8 for the count and 2 for each length. A wrong guess costs memory
    // or a reallocation, not correctness.
    std::size_t n = 8;
    for (std::string_view t : texts_) n += t.size() + 2;
    return n;
  }

 private:
  std::vector<std::string_view> texts_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

// Looks zones up by a linear search, which is cheap as long as a part has few distinct zones.
class ZoneTable {
 public:
  std::uint32_t add(const Zone& z) {
    for (std::size_t i = 0; i < zones_.size(); ++i) {
      if (zones_[i] == z) return static_cast<std::uint32_t>(i);
    }
    zones_.push_back(z);
    return static_cast<std::uint32_t>(zones_.size() - 1);
  }
  void write(Writer& w) const {
    w.varint(zones_.size());
    for (const Zone& z : zones_) {
      // At least two bytes an entry, the flag and the offset, which is the minimum Reader::zones
      // passes to count().
      w.byte(z.utc ? 1 : 0);
      w.varint(zigzag(z.offset));
    }
  }

 private:
  std::vector<Zone> zones_;
};

// The flags of an activity row: which optional fields follow, and the
// booleans.
constexpr std::uint64_t kHasAsset = 1 << 0;
// Bit positions are part of the stored form. Moving one would make existing parts read wrongly
// unless kFormVersion changes too.
constexpr std::uint64_t kHasSubtype = 1 << 1;
constexpr std::uint64_t kHasAmount = 1 << 2;
constexpr std::uint64_t kHasSplitRatio = 1 << 3;
constexpr std::uint64_t kHasFxRate = 1 << 4;
constexpr std::uint64_t kHasSourceGroup = 1 << 5;
constexpr std::uint64_t kHasSourceSystem = 1 << 6;
// Together with the next bit this holds an optional boolean: neither bit is unset, this one alone
// is false, both are true. The next bit alone is rejected on reading.
constexpr std::uint64_t kExternalKnown = 1 << 7;
constexpr std::uint64_t kExternal = 1 << 8;
constexpr std::uint64_t kSecurityTransfer = 1 << 9;
constexpr std::uint64_t kUserModified = 1 << 10;
// All eleven bits, 0x7FF. The decoder refuses a row with a bit outside this mask, so a new flag
// must widen it.
constexpr std::uint64_t kActivityFlags = (1 << 11) - 1;

// The fewest bytes an activity row and a quote row take.
constexpr std::size_t kLeastActivityBytes = 16;
// One byte for the day's step and one for the close.
constexpr std::size_t kLeastQuoteBytes = 2;
// One byte each for the two currency indexes, the day's step, the rate and the source index.
constexpr std::size_t kLeastFxBytes = 5;

// ------------------------------------------------------------------ reading

// Every read checks the bytes left; the first failure sticks.
class Reader : public binary::ByteReader {
 public:
  using ByteReader::ByteReader;

  // An index into a table of `size` entries.
  bool index(std::size_t size, std::size_t& out) {
    // Callers subscript their tables with the result unchecked, so the bound is enforced here.
    // With an empty table no index passes.
    std::uint64_t v = 0;
    if (!varint(v) || v >= size) return false;
    out = static_cast<std::size_t>(v);
    return true;
  }
  // Moves `previous` on to the day just read, ready for the next row: with 100 before and a stored
  // 5 (-3) the day is 97. A day outside 32 bits fails and leaves `previous` as it was.
  bool day(KernelDate& out, std::int32_t& previous) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    const std::int64_t d = static_cast<std::int64_t>(previous) + unzigzag(v);
    if (d < INT32_MIN || d > INT32_MAX) return false;
    previous = static_cast<std::int32_t>(d);
    out = KernelDate::fromEpochDay(previous);
    return true;
  }
  // The texts are views into the body. Even an empty one takes a byte for its length, hence the
  // minimum of 1.
  bool texts(std::vector<std::string_view>& out) {
    std::size_t n = 0;
    if (!count(n, 1)) return false;
    out.resize(n);
    for (std::string_view& t : out) {
      if (!sized(t)) return false;
    }
    return true;
  }
  bool zones(std::vector<Zone>& out) {
    std::size_t n = 0;
    if (!count(n, 2)) return false;
    out.resize(n);
    for (Zone& z : out) {
      std::uint8_t utc = 0;
      std::uint64_t offset = 0;
      if (!byte(utc) || utc > 1 || !varint(offset)) return false;
      const std::int64_t o = unzigzag(offset);
      // (A day either way, as zones hold them.)
      if (o < -86'400 || o > 86'400 || (utc && o != 0)) return false;
      z = Zone{utc == 1, static_cast<std::int32_t>(o)};
    }
    return true;
  }
};

// An exact match wins over one that differs only in case, so the whole list is searched twice. A
// key that matches neither way becomes `unknown` and does not fail the part.
ActivityType activityTypeByKey(std::string_view key) {
  for (ActivityType t : kActivityTypeValues) {
    if (storageKey(t) == key) return t;
  }
  for (ActivityType t : kActivityTypeValues) {
    if (equalsIgnoreAsciiCase(storageKey(t), key)) return t;
  }
  return ActivityType::unknown;
}

// Stricter than the type: a key with no match gives nothing, and decodeBinaryActivityPart then
// rejects the whole part.
std::optional<ActivitySubtype> activitySubtypeByKey(std::string_view key) {
  const std::string upper = upperAscii(trimmedText(key));
  for (ActivitySubtype s : kActivitySubtypeValues) {
    if (storageKey(s) == upper) return s;
  }
  return std::nullopt;
}

// A time written as its zone's index and its instant's step from `from`.
void writeTime(binary::ByteWriter& w, std::uint32_t zone, std::int64_t from, const KernelTime& t) {
  w.varint(zone);
  w.varint(step(from, t.instantMicros()));
}

// The step is between instants, whatever their zones, so neighbouring rows in different zones
// still have small steps. The zone only decides how the instant is represented.
bool readTime(Reader& r, const std::vector<Zone>& zones, std::int64_t from, KernelTime& out) {
  std::size_t zone = 0;
  std::uint64_t z = 0;
  if (!r.index(zones.size(), zone) || !r.varint(z)) return false;
  out = timeIn(zones[zone], applyStep(from, z));
  return true;
}

}  // namespace

// Looks at the marker alone. Kind, version and CRC are left to the decoders, so true does not mean
// that the part will read.
bool isBinaryFactsPart(std::string_view bytes) noexcept {
  return bytes.size() >= 2 && bytes[0] == kMagic0 && bytes[1] == kMagic1;
}

// ------------------------------------------------------------- activities

std::string binaryActivityPart(const CanonicalActivity* const* activities, std::size_t count) {
  // The tables come first: every text and zone the rows refer to, in the
  // order the rows first name them. The rows are written in the same pass
  // (each activity is read once: the ledger's activities lie far apart in
  // memory) and go after the tables.
  TextTable texts;
  ZoneTable zones;
  TextTable::Last lastAccount, lastType, lastSubtype, lastCurrency, lastSource;
  // Has no header room, because these bytes are copied behind the tables at the end. 96 bytes a
  // row is a reserve, not a limit.
  binary::ByteWriter rows(count * 96);
  std::int32_t previousDay = 0;
  std::int64_t previousTime = 0;
  std::int64_t previousSequence = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The activities ahead: their objects first, their ids' texts once the
    // objects are at hand. Shown by bench_projection BM_FullRunAndPersist.
    if (i + 8 < count) {
      // Only addresses are computed here, one for each 64 bytes of the object. The bound protects
      // the read of the pointer array; the prefetch itself is a hint and changes no result.
      const char* ahead = reinterpret_cast<const char*>(activities[i + 8]);
      for (std::size_t line = 0; line < sizeof(CanonicalActivity); line += 64) __builtin_prefetch(ahead + line);
    }
    if (i + 4 < count) {
      // This activity is really read, to find where its texts lie, which is why it is nearer than
      // the one fetched above.
      const CanonicalActivity& next = *activities[i + 4];
      __builtin_prefetch(next.id.view().data());
      if (next.assetId) __builtin_prefetch(next.assetId->view().data());
    }
    const CanonicalActivity& a = *activities[i];
    const std::uint32_t account = texts.add(a.accountId, lastAccount);
    // The 0 for an absent asset, subtype or source is a placeholder that never reaches the row:
    // the write below is skipped and the flag stays clear.
    const std::uint32_t asset = a.assetId ? texts.add(*a.assetId) : 0;
    const std::uint32_t type = texts.add(storageKey(a.type), lastType);
    const std::uint32_t subtype = a.subtype ? texts.add(storageKey(*a.subtype), lastSubtype) : 0;
    const std::uint32_t currency = texts.add(a.currency, lastCurrency);
    const std::uint32_t source = a.sourceSystem ? texts.add(*a.sourceSystem, lastSource) : 0;
    const std::uint32_t timestampZone = zones.add(zoneOf(a.timestamp));
    const std::uint32_t createdZone = zones.add(zoneOf(a.createdAt));
    const std::uint32_t updatedZone = zones.add(zoneOf(a.updatedAt));
    std::uint64_t flags = 0;
    if (a.assetId) flags |= kHasAsset;
    if (a.subtype) flags |= kHasSubtype;
    if (a.amount) flags |= kHasAmount;
    if (a.splitRatio) flags |= kHasSplitRatio;
    if (a.fxRate) flags |= kHasFxRate;
    if (a.sourceGroupId) flags |= kHasSourceGroup;
    if (a.sourceSystem) flags |= kHasSourceSystem;
    if (a.externalTransfer) flags |= kExternalKnown | (*a.externalTransfer ? kExternal : 0);
    if (a.isSecurityTransfer) flags |= kSecurityTransfer;
    if (a.isUserModified) flags |= kUserModified;
    // Flags go first because they tell the reader which optional fields follow. From here on the
    // order of writes is the row's layout, matched read for read in decodeBinaryActivityPart.
    rows.varint(flags);
    rows.id(a.id);
    rows.varint(account);
    if (a.assetId) rows.varint(asset);
    rows.varint(type);
    if (a.subtype) rows.varint(subtype);
    // Widened before subtracting, as the difference of two 32-bit days may not fit in 32 bits.
    rows.varint(zigzag(static_cast<std::int64_t>(a.date.epochDay()) - previousDay));
    previousDay = a.date.epochDay();
    // The timestamp from the row before's, the creation time from the
    // timestamp, the update time from the creation time.
    writeTime(rows, timestampZone, previousTime, a.timestamp);
    writeTime(rows, createdZone, a.timestamp.instantMicros(), a.createdAt);
    writeTime(rows, updatedZone, a.createdAt.instantMicros(), a.updatedAt);
    previousTime = a.timestamp.instantMicros();
    // Sequences that rise by one cost a single byte here, as a step of 1 is stored as 2.
    rows.varint(step(previousSequence, a.sequence));
    previousSequence = a.sequence;
    rows.decimal(a.quantity);
    rows.decimal(a.unitPrice);
    if (a.amount) rows.decimal(*a.amount);
    rows.decimal(a.fee);
    rows.decimal(a.tax);
    if (a.splitRatio) rows.decimal(*a.splitRatio);
    rows.varint(currency);
    if (a.fxRate) rows.decimal(*a.fxRate);
    if (a.sourceGroupId) rows.id(*a.sourceGroupId);
    if (a.sourceSystem) rows.varint(source);
  }
  // Views the buffer of `rows`, which must stay unchanged until it is copied below.
  const std::string_view body = rows.view();
  Writer w(64 + body.size() + texts.bytes());
  w.varint(count);
  texts.write(w);
  zones.write(w);
  w.bytes(body.data(), body.size());
  return w.finish(kActivityKind);
}

// All or nothing: any field that does not read discards the rows decoded so far.
std::optional<std::vector<CanonicalActivity>> decodeBinaryActivityPart(std::string_view bytes) {
  const std::optional<std::string_view> body = bodyOf(bytes, kActivityKind);
  if (!body) return std::nullopt;
  Reader r(*body);
  std::size_t count = 0;
  std::vector<std::string_view> texts;
  std::vector<Zone> zones;
  if (!r.count(count, kLeastActivityBytes) || !r.texts(texts) || !r.zones(zones)) return std::nullopt;
  // Kinds are resolved once per table entry.
  std::vector<std::optional<ActivityType>> types(texts.size());
  // The outer optional is empty until the entry has been looked up, the inner one when the text
  // names no subtype.
  std::vector<std::optional<std::optional<ActivitySubtype>>> subtypes(texts.size());
  // Account and asset ids, currencies and sources are shared per table
  // entry.
  std::vector<SharedString> shared(texts.size());
  // Made on first use, so entries that only name types or subtypes get no shared string. An empty
  // text needs none, as the default is already empty.
  auto sharedText = [&](std::size_t i) -> const SharedString& {
    if (shared[i].empty() && !texts[i].empty()) shared[i] = SharedString(texts[i]);
    return shared[i];
  };
  std::vector<CanonicalActivity> out(count);
  // These three start at zero and advance just as in binaryActivityPart. A different start would
  // shift all the days, times or sequences after it.
  std::int32_t previousDay = 0;
  std::int64_t previousTime = 0;
  std::int64_t previousSequence = 0;
  std::size_t at = 0;
  for (CanonicalActivity& a : out) {
    std::uint64_t flags = 0;
    // An unknown bit could announce a field this code would not skip, throwing off all later
    // reads, so the row is refused.
    if (!r.varint(flags) || (flags & ~kActivityFlags) || ((flags & kExternal) && !(flags & kExternalKnown))) {
      return std::nullopt;
    }
    std::string id;
    if (!r.id(id) || !r.index(texts.size(), at)) return std::nullopt;
    a.id = std::move(id);
    a.accountId = sharedText(at);
    if (flags & kHasAsset) {
      if (!r.index(texts.size(), at)) return std::nullopt;
      a.assetId.emplace(sharedText(at));
    }
    if (!r.index(texts.size(), at)) return std::nullopt;
    if (!types[at]) types[at] = activityTypeByKey(texts[at]);
    a.type = *types[at];
    if (flags & kHasSubtype) {
      if (!r.index(texts.size(), at)) return std::nullopt;
      if (!subtypes[at]) subtypes[at] = activitySubtypeByKey(texts[at]);
      // The flag promised a subtype; dropping an unreadable one would silently change the
      // activity.
      if (!*subtypes[at]) return std::nullopt;
      a.subtype = *subtypes[at];
    }
    if (!r.day(a.date, previousDay)) return std::nullopt;
    if (!readTime(r, zones, previousTime, a.timestamp) ||
        !readTime(r, zones, a.timestamp.instantMicros(), a.createdAt) ||
        !readTime(r, zones, a.createdAt.instantMicros(), a.updatedAt)) {
      return std::nullopt;
    }
    previousTime = a.timestamp.instantMicros();
    std::uint64_t z = 0;
    if (!r.varint(z)) return std::nullopt;
    // Sets both the row's sequence and the base for the next row.
    a.sequence = previousSequence = applyStep(previousSequence, z);
    if (!r.decimal(a.quantity) || !r.decimal(a.unitPrice)) return std::nullopt;
    Decimal figure;
    if (flags & kHasAmount) {
      if (!r.decimal(figure)) return std::nullopt;
      a.amount = figure;
    }
    if (!r.decimal(a.fee) || !r.decimal(a.tax)) return std::nullopt;
    if (flags & kHasSplitRatio) {
      if (!r.decimal(figure)) return std::nullopt;
      a.splitRatio = figure;
    }
    if (!r.index(texts.size(), at)) return std::nullopt;
    a.currency = sharedText(at);
    if (flags & kHasFxRate) {
      if (!r.decimal(figure)) return std::nullopt;
      a.fxRate = figure;
    }
    if (flags & kHasSourceGroup) {
      std::string group;
      if (!r.id(group)) return std::nullopt;
      a.sourceGroupId.emplace(std::move(group));
    }
    if (flags & kHasSourceSystem) {
      if (!r.index(texts.size(), at)) return std::nullopt;
      a.sourceSystem.emplace(sharedText(at));
    }
    if (flags & kExternalKnown) a.externalTransfer = (flags & kExternal) != 0;
    a.isSecurityTransfer = flags & kSecurityTransfer;
    a.isUserModified = flags & kUserModified;
  }
  // Bytes left over mean that the row count and the content disagree.
  if (!r.atEnd()) return std::nullopt;
  return out;
}

// ----------------------------------------------------------------- quotes

namespace {

// Consecutive rows of one tag and creation time.
struct QuoteRun {
  // Never 0 in a written run; the decoder rejects an empty one.
  std::size_t length = 0;
  std::uint32_t tag = 0;
  // 0 for none, else 1 + the zone's index.
  std::uint32_t zone = 0;
  // Counts only when `zone` is not 0. Otherwise it stays 0 and is not stored.
  std::int64_t micros = 0;
};

struct QuoteTag {
  std::string_view currency;
  std::string_view source;
  QuoteSourcePriority priority;
  friend bool operator==(const QuoteTag&, const QuoteTag&) = default;
};

}  // namespace

// The blocks must all belong to one asset, in the order their rows should have: only the id of the
// first block with rows is written. The first pass gathers tags, zones and runs, which the layout
// puts ahead of the rows; the second writes days and closes.
std::string binaryQuotePart(const QuoteStore::Block* blocks, std::size_t count) {
  std::vector<QuoteTag> tags;
  ZoneTable zones;
  std::vector<QuoteRun> runs;
  std::size_t rows = 0;
  std::string_view assetId;
  for (std::size_t b = 0; b < count; ++b) {
    const AssetQuotes& q = *blocks[b];
    if (q.empty()) continue;
    if (rows == 0) assetId = q.assetId().view();
    for (std::size_t i = 0; i < q.size(); ++i) {
      // A run goes on while the block says the tags are the same.
      if (i > 0 && q.sameTagsAt(i - 1, i)) {
        // A block's first row always takes the longer way below, so there is a run to extend here.
        ++runs.back().length;
        continue;
      }
      const QuoteTag tag{q.currency(i).view(), q.source(i).view(), q.priority(i)};
      auto it = std::find(tags.begin(), tags.end(), tag);
      if (it == tags.end()) it = tags.insert(tags.end(), tag);
      QuoteRun run;
      run.length = 1;
      run.tag = static_cast<std::uint32_t>(it - tags.begin());
      if (const std::optional<KernelTime> created = q.createdAt(i)) {
        // Shifted by one to keep 0 free for rows without a creation time.
        run.zone = zones.add(zoneOf(*created)) + 1;
        run.micros = created->instantMicros();
      }
      // (Across blocks the run before may go on.)
      if (!runs.empty() && runs.back().tag == run.tag && runs.back().zone == run.zone &&
          runs.back().micros == run.micros) {
        // Two blocks of 3 and 2 rows with equal tags and times thus give one run of 5.
        ++runs.back().length;
      } else {
        runs.push_back(run);
      }
    }
    rows += q.size();
  }
  Writer w(64 + rows * 5);
  // Id and row count stand first, so binaryQuotePartRows can answer without going through tables
  // or rows.
  w.sized(assetId);
  w.varint(rows);
  w.varint(tags.size());
  for (const QuoteTag& t : tags) {
    w.sized(t.currency);
    w.sized(t.source);
    // Stored by name, so renumbering the enum leaves stored parts readable, while renaming a value
    // does not.
    w.sized(enumName(t.priority));
  }
  zones.write(w);
  w.varint(runs.size());
  std::int64_t previousMicros = 0;
  for (const QuoteRun& run : runs) {
    w.varint(run.length);
    w.varint(run.tag);
    w.varint(run.zone);
    if (run.zone) {
      // Steps from the last run that had a time; runs without one leave the base alone, here and
      // in the decoder.
      w.varint(step(previousMicros, run.micros));
      previousMicros = run.micros;
    }
  }
  // Carried across blocks, so a block's first day is a step from the last day of the block before.
  // Restarting it per block would break reading, which sees one sequence of rows.
  std::int32_t previousDay = 0;
  for (std::size_t b = 0; b < count; ++b) {
    const AssetQuotes& q = *blocks[b];
    const std::vector<std::int32_t>& days = q.days();
    for (std::size_t i = 0; i < q.size(); ++i) {
      w.varint(zigzag(static_cast<std::int64_t>(days[i]) - previousDay));
      previousDay = days[i];
      std::int64_t coefficient = 0;
      int scale = 0;
      if (q.compactClose(i, coefficient, scale)) {
        // Drops trailing zeros of the fraction: 12500 at scale 3 becomes 125 at scale 1, still
        // 12.5. Stopping at scale 0 leaves a whole 100 as it is and ends the loop for a zero
        // coefficient.
        while (scale > 0 && coefficient % 10 == 0) {
          coefficient /= 10;
          --scale;
        }
        w.scaled(coefficient, scale);
      } else {
        w.decimal(q.close(i));
      }
    }
  }
  return w.finish(kQuoteKind);
}

namespace {

struct QuoteHead {
  std::string_view assetId;
  std::size_t rows = 0;
};

bool readQuoteHead(Reader& r, QuoteHead& head) {
  return r.sized(head.assetId) && r.count(head.rows, kLeastQuoteBytes);
}

}  // namespace

// The CRC is still taken over the whole body, but the rows are not decoded, so a count is no proof
// that decodeBinaryQuotePart will accept the part.
std::optional<std::size_t> binaryQuotePartRows(std::string_view bytes) {
  const std::optional<std::string_view> body = bodyOf(bytes, kQuoteKind);
  if (!body) return std::nullopt;
  Reader r(*body);
  QuoteHead head;
  if (!readQuoteHead(r, head)) return std::nullopt;
  return head.rows;
}

// Header, tags, zones and runs are checked before `out` is touched. A failure among the rows takes
// back the rows added, so the asset's block keeps the rows it had before.
bool decodeBinaryQuotePart(std::string_view bytes, QuoteStore::Builder& out) {
  const std::optional<std::string_view> body = bodyOf(bytes, kQuoteKind);
  if (!body) return false;
  Reader r(*body);
  QuoteHead head;
  if (!readQuoteHead(r, head)) return false;
  std::size_t tagCount = 0;
  // Three texts a tag, each with at least a length byte.
  if (!r.count(tagCount, 3)) return false;
  struct Tag {
    std::string_view currency, source;
    QuoteSourcePriority priority;
  };
  std::vector<Tag> tags(tagCount);
  for (Tag& t : tags) {
    std::string_view priority;
    if (!r.sized(t.currency) || !r.sized(t.source) || !r.sized(priority)) return false;
    const std::optional<QuoteSourcePriority> p = quoteSourcePriorityFromName(priority);
    if (!p) return false;
    t.priority = *p;
  }
  std::vector<Zone> zones;
  std::size_t runCount = 0;
  if (!r.zones(zones) || !r.count(runCount, 3)) return false;
  std::vector<QuoteRun> runs(runCount);
  std::int64_t previousMicros = 0;
  std::size_t total = 0;
  for (QuoteRun& run : runs) {
    std::uint64_t length = 0;
    std::size_t tag = 0;
    std::uint64_t zone = 0;
    // `total` cannot pass head.rows, so the subtraction does not wrap: with 10 rows and 7 covered,
    // a run may have 3 at most. The zone may equal the table's size because it is counted from 1.
    if (!r.varint(length) || length == 0 || length > head.rows - total || !r.index(tags.size(), tag) ||
        !r.varint(zone) || zone > zones.size()) {
      return false;
    }
    run.length = static_cast<std::size_t>(length);
    run.tag = static_cast<std::uint32_t>(tag);
    run.zone = static_cast<std::uint32_t>(zone);
    if (zone) {
      std::uint64_t z = 0;
      if (!r.varint(z)) return false;
      run.micros = previousMicros = applyStep(previousMicros, z);
    }
    total += run.length;
  }
  // Too few covered rows would leave some without a tag.
  if (total != head.rows) return false;
  // An empty part opens no block.
  if (head.rows == 0) return r.atEnd();
  out.expectRows(head.rows);
  AssetQuotes::Builder& block = out.blockOf(head.assetId);
  // The block may already hold rows from an earlier part of this asset. This marks where to cut
  // back to on failure.
  const std::size_t before = block.size();
  block.reserve(before + head.rows);
  // The block's own tags, each text shared by its rows.
  std::vector<std::uint32_t> blockTags(tags.size());
  // Maps the part's tag numbers to the block's, which may differ when the block already has tags.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    blockTags[i] = block.tag(tags[i].currency, tags[i].source, tags[i].priority);
  }
  std::int32_t previousDay = 0;
  KernelDate day;
  Decimal close;
  for (const QuoteRun& run : runs) {
    const std::uint32_t tag = blockTags[run.tag];
    // Worked out once for the run and given to all its rows; the -1 undoes the shift made on
    // writing.
    const std::optional<KernelTime> createdAt =
        run.zone ? std::optional<KernelTime>(timeIn(zones[run.zone - 1], run.micros)) : std::nullopt;
    for (std::size_t i = 0; i < run.length; ++i) {
      if (!r.day(day, previousDay) || !r.decimal(close)) {
        block.truncate(before);
        return false;
      }
      block.add(day, close, tag, createdAt);
    }
  }
  // By now all rows have been added, so leftover bytes need the same cut back as a failed row.
  if (!r.atEnd()) {
    block.truncate(before);
    return false;
  }
  return true;
}

// --------------------------------------------------------------- FX rates

std::string binaryFxPart(const std::vector<FxObservation>& rates) {
  // Filled in a pass of its own, since the table is written ahead of the rows that need its
  // indexes.
  TextTable texts;
  for (const FxObservation& r : rates) {
    texts.add(r.from);
    texts.add(r.to);
    texts.add(r.source);
  }
  Writer w(64 + rates.size() * 8);
  w.varint(rates.size());
  texts.write(w);
  std::int32_t previousDay = 0;
  for (const FxObservation& r : rates) {
    w.varint(texts.at(r.from));
    w.varint(texts.at(r.to));
    // The step is from the row before whatever its currencies, so the order of `rates` affects the
    // size but not the result.
    w.varint(zigzag(static_cast<std::int64_t>(r.day.epochDay()) - previousDay));
    previousDay = r.day.epochDay();
    w.decimal(r.rate);
    w.varint(texts.at(r.source));
  }
  return w.finish(kFxKind);
}

// Gives the rates in their stored order, or nothing if any field fails. There is no zone table, as
// rates carry only a day.
std::optional<std::vector<FxObservation>> decodeBinaryFxPart(std::string_view bytes) {
  const std::optional<std::string_view> body = bodyOf(bytes, kFxKind);
  if (!body) return std::nullopt;
  Reader r(*body);
  std::size_t count = 0;
  std::vector<std::string_view> texts;
  if (!r.count(count, kLeastFxBytes) || !r.texts(texts)) return std::nullopt;
  std::vector<FxObservation> out(count);
  std::int32_t previousDay = 0;
  std::size_t at = 0;
  for (FxObservation& f : out) {
    if (!r.index(texts.size(), at)) return std::nullopt;
    f.from.assign(texts[at]);
    if (!r.index(texts.size(), at)) return std::nullopt;
    f.to.assign(texts[at]);
    // The source index is read last, after the rate, so `at` now points to the source for the line
    // below.
    if (!r.day(f.day, previousDay) || !r.decimal(f.rate) || !r.index(texts.size(), at)) return std::nullopt;
    f.source.assign(texts[at]);
  }
  if (!r.atEnd()) return std::nullopt;
  return out;
}

}  // namespace cindral::projection
